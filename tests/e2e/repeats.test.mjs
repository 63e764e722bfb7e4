// Repeated ids in the real window: a vault written by hand the way real
// vaults end up, with a note file copied under another name (same header id),
// a topic linked to a country twice, a topic note that shares its id with a
// country note, and two topics of one id in topics.json; and a recent-vault
// list that names a path twice. Every page that lists them draws every entry,
// in order.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { WAIT, ORIGIN, driverRun, openVaultViaRecent, painted, route, screenshots, session, startDriver, VAULTS, waitForWizard, go } from './lib.mjs';


const TWICE = '01J0000000000000000000TW01'; // linked to Spain twice
const SHARED = '01J0000000000000000000SH01'; // two topics carry this id
const PINNED = '01J0000000000000000000PN01'; // two pinned topics carry this id
const MADRID = '01J00000000000000000000M01'; // a country note and its copy
const SEVILLE = '01J00000000000000000000S01'; // a country note and a topic note
const TWICE_NOTE = '01J00000000000000000000T01';
const SHARED_NOTE = '01J00000000000000000000H01'; // a topic note and its copy

const countryNote = ({ id, date, title, tags = [], slug, content }) =>
  `---\nid: ${id}\ndate: ${date}\ntitle: ${title}\ntags: [${tags.map((t) => `"${t}"`).join(', ')}]\ntopic_id: \ncountry_targets: [${slug}]\n---\n\n${content}`;
const topicNote = ({ id, date, title, tags = [], topic, targets, content }) =>
  `---\nid: ${id}\ntitle: ${title}\ndate: ${date}\ntags: [${tags.join(', ')}]\ntopic_id: ${topic}\ncountry_targets: [${targets.join(', ')}]\n---\n\n${content}`;
const topic = (id, title, updated, { pinned = false, color } = {}) => ({
  id,
  title,
  ...(color ? { color } : {}),
  pinned,
  created_at: '2024-04-01T00:00:00+00:00',
  updated_at: updated,
});
const relation = (topic_id, country_slug) => ({ topic_id, country_slug, note_count: 0, last_updated: null });

// The vault: made empty by the program, then filled by hand.
async function makeRepeatsVault() {
  const dir = path.join(VAULTS, 'repeats');
  fs.rmSync(dir, { recursive: true, force: true });
  const [made] = await driverRun([{ cmd: 'create_minimal_vault', args: { destination: dir, vaultName: 'Repeats' } }]);
  assert.ok('ok' in made, JSON.stringify(made));
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  };
  const madrid = countryNote({ id: MADRID, date: '2024-05-03', title: 'Madrid', tags: ['city'], slug: 'es', content: 'The original.' });
  write(`notes/es/${MADRID}.md`, madrid);
  // A copy under another name, then edited: the header id stays.
  write(`notes/es/${MADRID} copy.md`, madrid.replace('title: Madrid', 'title: Madrid copy').replace('2024-05-03', '2024-05-02').replace('The original.', 'The copy.'));
  write(`notes/es/${SEVILLE}.md`, countryNote({ id: SEVILLE, date: '2024-05-01', title: 'Seville', slug: 'es', content: 'A country note.' }));
  write(
    `topics/${TWICE}/${TWICE_NOTE}.md`,
    topicNote({ id: TWICE_NOTE, date: '2024-05-04', title: 'Twice note', topic: TWICE, targets: ['es', 'de'], content: 'Linked twice.' }),
  );
  // The country note's file copied into the topic by hand, as a topic note.
  write(
    `topics/${TWICE}/${SEVILLE}.md`,
    topicNote({ id: SEVILLE, date: '2024-04-28', title: 'Seville in topic', topic: TWICE, targets: ['es'], content: 'Moved by hand.' }),
  );
  const shared = topicNote({ id: SHARED_NOTE, date: '2024-04-30', title: 'Shared note', topic: SHARED, targets: ['es', 'it'], content: 'One.' });
  write(`topics/${SHARED}/${SHARED_NOTE}.md`, shared);
  write(
    `topics/${SHARED}/${SHARED_NOTE}-copy.md`,
    shared.replace('title: Shared note', 'title: Shared note copy').replace('2024-04-30', '2024-04-29').replace('[es, it]', '[it]'),
  );
  write(
    'topics.json',
    JSON.stringify(
      {
        version: '1.0',
        topics: [
          topic(TWICE, 'Linked twice', '2024-05-10T00:00:00+00:00', { color: '#10B981' }),
          topic(SHARED, 'Shared id one', '2024-05-09T00:00:00+00:00', { color: '#EF4444' }),
          topic(SHARED, 'Shared id two', '2024-05-08T00:00:00+00:00', { color: '#8B5CF6' }),
          topic(PINNED, 'Pinned one', '2024-05-07T00:00:00+00:00', { pinned: true }),
          topic(PINNED, 'Pinned two', '2024-05-06T00:00:00+00:00', { pinned: true }),
        ],
        relations: [
          relation(TWICE, 'es'),
          relation(TWICE, 'es'),
          relation(TWICE, 'de'),
          relation(SHARED, 'es'),
          relation(SHARED, 'it'),
          relation(PINNED, 'de'),
        ],
      },
      null,
      2,
    ),
  );
  return dir;
}

