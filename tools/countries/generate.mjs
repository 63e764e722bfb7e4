// Builds the country table that the back end embeds (countries.json) and the
// interface's own copy of it, which adds alternative names per country.
//
//   node generate.mjs [backend-path [interface-path]]
//
// Names, regions, subregions, UN membership, capitals and alternative names
// come from world-countries; the main currency comes from countries-list. The
// output is checked against the expected shape below and only written when
// every check passes, so a data update that shifts anything fails loudly
// instead of silently changing what the program ships. Both files come from
// the same rows, so the two tables cannot drift apart.

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import worldCountries from 'world-countries';
import { countries as countriesList } from 'countries-list';

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(here, '..', '..');
const outPath = process.argv[2]
  ? resolve(process.argv[2])
  : resolve(repoRoot, 'src/commands/metadata/countries.json');
const uiOutPath = process.argv[3]
  ? resolve(process.argv[3])
  : resolve(repoRoot, 'ui/src/lib/data/countries.json');

// The countries the program knows, grouped by region and subregion, each
// group in table order. This is both the selection and the expected result.
const GROUPS = {
  Africa: {
    'Eastern Africa': 'bi dj er et ke mg mw mu mz rw sc so tz ug zm zw',
    'Middle Africa': 'ao cm cf td cg cd gq ga ss',
    'Northern Africa': 'dz eg ly ma sd tn eh',
    'Southern Africa': 'bw sz ls na za',
    'Western Africa': 'bj bf gm gh gn gw ci lr ml mr ne ng sn sl tg',
  },
  Americas: {
    Caribbean: 'ag bs bb cu dm do gd ht jm pr kn lc vc tt',
    'Central America': 'bz cr sv gt hn ni pa',
    'North America': 'ca gl mx us',
    'South America': 'ar bo br cl co ec fk gy py pe sr uy ve',
  },
  Antarctic: {
    Antarctic: 'aq tf',
  },
  Asia: {
    'Central Asia': 'kz kg tj tm uz',
    'Eastern Asia': 'cn jp mn kp kr',
    'South-Eastern Asia': 'bn kh id la my mm ph sg th tl vn',
    'Southern Asia': 'af bd bt in ir mv np pk lk',
    'Western Asia': 'am az bh ge iq il jo kw lb om ps qa sa sy tr ae ye',
  },
  Europe: {
    'Central Europe': 'at cz hu pl sk si',
    'Eastern Europe': 'by md ru ua',
    'Northern Europe': 'dk ee fi is ie lv lt se gb',
    'Southeast Europe': 'al ba bg hr me mk ro rs',
    'Southern Europe': 'ad cy gr it mt pt sm es va',
    'Western Europe': 'be de li lu mc nl ch',
  },
  Oceania: {
    'Australia and New Zealand': 'au nz',
    Melanesia: 'fj nc pg sb vu',
  },
};

const REGION_COUNTS = { Africa: 52, Asia: 47, Europe: 43, Americas: 38, Oceania: 7, Antarctic: 2 };

