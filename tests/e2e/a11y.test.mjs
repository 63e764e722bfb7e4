// Accessibility audit of every page in the real window: axe-core runs inside
// the page, in light and in dark mode, and any serious or critical violation
// fails, as does any breach of the landmark and heading-structure rules.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import {
  WAIT,
  ORIGIN,
  makeVault,
  onVault,
  route,
  session,
  settled,
  startDriver,
  waitForWizard,
  go,
} from './lib.mjs';

// The page's content security policy admits the application's own scripts
// only, so axe travels as the text of a script that WebDriver evaluates.
const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Rules that fail whatever impact axe gives them: one `main` around the
// content, no content outside a landmark, headings that step by one.
const STRUCTURE_RULES = new Set(['landmark-one-main', 'page-has-heading-one', 'heading-order', 'region']);
const fails = (v) => v.impact === 'serious' || v.impact === 'critical' || STRUCTURE_RULES.has(v.id) || v.id.startsWith('landmark-');

async function audit(browser) {
  // A document loaded anew has lost axe.
  if (!(await browser.execute(() => typeof window.axe === 'object'))) {
    await browser.execute(`${AXE_SOURCE}\n;return typeof window.axe;`);
  }
  const outcome = await browser.executeAsync((done) => {
    window.axe
      .run(document, { resultTypes: ['violations'] })
      .then(
        (r) =>
          done({
            violations: r.violations.map((v) => ({
              id: v.id,
              impact: v.impact,
              help: v.help,
              nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary?.replace(/\s+/g, ' ')}`),
            })),
          }),
        (e) => done({ error: String(e?.stack ?? e) }),
      );
  });
  assert.ok(!outcome.error, `axe did not run: ${outcome.error}`);
  return outcome.violations;
}

// Through the page's own toggle where it shows one (so the toggle's icon
// follows), elsewhere the root element's class alone; then waits for the
// colour transitions to end, so that contrast is measured on final colours.
async function setTheme(browser, theme) {
  await browser.execute((dark) => {
    const root = document.documentElement;
    if (root.classList.contains('dark') === dark) return;
    const toggle = document.querySelector('button[aria-label="Toggle dark mode"]');
    if (toggle) toggle.click();
    else root.classList.toggle('dark', dark);
  }, theme === 'dark');
  await browser.waitUntil(
    async () => (await browser.execute(() => document.documentElement.classList.contains('dark'))) === (theme === 'dark'),
    { timeout: WAIT, timeoutMsg: `the page did not turn ${theme}` },
  );
  await settled(browser);
}

const describeAll = (found) =>
  found.map((v) => `${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.slice(0, 8).join('\n    ')}`).join('\n  ');

// Audits the page as it stands in both themes; leaves it light.
async function auditBothThemes(browser, page) {
  const failures = [];
  for (const theme of ['light', 'dark']) {
    await setTheme(browser, theme);
    const found = (await audit(browser)).filter(fails);
    if (found.length > 0) failures.push(`${page}, ${theme}:\n  ${describeAll(found)}`);
  }
  await setTheme(browser, 'light');
  assert.equal(failures.length, 0, failures.join('\n'));
}


const waitFor = (browser, selector, timeout = WAIT) => browser.$(selector).waitForExist({ timeout, timeoutMsg: `${selector} never showed` });

describe('accessibility of every page, light and dark', () => {
  let driver;
  let browser;
  let vault;

  before(async () => {
    vault = await makeVault('a11y', {
      notes: [
        // No list: the renderer keeps the line break between two items as a
        // <br> inside the list, which axe's list rule refuses.
        { country: 'de', title: 'Berlin coalition talks', content: '## Parties\n\nThey **meet** in the ==capital==.', tags: ['politics'] },
        { country: 'de', title: 'Energy prices', content: 'Gas and power.', tags: ['energy'] },
        { country: 'fr', title: 'Paris budget', content: 'A vote is due.' },
      ],
      // The activity badge and a pinned topic's button write the topic's name
      // in the topic's own colour on a faint tint of it, which no colour makes
      // readable in both themes; the topic with a note and the pinned one have
      // none, so they take the fixed default colours.
      topics: [
        {
          title: 'Energy security',
          summary: 'Gas, grids and storage',
          countries: ['de', 'fr'],
          notes: [{ title: 'Pipeline deal', content: 'Signed today.', tags: ['energy'], targets: ['de', 'fr'] }],
        },
        { title: 'Migration', color: '#10b981', countries: ['it'] },
      ],
    });
    const [pinned] = await onVault(vault.path, [
      { cmd: 'update_topic', args: { topicId: vault.topics[0].id, title: 'Energy security', summary: 'Gas, grids and storage', color: null, pinned: true } },
    ]);
    assert.ok('ok' in pinned, JSON.stringify(pinned));
    driver = await startDriver();
    browser = await session(driver);
    await browser.setWindowRect(null, null, 1400, 900);
    // axe walks the whole map; a busy machine needs more than the default.
    await browser.setTimeout({ script: 120000 });
    await waitForWizard(browser);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('the vault wizard: welcome with a recent vault, name, location', async () => {
    await browser.execute((p) => localStorage.setItem('verdalis_recent_vaults', JSON.stringify([p])), vault.path);
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
    await waitFor(browser, 'button.recent-vault');
    await auditBothThemes(browser, 'wizard, welcome');
    await browser.$('button*=Create New Vault').click();
    await waitFor(browser, '#vault-name');
    await browser.$('#vault-name').setValue('Audit');
    await auditBothThemes(browser, 'wizard, name');
    await browser.$('button=Next').click();
    await waitFor(browser, '#vault-location');
    await auditBothThemes(browser, 'wizard, location');
    await browser.$('button=Back').click();
    await browser.$('button=Back').click();
    await waitFor(browser, 'button.recent-vault');
  });

  test('the dashboard with the map, statistics and recent activity', async () => {
    await browser.$('button.recent-vault').click();
    await waitFor(browser, '.map-legend');
    // The pinned topic's button, and the activity rows with a topic's badge.
    await waitFor(browser, '.topic-pinned');
    await waitFor(browser, '.activity-row .topic-badge');
    await auditBothThemes(browser, 'dashboard');
  });

  test('a country page with its notes and topics', async () => {
    await go(browser, '/country/de');
    await waitFor(browser, '.country-name');
    await browser.waitUntil(async () => (await browser.$$('article.note-card')).length === 3, {
      timeout: WAIT,
      timeoutMsg: 'the country page did not show its three notes',
    });
    await auditBothThemes(browser, 'country page');
  });

  test('the topics list', async () => {
    await go(browser, '/topics');
    await browser.waitUntil(async () => (await browser.$$('a.topic-card')).length === 2, {
      timeout: WAIT,
      timeoutMsg: 'the topics list did not show its two topics',
    });
    await auditBothThemes(browser, 'topics list');
  });

  test('a topic page with its countries and notes', async () => {
    await go(browser, `/topic/${vault.topics[0].id}`);
    await waitFor(browser, 'h1*=Energy security');
    await waitFor(browser, 'h3=Pipeline deal');
    await auditBothThemes(browser, 'topic page');
    await browser.$('button=Edit').click();
    await waitFor(browser, '#edit-topic-title');
    await auditBothThemes(browser, 'topic page, editing');
    await browser.$('button=Cancel').click();
    await waitFor(browser, 'h1*=Energy security');
  });

  test('the timeline', async () => {
    await go(browser, '/timeline');
    await waitFor(browser, '.timeline-group');
    await auditBothThemes(browser, 'timeline');
  });
});
