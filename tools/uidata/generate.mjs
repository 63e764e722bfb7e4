#!/usr/bin/env node
// Writes the interface's static data files into OUTDIR:
//   maps/world.svg    the world map drawn by WorldMap
//   flags/<code>.svg  the flag images shown in the map's tooltip
//   favicon.png       the page icon
// The map and the flags are minified with svgo (see MAP_SVGO, FLAG_SVGO).
// Every fact the interface relies on is checked here, and any mismatch stops the
// build with a message, so a changed data package cannot slip a broken map in.
// The output is byte-identical on every run.

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { feature } from 'topojson-client';
import { geoEquirectangular, geoPath } from 'd3-geo';
import isoCountries from 'i18n-iso-countries';
import { optimize } from 'svgo';
import { drawGlobe } from '../images/globe.mjs';
import { encodePng } from '../images/png.mjs';

const require = createRequire(import.meta.url);

// The 189 codes of the country table, in table order (lower case, as the slugs).
export const TABLE_CODES = (
  'af al dz ad ao aq ag ar am au at az bs bh bd bb by be bz bj bt bo ba bw br bn bg bf ' +
  'bi kh cm ca cf td cl cn co cg cr hr cu cy cz dk dj dm do cd ec eg sv gq er ee sz et ' +
  'fk fj fi tf ga gm ge de gh gr gl gd gt gn gw gy ht hn hu is in id ir iq ie il it ci ' +
  'jm jp jo kz ke kw kg la lv lb ls lr ly li lt lu mg mw my mv ml mt mr mu mx md mc mn ' +
  'me ma mz mm na np nl nc nz ni ne ng kp mk om pk ps pa pg py pe ph pl pt pr qa ro ru ' +
  'rw kn lc vc sm sa sn rs sc sl sg sk si sb so za kr ss es lk sd sr se ch sy tj tz th ' +
  'tl tg tt tn tr tm ug ua ae gb us uy uz vu va ve vn eh ye zm zw'
).split(' ');

// Countries too small to draw at this scale: a dot each. cx and cy are in the
// group's own coordinates (the group is shifted up by 9.96); lon and lat are the
// places they mark, only used to check that the dots sit where the map puts them
// (the dots were placed by eye and stray up to about 2 degrees).
export const MICROSTATES = [
  ['VA', 'Vatican City', '427.67', '103.41', 12.45, 41.9],
  ['MC', 'Monaco', '416.5', '99.46', 7.42, 43.74],
  ['SM', 'San Marino', '427.68', '99.02', 12.46, 43.94],
  ['AD', 'Andorra', '403.38', '102.11', 1.52, 42.51],
  ['LI', 'Liechtenstein', '421.23', '92.09', 9.55, 47.17],
  ['MT', 'Malta', '431.95', '116.23', 14.4, 35.9],
  ['SG', 'Singapore', '630.71', '193.59', 103.82, 1.35],
  ['BH', 'Bahrain', '512.35', '137.46', 50.55, 26.07],
  ['MV', 'Maldives', '563.43', '186.61', 73.22, 3.2],
  ['SC', 'Seychelles', '523.32', '203.56', 55.49, -4.68],
  ['MU', 'Mauritius', '527.89', '237.25', 57.55, -20.35],
  ['BB', 'Barbados', '267.68', '165.13', -59.54, 13.19],
  ['DM', 'Dominica', '263.62', '160.36', -61.37, 15.41],
  ['AG', 'Antigua and Barbuda', '262.67', '156.82', -61.8, 17.06],
  ['GD', 'Grenada', '262.94', '167.45', -61.68, 12.12],
  ['VC', 'St Vincent and the Grenadines', '263.81', '165.01', -61.2, 13.25],
  ['LC', 'Saint Lucia', '264.49', '163.59', -60.98, 13.91],
  ['KN', 'Saint Kitts and Nevis', '260.48', '156.18', -62.78, 17.36],
].map(([code, name, cx, cy, lon, lat]) => ({ code, name, cx, cy, lon, lat }));
const MICROSTATE_SHIFT = -9.96;

// Shapes drawn by the map that are no country of the table. Natural Earth gives
// France and Norway the id -99 in this layer (their overseas parts are split
// off), and three shapes carry no ISO number at all.
const INERT_ID = '-99';
const ID_BY_NUMERIC = { '250': INERT_ID, '578': INERT_ID, '158': 'CN-TW' };
const EXPECTED_NO_ID_NAMES = ['N. Cyprus', 'Somaliland', 'Kosovo'];

// Shapes written inside a link element, as the map file has always carried them.
const LINKED = { FJ: 'Fiji', CO: 'Colombia' };