// Every row's slug and name, in table order.
const EXPECTED_ROWS = `af Afghanistan, al Albania, dz Algeria, ad Andorra, ao Angola, aq Antarctica,
ag Antigua and Barbuda, ar Argentina, am Armenia, au Australia, at Austria, az Azerbaijan, bs Bahamas,
bh Bahrain, bd Bangladesh, bb Barbados, by Belarus, be Belgium, bz Belize, bj Benin, bt Bhutan,
bo Bolivia, ba Bosnia and Herzegovina, bw Botswana, br Brazil, bn Brunei, bg Bulgaria, bf Burkina Faso,
bi Burundi, kh Cambodia, cm Cameroon, ca Canada, cf Central African Republic, td Chad, cl Chile,
cn China, co Colombia, cg Congo, cr Costa Rica, hr Croatia, cu Cuba, cy Cyprus, cz Czechia, dk Denmark,
dj Djibouti, dm Dominica, do Dominican Republic, cd DR Congo, ec Ecuador, eg Egypt, sv El Salvador,
gq Equatorial Guinea, er Eritrea, ee Estonia, sz Eswatini, et Ethiopia, fk Falkland Islands, fj Fiji,
fi Finland, tf French Southern and Antarctic Lands, ga Gabon, gm Gambia, ge Georgia, de Germany,
gh Ghana, gr Greece, gl Greenland, gd Grenada, gt Guatemala, gn Guinea, gw Guinea-Bissau, gy Guyana,
ht Haiti, hn Honduras, hu Hungary, is Iceland, in India, id Indonesia, ir Iran, iq Iraq, ie Ireland,
il Israel, it Italy, ci Ivory Coast, jm Jamaica, jp Japan, jo Jordan, kz Kazakhstan, ke Kenya,
kw Kuwait, kg Kyrgyzstan, la Laos, lv Latvia, lb Lebanon, ls Lesotho, lr Liberia, ly Libya,
li Liechtenstein, lt Lithuania, lu Luxembourg, mg Madagascar, mw Malawi, my Malaysia, mv Maldives,
ml Mali, mt Malta, mr Mauritania, mu Mauritius, mx Mexico, md Moldova, mc Monaco, mn Mongolia,
me Montenegro, ma Morocco, mz Mozambique, mm Myanmar, na Namibia, np Nepal, nl Netherlands,
nc New Caledonia, nz New Zealand, ni Nicaragua, ne Niger, ng Nigeria, kp North Korea,
mk North Macedonia, om Oman, pk Pakistan, ps Palestine, pa Panama, pg Papua New Guinea, py Paraguay,
pe Peru, ph Philippines, pl Poland, pt Portugal, pr Puerto Rico, qa Qatar, ro Romania, ru Russia,
rw Rwanda, kn Saint Kitts and Nevis, lc Saint Lucia, vc Saint Vincent and the Grenadines,
sm San Marino, sa Saudi Arabia, sn Senegal, rs Serbia, sc Seychelles, sl Sierra Leone, sg Singapore,
sk Slovakia, si Slovenia, sb Solomon Islands, so Somalia, za South Africa, kr South Korea,
ss South Sudan, es Spain, lk Sri Lanka, sd Sudan, sr Suriname, se Sweden, ch Switzerland, sy Syria,
tj Tajikistan, tz Tanzania, th Thailand, tl Timor-Leste, tg Togo, tt Trinidad and Tobago, tn Tunisia,
tr Türkiye, tm Turkmenistan, ug Uganda, ua Ukraine, ae United Arab Emirates, gb United Kingdom,
us United States, uy Uruguay, uz Uzbekistan, vu Vanuatu, va Vatican City, ve Venezuela, vn Vietnam,
eh Western Sahara, ye Yemen, zm Zambia, zw Zimbabwe`
  .split(/,\s*/)
  .map((entry) => ({ slug: entry.slice(0, 2), name: entry.slice(3) }));

// Where the source data differs from what the program shows. world-countries
// calls cg "Republic of the Congo"; the shorter name pairs with "DR Congo".
// It leaves the subregion of the two Antarctic entries empty.
const NAME_OVERRIDES = { cg: 'Congo' };
const SUBREGION_OVERRIDES = { aq: 'Antarctic', tf: 'Antarctic' };

const EXPECTED_BYTES = 45528;
const SUMMARY_MIN = 13;
const SUMMARY_MAX = 83;

const failures = [];
const check = (ok, message) => {
  if (!ok) failures.push(message);
};

// Case- and accent-blind key, so "Türkiye" sorts among the Tu... names.
const sortKey = (name) => name.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

function buildSummary({ region, subregion, unMember, capital, currency }) {
  const parts = [];
  if (subregion !== region) parts.push(subregion);
  if (unMember) parts.push('UN member');
  parts.push(`in ${region}`);
  if (capital) parts.push(`capital ${capital}`);
  if (currency) parts.push(`${currency} currency`);
  return `${parts.join('; ')}.`;
}