describe('repeated ids: every page draws every entry', () => {
  let driver;
  let browser;
  let dir;

  // The text of every element matched, white space collapsed (a text cut
  // with an ellipsis reads in full).
  const texts = (selector) =>
    browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent.replace(/\s+/g, ' ').trim()), selector);
  // Waits until the elements matched by `selector` read `wanted`, in order.
  const waitTexts = async (selector, wanted, timeout = WAIT) => {
    let seen = [];
    await browser
      .waitUntil(
        async () => {
          seen = await texts(selector);
          return JSON.stringify(seen) === JSON.stringify(wanted);
        },
        { timeout },
      )
      .catch(() => {
        throw new Error(`${selector} read ${JSON.stringify(seen)}, not ${JSON.stringify(wanted)}`);
      });
  };
  const waitText = (selector, wanted, timeout = WAIT) =>
    browser.waitUntil(async () => (await browser.$(selector).isExisting()) && (await browser.$(selector).getText()).includes(wanted), {
      timeout,
      timeoutMsg: `${selector} never read ${JSON.stringify(wanted)}`,
    });

  // The recent list of local storage, written, and the page reloaded on `/`.
  async function storeRecent(list) {
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
    await browser.execute((l) => localStorage.setItem('verdalis_recent_vaults', JSON.stringify(l)), list);
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
  }

  before(async () => {
    dir = await makeRepeatsVault();
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('the wizard lists a path stored twice twice, and its rows open the vault', async () => {
    const missing = path.join(VAULTS, 'repeats-nowhere');
    await storeRecent([missing, missing, dir, missing]);
    await waitTexts('button.recent-vault span[title]', [missing, missing, dir, missing]);
    await screenshots(browser, 'repeats-wizard');
    const rows = await browser.$$('button.recent-vault');
    await rows[2].click();
    await browser.waitUntil(async () => !(await browser.$('button.recent-vault').isExisting()), {
      timeout: WAIT,
      timeoutMsg: 'the vault did not open',
    });
    // The opened path moves to the top; the other entries stay as stored.
    // The list is written once opening has finished, after the wizard went.
    const wanted = JSON.stringify([dir, missing, missing, missing]);
    let stored = null;
    await browser
      .waitUntil(async () => (stored = await browser.execute(() => localStorage.getItem('verdalis_recent_vaults'))) === wanted, { timeout: WAIT })
      .catch(() => assert.equal(stored, wanted));
  });

  test('the dashboard: the topic strip and Recent Activity list every entry', async () => {
    // Opened by the previous test, unless that one failed.
    if (await browser.$('h1=Welcome to Verdalis').isExisting()) await openVaultViaRecent(browser, dir);
    await go(browser, '/');
    await waitTexts('button.topic-pinned', ['📌 Pinned one', '📌 Pinned two']);
    await waitTexts('button.topic-recent', ['Linked twice', 'Shared id one', 'Shared id two']);
    assert.match(await browser.$('.topic-strip h2').getText(), /\(5\)/);
    await waitTexts('.activity-row p.truncate', [
      'Twice note',
      'Madrid',
      'Madrid copy',
      'Seville',
      'Shared note',
      'Shared note',
      'Shared note copy',
      'Shared note copy',
      'Seville in topic',
    ]);
    assert.deepEqual(await texts('.activity-row .topic-badge'), [
      '📚 Linked twice',
      '📚 Shared id one',
      '📚 Shared id two',
      '📚 Shared id one',
      '📚 Shared id two',
      '📚 Linked twice',
    ]);
    await screenshots(browser, 'repeats-dashboard');
  });

  test('the country page lists a copied note, a twice-linked topic and two topics of one id', async () => {
    await go(browser, '/country/es');
    const titles = ['Twice note', 'Twice note', 'Madrid', 'Madrid copy', 'Seville', 'Shared note', 'Seville in topic', 'Seville in topic'];
    await waitTexts('article.note-card h3', titles);
    await waitText('h2.notes-heading', 'Notes (8)');
    assert.equal(await browser.$('.header-count').getText(), '8');
    // Each card shows its own source, even where a country note and a topic
    // note share an id.
    const cards = await browser.$$('article.note-card');
    const sources = [];
    for (const c of cards) {
      const badge = await c.$('span*=📚 from');
      sources.push([
        (await badge.isExisting()) ? await badge.getText() : null,
        await c.$('button.promote-note').isExisting(),
      ]);
    }
    assert.deepEqual(sources, [
      ['📚 from Linked twice', false],
      ['📚 from Linked twice', false],
      [null, true],
      [null, true],
      [null, true],
      ['📚 from Shared id one', false],
      ['📚 from Linked twice', false],
      ['📚 from Linked twice', false],
    ]);
    await waitTexts('a.topic-chip', ['Linked twice', 'Shared id one', 'Shared id two']);
    // One block per linked topic, the two of one id included.
    await waitText('.also-seen', 'via Shared id two');
    assert.deepEqual(await texts('.also-seen .space-y-4 > div'), [
      'via Linked twice → Germany',
      'via Shared id one → Italy',
      'via Shared id two → Italy',
    ]);
    await screenshots(browser, 'repeats-country');

    // The tag filter keeps the copy's own card.
    await browser.$('button.tag-pill=city').click();
    await waitTexts('article.note-card h3', ['Madrid', 'Madrid copy']);
    await browser.$('button.tag-pill=city').click();
    await waitTexts('article.note-card h3', titles);
  });

  test('the timeline lists a copied note in every grouping', async () => {
    await go(browser, '/timeline');
    await waitText('body', 'Showing 3 most recent notes');
    await waitTexts('button.timeline-row span.font-semibold', ['Madrid', 'Madrid copy', 'Seville']);
    assert.equal((await browser.$$('.timeline-group')).length, 3);
    await browser.$('button=By Month').click();
    await waitTexts('.timeline-group h2', ['May 2024']);
    await waitTexts('button.timeline-row span.font-semibold', ['Madrid', 'Madrid copy', 'Seville']);
    await screenshots(browser, 'repeats-timeline');
  });

  test('the topics list and the topic page list two topics of one id and a copied topic note', async () => {
    await go(browser, '/topics');
    const all = ['Linked twice', 'Shared id one', 'Shared id two', 'Pinned one', 'Pinned two'];
    await waitTexts('a.topic-card h2', all);
    await screenshots(browser, 'repeats-topics');
    await browser.$('button=📌 Pinned').click();
    await waitTexts('a.topic-card h2', ['Pinned one', 'Pinned two']);
    await browser.$('button=Recent').click();
    await waitTexts('a.topic-card h2', all);
    await browser.$('button=All Topics').click();
    await waitTexts('a.topic-card h2', all);

    await go(browser, `/topic/${SHARED}`);
    await waitText('body', 'Topic Notes (2)');
    await waitTexts('article.topic-note-card h3', ['Shared note', 'Shared note copy']);
    assert.match(await browser.$('h1').getText(), /Shared id one/);
    await screenshots(browser, 'repeats-topic');

    await go(browser, `/topic/${TWICE}`);
    await waitText('body', 'Countries (3)');
    await waitTexts('.topic-country button:first-child', ['Spain', 'Spain', 'Germany']);
    await waitTexts('article.topic-note-card h3', ['Twice note', 'Seville in topic']);
  });

  test('the promote window lists two topics of one id and selects only the one clicked', async () => {
    await go(browser, '/country/es');
    const promote = await browser.$('//article[contains(@class,"note-card")][.//h3[normalize-space()="Seville"]]//button[contains(@class,"promote-note")]');
    await promote.waitForClickable({ timeout: WAIT });
    await promote.click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    const rows = 'button.promote-topic';
    await waitTexts(`${rows} > div`, ['Linked twice', 'Shared id one', 'Shared id two', 'Pinned one 📌', 'Pinned two 📌']);
    const pressed = () => browser.execute((s) => [...document.querySelectorAll(s)].map((b) => b.getAttribute('aria-pressed')), rows);
    assert.deepEqual(await pressed(), ['false', 'false', 'false', 'false', 'false']);
    await (await dialog.$$(rows))[2].click();
    await browser.waitUntil(async () => (await pressed()).includes('true'), { timeout: WAIT, timeoutMsg: 'no topic was selected' });
    assert.deepEqual(await pressed(), ['false', 'false', 'true', 'false', 'false']);
    assert.equal(await dialog.$('button=Promote to Topic').isEnabled(), true);
    await painted(browser);
    await screenshots(browser, 'repeats-promote');
    await dialog.$('button=Cancel').click();
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
  });
});