const WIDTH = 800;
const HEIGHT = 387;
const FIT = [[1, 1], [799, 386]];
const SHAPE_COUNT = 177;
const EVENODD_COUNT = 29;
const FLAG_COUNT = 255;
const FLAG_SKIP = 'an.svg'; // the Netherlands Antilles, dissolved in 2010

class CheckError extends Error {}
function check(cond, message) {
  if (!cond) throw new CheckError(message);
}

function xmlAttr(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

function sameSet(a, b) {
  const sa = new Set(a);
  const sb = new Set(b);
  return sa.size === sb.size && [...sa].every((x) => sb.has(x));
}

// Rounding to one decimal can leave a point equal to the one before it, or to its
// ring's first point just before the close; drop those repeats. A ring that is
// left with fewer than three points encloses nothing and is dropped whole.
export function tidyPath(d) {
  if (!d) return d;
  const rings = [];
  for (const ring of d.split('Z')) {
    if (ring === '') continue;
    const pts = ring.slice(1).split('L');
    const kept = [];
    for (const p of pts) if (kept[kept.length - 1] !== p) kept.push(p);
    while (kept.length > 1 && kept[kept.length - 1] === kept[0]) kept.pop();
    if (kept.length >= 3) rings.push(`M${kept.join('L')}Z`);
  }
  return rings.join('');
}

function maxLatitude(features) {
  let max = -90;
  const walk = (c) => {
    if (typeof c[0] === 'number') max = Math.max(max, c[1]);
    else c.forEach(walk);
  };
  for (const f of features) walk(f.geometry.coordinates);
  return max;
}

// ---------------------------------------------------------------------------
// Minifying
//
// Numbers keep two decimals. svgo's transform rewriting is off everywhere: it
// rounds the numbers of a transform to the same precision, and a tiny scale()
// becomes scale(0) (Niue's stars, drawn huge and scaled down, vanish). The
// tests draw every flag before and after and compare the pixels.
const PRECISION = 2;

// The flags: svgo's default plugins but the transform rewriting.
export const FLAG_SVGO = {
  floatPrecision: PRECISION,
  plugins: [{ name: 'preset-default', params: { overrides: { convertTransform: false } } }],
};

// The map: its ids, classes, links, titles, data attributes, transforms and
// root attributes are what the interface reads, so only the path data is
// rewritten (shorter, relative commands) and the white space goes.
export const MAP_SVGO = {
  floatPrecision: PRECISION,
  plugins: [{ name: 'convertPathData', params: { applyTransforms: false } }],
};

export function minifySvg(text, config) {
  return optimize(text, config).data;
}

// ---------------------------------------------------------------------------
// World map

export function buildWorldSvg() {
  const topology = JSON.parse(
    fs.readFileSync(require.resolve('world-atlas/countries-110m.json'), 'utf8'),
  );
  const features = feature(topology, topology.objects.countries).features;
  check(features.length === SHAPE_COUNT,
    `countries-110m.json has ${features.length} shapes, expected ${SHAPE_COUNT}`);

  // Plate carree over the whole width, the north edge at Greenland's tip and the
  // south edge at the pole, one scale for both axes. precision(0) turns off
  // great-circle resampling so that straight edges of the source (borders along
  // parallels, the cut at the pole) stay straight, as in the source data.
  const north = maxLatitude(features);
  check(north > 83 && north < 84, `northern edge at ${north}, expected Greenland's tip near 83.6`);
  const projection = geoEquirectangular()
    .precision(0)
    .fitExtent(FIT, { type: 'MultiPoint', coordinates: [[-180, north], [180, -90]] });
  const pathOf = geoPath(projection).digits(1);

  const isoFor = (f) => {
    if (f.id === undefined || f.id === null || f.id === '') {
      check(EXPECTED_NO_ID_NAMES.includes(f.properties.name),
        `unexpected shape without an id: ${f.properties.name}`);
      return INERT_ID;
    }
    if (ID_BY_NUMERIC[f.id]) return ID_BY_NUMERIC[f.id];
    const alpha2 = isoCountries.numericToAlpha2(f.id);
    check(alpha2, `no alpha-2 code for numeric id ${f.id} (${f.properties.name})`);
    return alpha2.toUpperCase();
  };

  const lines = [];
  const shapeIds = [];
  let evenodd = 0;
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const f of features) {
    const id = isoFor(f);
    const d = tidyPath(pathOf(f));
    check(d && /^M[-0-9.,MLZ]+Z$/.test(d), `bad path data for ${id} (${f.properties.name})`);
    for (const num of d.split(/[MLZ,]/)) {
      if (num === '') continue;
      check(/^-?\d+(\.\d)?$/.test(num), `number "${num}" in ${id} has more than one decimal`);
    }
    for (const pair of d.split(/[MLZ]/)) {
      if (pair === '') continue;
      const [x, y] = pair.split(',').map(Number);
      minX = Math.min(minX, x); maxX = Math.max(maxX, x);
      minY = Math.min(minY, y); maxY = Math.max(maxY, y);
    }
    const multi = f.geometry.type === 'MultiPolygon';
    if (multi) evenodd++;
    const el = `<path id="${xmlAttr(id)}"${multi ? ' fill-rule="evenodd"' : ''} d="${d}"/>`;
    if (LINKED[id]) {
      const name = xmlAttr(LINKED[id]);
      lines.push(`    <a href="/country/${id.toLowerCase()}/" data-iso="${id}" aria-label="${name}">` +
        `<title>${name}</title>${el}</a>`);
    } else {
      lines.push(`    ${el}`);
    }
    shapeIds.push(id);
  }

  // Facts of the file that the interface and the country table depend on.
  const tableUpper = TABLE_CODES.map((c) => c.toUpperCase());
  const microCodes = MICROSTATES.map((m) => m.code);
  const countryIds = shapeIds.filter((id) => /^[A-Z]{2}$/.test(id));
  check(TABLE_CODES.length === 189 && new Set(TABLE_CODES).size === 189, 'country table is not 189 codes');
  check(shapeIds.length === SHAPE_COUNT, `${shapeIds.length} paths, expected ${SHAPE_COUNT}`);
  check(countryIds.length === 171 && new Set(countryIds).size === 171,
    `${countryIds.length} alpha-2 ids (${new Set(countryIds).size} distinct), expected 171 distinct`);
  const expectedShapeCodes = tableUpper.filter((c) => !microCodes.includes(c));
  check(sameSet(countryIds, expectedShapeCodes),
    `shape codes differ from the table less microstates: missing ` +
    `[${expectedShapeCodes.filter((c) => !countryIds.includes(c))}], extra ` +
    `[${countryIds.filter((c) => !expectedShapeCodes.includes(c))}]`);
  check(shapeIds.filter((id) => id === INERT_ID).length === 5, 'expected five "-99" shapes');
  check(shapeIds.filter((id) => id === 'CN-TW').length === 1, 'expected one "CN-TW" shape');
  check(shapeIds.length === countryIds.length + 6, 'a shape has an id that is neither a code, "-99" nor "CN-TW"');
  check(evenodd === EVENODD_COUNT, `${evenodd} evenodd paths, expected ${EVENODD_COUNT}`);
  for (const code of Object.keys(LINKED)) {
    check(countryIds.includes(code), `linked shape ${code} missing`);
  }
  check(microCodes.length === 18 && new Set(microCodes).size === 18, 'expected 18 distinct microstates');
  check(microCodes.every((c) => tableUpper.includes(c)), 'a microstate is not in the table');
  check(!microCodes.some((c) => countryIds.includes(c)), 'a microstate also has a shape');
  check(sameSet([...countryIds, ...microCodes], tableUpper), 'shapes and microstates do not cover the table');
  // Rounded to one decimal, the drawing spans exactly x 1..799 and y 1..386.
  check(minX === 1 && maxX === 799 && minY === 1 && maxY === 386,
    `drawing spans x ${minX}..${maxX}, y ${minY}..${maxY}; expected x 1..799, y 1..386`);
  for (const m of MICROSTATES) {
    const [lon, lat] = projection.invert([Number(m.cx), Number(m.cy) + MICROSTATE_SHIFT]);
    check(Math.abs(lon - m.lon) < 2.5 && Math.abs(lat - m.lat) < 2.5,
      `microstate ${m.code} dot maps to ${lon.toFixed(2)},${lat.toFixed(2)}, not ${m.lon},${m.lat}`);
  }

  const circles = MICROSTATES.map((m) =>
    `    <circle cx="${m.cx}" cy="${m.cy}" r=".8" data-code="${m.code}" data-name="${xmlAttr(m.name)}"/>`);
  const svg = [
    `<svg xmlns="http://www.w3.org/2000/svg" class="map" version="1.2" baseProfile="tiny" ` +
      `width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}" ` +
      `stroke-linecap="round" stroke-linejoin="round">`,
    '  <g id="ne_110m_admin_0_countries">',
    ...lines,
    '  </g>',
    `  <g id="microstates" transform="translate(0, ${MICROSTATE_SHIFT}) scale(1)">`,
    ...circles,
    '  </g>',
    '</svg>',
    '',
  ].join('\n');

  checkWellFormed(svg);
  check(!/\b(style|fill|stroke)=/.test(svg), 'the map must carry no style or colours of its own');
  const minified = minifySvg(svg, MAP_SVGO);
  checkWellFormed(minified);
  return { svg: minified, source: svg, paths: shapeIds.length, evenodd, microstates: circles.length };
}