// Alternative names of a country, for the interface's table only: the source's
// own common name where the table overrides it, the official name and the other
// spellings the source lists, without the table name and the bare code.
const aliases = new Map();
function aliasesOf(wc, name, iso2) {
  const all = [wc.name.common, wc.name.official, ...(wc.altSpellings ?? [])];
  const seen = new Set([name, iso2]);
  const out = [];
  for (const a of all) {
    if (typeof a !== 'string' || a.trim() === '' || seen.has(a)) continue;
    seen.add(a);
    out.push(a);
  }
  return out;
}

function buildRows() {
  const bySlug = new Map(worldCountries.map((c) => [c.cca2.toLowerCase(), c]));
  const rows = [];
  for (const [region, subregions] of Object.entries(GROUPS)) {
    for (const [subregion, slugs] of Object.entries(subregions)) {
      for (const slug of slugs.split(' ')) {
        const wc = bySlug.get(slug);
        const cl = countriesList[slug.toUpperCase()];
        if (!wc || !cl) {
          failures.push(`${slug}: missing from ${wc ? 'countries-list' : 'world-countries'}`);
          continue;
        }
        const data = {
          region: wc.region,
          subregion: SUBREGION_OVERRIDES[slug] ?? wc.subregion,
        };
        check(data.region === region, `${slug}: region ${data.region}, expected ${region}`);
        check(data.subregion === subregion, `${slug}: subregion ${data.subregion}, expected ${subregion}`);
        const iso2 = slug.toUpperCase();
        const name = NAME_OVERRIDES[slug] ?? wc.name.common;
        aliases.set(slug, aliasesOf(wc, name, iso2));
        rows.push({
          slug,
          name,
          iso2,
          // Deliberately the two-letter code: consumers key on it as given.
          iso3: iso2,
          summary: buildSummary({
            ...data,
            unMember: wc.unMember === true,
            capital: wc.capital?.[0],
            currency: cl.currency?.[0],
          }),
          region: data.region,
          subregion: data.subregion,
        });
      }
    }
  }
  rows.sort((a, b) => {
    const ka = sortKey(a.name);
    const kb = sortKey(b.name);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  });
  return rows;
}