// Tags balance and nothing but the expected elements appear.
function checkWellFormed(svg) {
  const stack = [];
  for (const m of svg.matchAll(/<(\/?)([a-z]+)\b[^>]*?(\/?)>/g)) {
    const [, close, name, selfClose] = m;
    check(['svg', 'g', 'path', 'a', 'title', 'circle'].includes(name), `unexpected element <${name}>`);
    if (selfClose) continue;
    if (close) check(stack.pop() === name, `unbalanced </${name}>`);
    else stack.push(name);
  }
  check(stack.length === 0, 'unclosed elements in the map');
}

// ---------------------------------------------------------------------------
// Flags

const flagSourceDir = () => path.join(path.dirname(require.resolve('svg-country-flags/package.json')), 'svg');

// One flag file of the package, minified and checked.
export function readFlag(name, dir = flagSourceDir()) {
  const source = fs.readFileSync(path.join(dir, name), 'utf8');
  const text = minifySvg(source, FLAG_SVGO);
  // The tooltip scales each flag to its box by the viewBox.
  check(/^<svg\b[^>]*\bviewBox="/.test(text), `flag ${name} has no viewBox`);
  check(!/<script\b/i.test(text), `flag ${name} contains a script`);
  return { name, source, bytes: Buffer.from(text) };
}

export function listFlags() {
  const dir = flagSourceDir();
  const names = fs.readdirSync(dir)
    .filter((n) => n.endsWith('.svg') && n !== FLAG_SKIP)
    .sort();
  check(names.length === FLAG_COUNT, `${names.length} flag files, expected ${FLAG_COUNT}`);
  for (const n of names) {
    check(/^[a-z]{2}(-[a-z]{3})?\.svg$/.test(n), `flag file name "${n}" is not a lower-case code`);
  }
  const missing = TABLE_CODES.filter((c) => !names.includes(`${c}.svg`));
  check(missing.length === 0, `no flag for table codes: ${missing.join(' ')}`);
  return names.map((name) => readFlag(name, dir));
}

// ---------------------------------------------------------------------------
// Page icon: a shaded globe with a graticule, 8-bit grey with alpha.

// pixels: width*height*2 bytes, grey then alpha for each pixel, rows top down.
export function encodeGreyAlphaPng(width, height, pixels) {
  check(pixels.length === width * height * 2, 'pixel buffer size does not match the image');
  return encodePng(width, height, 4, pixels);
}

export function drawFavicon(size = 128) {
  const pixels = drawGlobe(size, {
    radius: size * 0.45,
    rim: size * 0.035,
    lineHalf: (2.2 * Math.PI) / 180,
    channels: 1,
    shade: (p) => {
      if (!p) return [48];
      const g = 70 + 130 * p.lit;
      return [p.onLine ? Math.min(255, g + 75) : g];
    },
  });
  return encodeGreyAlphaPng(size, size, pixels);
}

// ---------------------------------------------------------------------------

export function generate(outDir) {
  const world = buildWorldSvg();
  const flags = listFlags();
  const favicon = drawFavicon(128);

  fs.mkdirSync(path.join(outDir, 'maps'), { recursive: true });
  fs.mkdirSync(path.join(outDir, 'flags'), { recursive: true });
  fs.writeFileSync(path.join(outDir, 'maps', 'world.svg'), world.svg);
  for (const f of flags) fs.writeFileSync(path.join(outDir, 'flags', f.name), f.bytes);
  fs.writeFileSync(path.join(outDir, 'favicon.png'), favicon);

  return {
    worldBytes: Buffer.byteLength(world.svg),
    paths: world.paths,
    evenodd: world.evenodd,
    microstates: world.microstates,
    flags: flags.length,
    flagBytes: flags.reduce((n, f) => n + f.bytes.length, 0),
    flagSourceBytes: flags.reduce((n, f) => n + Buffer.byteLength(f.source), 0),
    worldSourceBytes: Buffer.byteLength(world.source),
    faviconBytes: favicon.length,
  };
}

const isMain = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (isMain) {
  const outDir = process.argv[2];
  if (!outDir || process.argv.length > 3) {
    console.error('usage: node generate.mjs OUTDIR');
    process.exit(2);
  }
  try {
    const s = generate(outDir);
    console.log(`maps/world.svg: ${s.paths} paths (${s.evenodd} evenodd), ${s.microstates} microstates, ` +
      `${s.worldBytes} bytes (${s.worldSourceBytes} before minifying)`);
    console.log(`flags: ${s.flags} files, ${s.flagBytes} bytes (${s.flagSourceBytes} before minifying)`);
    console.log(`favicon.png: 128x128 grey+alpha, ${s.faviconBytes} bytes`);
  } catch (e) {
    console.error(`uidata: ${e instanceof CheckError ? 'check failed: ' : ''}${e.message}`);
    process.exit(1);
  }
}