function checkRows(rows) {
  check(rows.length === 189, `expected 189 rows, got ${rows.length}`);

  const slugs = rows.map((r) => r.slug);
  const names = rows.map((r) => r.name);
  check(new Set(slugs).size === slugs.length, 'slugs are not unique');
  check(new Set(names).size === names.length, 'names are not unique');

  EXPECTED_ROWS.forEach((want, i) => {
    const got = rows[i];
    check(
      got && got.slug === want.slug && got.name === want.name,
      `row ${i}: expected ${want.slug} ${want.name}, got ${got ? `${got.slug} ${got.name}` : 'nothing'}`,
    );
  });

  const regionCounts = {};
  for (const r of rows) regionCounts[r.region] = (regionCounts[r.region] ?? 0) + 1;
  check(
    JSON.stringify(Object.keys(regionCounts).sort()) === JSON.stringify(Object.keys(REGION_COUNTS).sort()),
    `unexpected regions: ${Object.keys(regionCounts).join(', ')}`,
  );
  for (const [region, count] of Object.entries(REGION_COUNTS)) {
    check(regionCounts[region] === count, `${region}: ${regionCounts[region] ?? 0} rows, expected ${count}`);
  }

  for (const [region, subregions] of Object.entries(GROUPS)) {
    for (const [subregion, list] of Object.entries(subregions)) {
      const got = rows.filter((r) => r.region === region && r.subregion === subregion).map((r) => r.slug).join(' ');
      check(got === list, `${region} / ${subregion}: got "${got}", expected "${list}"`);
    }
  }
  const subregionNames = new Set(rows.map((r) => r.subregion));
  check(subregionNames.size === 23, `expected 23 subregions, got ${subregionNames.size}`);

  for (const r of rows) {
    check(r.iso2 === r.slug.toUpperCase() && r.iso3 === r.iso2, `${r.slug}: iso2/iso3 mismatch`);
    const len = [...r.summary].length;
    check(len >= SUMMARY_MIN && len <= SUMMARY_MAX, `${r.slug}: summary length ${len}`);
    check(/[A-Z]{3} currency\.$/.test(r.summary) || r.slug === 'aq', `${r.slug}: summary lacks a currency`);
    check(/; capital [^;]+;/.test(r.summary) || r.slug === 'aq', `${r.slug}: summary lacks a capital`);
  }

  const nonUn = rows.filter((r) => !r.summary.includes('UN member')).map((r) => r.slug).sort().join(' ');
  check(nonUn === 'aq eh fk gl nc pr ps tf', `rows without UN membership: ${nonUn}`);

  const bySlug = new Map(rows.map((r) => [r.slug, r]));
  const expectRow = (slug, fields) => {
    const r = bySlug.get(slug);
    for (const [key, value] of Object.entries(fields)) {
      check(r?.[key] === value, `${slug}.${key}: got ${JSON.stringify(r?.[key])}, expected ${JSON.stringify(value)}`);
    }
  };
  expectRow('af', {
    name: 'Afghanistan',
    iso2: 'AF',
    iso3: 'AF',
    summary: 'Southern Asia; UN member; in Asia; capital Kabul; AFN currency.',
    region: 'Asia',
    subregion: 'Southern Asia',
  });
  expectRow('nc', { summary: 'Melanesia; in Oceania; capital Nouméa; XPF currency.' });
  expectRow('aq', { summary: 'in Antarctic.', region: 'Antarctic', subregion: 'Antarctic' });
  expectRow('tf', {
    summary: 'in Antarctic; capital Port-aux-Français; EUR currency.',
    region: 'Antarctic',
    subregion: 'Antarctic',
  });

  check(rows[0]?.slug === 'af', 'first row is not af');
  check(rows.at(-1)?.slug === 'zw', 'last row is not zw');
  check(slugs.indexOf('cd') === slugs.indexOf('do') + 1, 'cd does not directly follow do');
  check(slugs.indexOf('tr') + 1 === slugs.indexOf('tm'), 'tr does not directly precede tm');

  const nonAscii = names.filter((n) => /[^\x00-\x7f]/.test(n));
  check(nonAscii.join() === 'Türkiye', `names beyond ASCII: ${nonAscii.join(', ')}`);
}

// The interface's copy: the same rows in the same order, without iso3 (the
// page keys on iso2), with the alternative names. Plain JSON, LF line ends.
function renderInterface(rows) {
  const entries = rows.map((r) => ({
    iso2: r.iso2,
    slug: r.slug,
    name: r.name,
    region: r.region,
    subregion: r.subregion,
    summary: r.summary,
    aliases: aliases.get(r.slug) ?? [],
  }));
  return `${JSON.stringify(entries, null, 2)}\n`;
}

function render(rows) {
  return JSON.stringify(rows, null, 2).replace(/\n/g, '\r\n');
}

function checkText(text) {
  const bytes = Buffer.from(text, 'utf8');
  check(bytes.length === EXPECTED_BYTES, `size ${bytes.length} bytes, expected ${EXPECTED_BYTES}`);
  check(!text.startsWith('\uFEFF'), 'text starts with a byte-order mark');
  check(/^\[\r\n  \{\r\n    "slug": "af",\r\n/.test(text), 'unexpected opening lines');
  check(text.endsWith('\r\n  }\r\n]'), 'unexpected closing lines');
  check(!/(^|[^\r])\n/.test(text), 'a line ends without CR');
  return bytes;
}

const rows = buildRows();
checkRows(rows);
const text = render(rows);
const bytes = checkText(text);

if (failures.length > 0) {
  for (const f of failures) console.error(`countries: ${f}`);
  console.error(`countries: ${failures.length} check(s) failed; ${outPath} not written`);
  process.exit(1);
}

writeFileSync(outPath, bytes);
console.log(`countries: wrote ${rows.length} rows, ${bytes.length} bytes to ${outPath}`);
mkdirSync(dirname(uiOutPath), { recursive: true });
writeFileSync(uiOutPath, renderInterface(rows));
console.log(`countries: wrote the interface's table to ${uiOutPath}`);
