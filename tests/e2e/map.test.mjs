// End-to-end tests of the dashboard, the world map and the search window, in
// the real window, on fixture vaults written through the headless driver.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  WAIT,
  afterPageTimers,
  makeVault,
  onVault,
  openVaultViaRecent as openViaRecent,
  painted,
  route,
  screenshots,
  session,
  sleep,
  startDriver,
  todayUtc,
} from './lib.mjs';

// A fixture vault; `date` rewrites a note file's date line afterwards (the
// back end always writes today's UTC date) and `pinned` pins a topic.
async function makeFixture(name, notes, topics = []) {
  const made = await makeVault(name, { notes, topics });
  notes.forEach((n, i) => {
    if (!n.date) return;
    const file = path.join(made.path, 'notes', n.country, `${made.notes[i].id}.md`);
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace(/^date: .*$/m, `date: ${n.date}`));
  });
  const pins = topics.flatMap((t, i) => {
    if (!t.pinned) return [];
    const { id } = made.topics[i];
    return [{ cmd: 'update_topic', args: { topicId: id, title: t.title, summary: null, color: t.color ?? null, pinned: true } }];
  });
  if (pins.length > 0) for (const r of await onVault(made.path, pins)) assert.ok('ok' in r, JSON.stringify(r));
  return made;
}

// Ends a session and waits until its program has gone: the next test file
// finds the program's window by its title.
async function endSession(driver, browser) {
  const programs = driver?.children() ?? [];
  await browser?.deleteSession().catch(() => {});
  await driver?.stop();
  const deadline = Date.now() + WAIT;
  while (programs.some((pid) => fs.existsSync(`/proc/${pid}`)) && Date.now() < deadline) await sleep(100);
}

async function openVaultViaRecent(browser, dir) {
  await openViaRecent(browser, dir);
  await mapReady(browser);
}

// The map is drawn and shaded once its legend shows.
async function mapReady(browser) {
  await browser.$('.map-legend').waitForExist({ timeout: WAIT });
}

async function setTheme(browser, theme) {
  const dark = await browser.execute(() => document.documentElement.classList.contains('dark'));
  if (dark !== (theme === 'dark')) await browser.$('button[aria-label="Toggle dark mode"]').click();
  await browser.waitUntil(async () =>
    (await browser.execute(() => document.documentElement.classList.contains('dark'))) === (theme === 'dark'),
  );
}

// Back to the dashboard inside the page (the stores stay; the map mounts anew).
async function backToDashboard(browser) {
  await browser.execute(() => history.back());
  await browser.waitUntil(async () => (await route(browser)) === '/', { timeout: WAIT });
  await mapReady(browser);
}

const viewportTransform = (browser) =>
  browser.execute(() => document.getElementById('viewport-transform')?.getAttribute('transform') ?? null);

// The text as written in the page, spaces collapsed (WebDriver's visible text
// leaves out the cut-off one-line titles).
const textOf = (browser, selector) =>
  browser.execute(
    (sel) => [...document.querySelectorAll(sel)].map((el) => el.textContent.replace(/\s+/g, ' ').trim()),
    selector,
  );

// The box of `selector` once it has kept its place over two painted frames:
// the dashboard's cards and lists still move the map while they fill.
async function settledRect(browser, selector) {
  const deadline = Date.now() + WAIT;
  for (let last = null; ; ) {
    await painted(browser);
    const rect = await browser.execute((s) => JSON.stringify(document.querySelector(s).getBoundingClientRect()), selector);
    if (rect === last) return JSON.parse(rect);
    if (Date.now() > deadline) throw new Error(`${selector} did not keep its place`);
    last = rect;
  }
}

// Sends one notch of the real wheel at (x, y) until the page has received
// one, and answers how many were sent. On a busy machine WebKit has been seen
// to hand a notch sent just after the dashboard was drawn to no listener at
// all, not even the window's. The test then checks the zoom against the
// notches the page counted, so a late one cannot fail it.
async function wheelUntilSeen(browser, x, y) {
  for (let sent = 1; ; sent++) {
    await browser.performActions([
      { type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x, y, deltaX: 0, deltaY: -120, origin: 'viewport' }] },
    ]);
    await painted(browser);
    if ((await browser.execute(() => window.e2eMapWheels)) > 0) return sent;
    if (sent === 5) throw new Error(`the page received none of ${sent} notches of the wheel at ${x}, ${y}`);
  }
}

// The map's scale after n notches that zoom in, as the map
// computes it, one factor at a time.
function scaleAfterNotches(n) {
  let scale = 1;
  for (let i = 0; i < n; i++) scale = Math.min(10, scale * 1.15);
  return scale;
}

async function hover(browser, selector) {
  // Off the map first, and the last tooltip gone, so the next move is an enter.
  await browser.$('h1').moveTo();
  await browser.$('.map-tooltip').waitForExist({ reverse: true, timeout: WAIT });
  await browser.$(selector).moveTo();
}

async function tooltipText(browser) {
  const tip = await browser.$('.map-tooltip');
  await tip.waitForDisplayed({ timeout: WAIT });
  return tip.getText();
}

describe('dashboard, map and search', () => {
  let driver;
  let browser;
  let fixture;

  before(async () => {
    fixture = await makeFixture(
      'Map',
      [
        { country: 'de', title: 'Berlin coalition talks', content: 'Parties meet in the capital.', tags: ['politics'] },
        // Newer than anything else, so it heads the search and the activity.
        { country: 'at', title: 'Bern embassy reopens', content: 'A date still to come.', date: '2099-01-01' },
        // More notes than the search window draws at first, and over 50 for the top level.
        ...Array.from({ length: 60 }, (_, i) => ({ country: 'jp', title: `Tokyo bulletin ${i + 1}` })),
      ],
      [
        { title: 'Energy security', color: '#10b981', pinned: true },
        { title: 'Odd colour', color: 'red; background: url(x)', pinned: true },
        { title: 'Migration', color: '#f59e0b', pinned: false },
      ],
    );
    driver = await startDriver();
    browser = await session(driver);
    await browser.setWindowRect(null, null, 1400, 900);
    await openVaultViaRecent(browser, fixture.path);
  });

  after(() => endSession(driver, browser));

  test('shades Germany low and fresh for one note today; inert shapes get no role', async () => {
    const got = await browser.execute(() => {
      const de = document.querySelector('path#DE');
      const inert = [...document.querySelectorAll('path[id="-99"], path[id="CN-TW"]')];
      return {
        de: de?.getAttribute('class'),
        deRole: de?.getAttribute('role'),
        deTab: de?.getAttribute('tabindex'),
        at: document.querySelector('path#AT')?.getAttribute('class'),
        jp: document.querySelector('path#JP')?.getAttribute('class'),
        fr: inert.map((p) => [p.getAttribute('class'), p.getAttribute('role'), p.getAttribute('tabindex')]),
        unwrapped: document.querySelectorAll('#ne_110m_admin_0_countries a').length,
        va: document.querySelector('circle[data-code="VA"]')?.getAttribute('class'),
      };
    });
    assert.equal(got.de, 'activity-low fresh');
    assert.equal(got.deRole, 'button');
    assert.equal(got.deTab, '0');
    assert.equal(got.at, 'activity-low fresh');
    assert.equal(got.jp, 'activity-very-high fresh');
    assert.equal(got.fr.length, 6);
    for (const [cls, role, tab] of got.fr) assert.deepEqual([cls, role, tab], ['activity-none', null, null]);
    assert.equal(got.unwrapped, 0);
    assert.equal(got.va, 'microstate-none');
  });

  test('the statistics cards and Recent Activity read the fixture', async () => {
    assert.equal(await browser.$('#stat-countries').getText(), '3');
    assert.equal(await browser.$('#stat-notes').getText(), '62');
    assert.match(await browser.$('#stat-most-active').getText(), /Japan\s+60 notes/);
    // The 12 newest notes: the future one first; its date reads as a date, never "-N days ago".
    // The list is asked for once the map is on screen.
    await browser.waitUntil(async () => (await textOf(browser, '.activity-row')).length === 12, { timeout: WAIT });
    const rows = await textOf(browser, '.activity-row');
    const dates = await textOf(browser, '.activity-date');
    const future = await browser.execute(() => new Date(Date.UTC(2099, 0, 1)).toLocaleDateString(undefined, { timeZone: 'UTC' }));
    assert.deepEqual(dates, [future, ...Array(11).fill('Today')]);
    assert.equal(rows[0], `Bern embassy reopens Austria ${future}`);
    for (const row of rows.slice(1)) assert.match(row, /^(Berlin coalition talks Germany|Tokyo bulletin \d+ Japan) Today$/);
  });

  test('the topic strip draws only #rrggbb colours, anything else in the default blue', async () => {
    const pinned = await browser.execute(() =>
      [...document.querySelectorAll('.topic-pinned')].map((b) => [b.textContent.trim(), b.style.borderColor, b.style.backgroundColor]),
    );
    assert.deepEqual(pinned, [
      ['📌 Energy security', 'rgb(16, 185, 129)', 'rgba(16, 185, 129, 0.125)'],
      ['📌 Odd colour', 'rgb(59, 130, 246)', 'rgba(59, 130, 246, 0.125)'],
    ]);
    assert.deepEqual(await browser.$$('.topic-recent').map((b) => b.getText()), ['Migration']);
  });

  test('screenshots of the dashboard, light and dark; the theme toggle switches the page', async () => {
    await screenshots(browser, 'map-dashboard');
    await setTheme(browser, 'dark');
    await setTheme(browser, 'light');
  });

  test('a fresh shape keeps its 2-wide stroke in dark mode; others take their level\'s width', async () => {
    await browser.$('h1').moveTo();
    const widths = () =>
      browser.execute(() =>
        ['path#DE', 'path#JP', 'path#BR'].map((sel) => getComputedStyle(document.querySelector(sel)).strokeWidth),
      );
    const expectWidths = async (want) => {
      // The stroke width eases over 0.15 s after a theme switch.
      await browser
        .waitUntil(async () => JSON.stringify(await widths()) === JSON.stringify(want), { timeout: WAIT })
        .catch(async () => assert.deepEqual(await widths(), want));
    };
    try {
      await expectWidths(['2px', '2px', '0.5px']);
      await setTheme(browser, 'dark');
      await expectWidths(['2px', '2px', '0.5px']);
    } finally {
      await setTheme(browser, 'light');
    }
  });

  test('hovering Germany shows its name, "1 note" and the fresh mark', async () => {
    await hover(browser, 'path#DE');
    const text = await tooltipText(browser);
    assert.match(text, /📝\s*1 note\b/);
    assert.ok(!/1 notes/.test(text), text);
    assert.match(text, /🔥/);
    assert.match(text, new RegExp(`Updated ${todayUtc()}`));
    assert.match(text, /Germany, Western Europe; UN member; in Europe; capital Berlin; EUR currency\./);
    assert.equal(await browser.$('.map-tooltip img').getAttribute('alt'), 'Germany flag');
    // Below the pointer, the arrow takes the colour of the flag's top stripe.
    await browser.waitUntil(
      async () => (await browser.execute(() => document.querySelector('.tooltip-arrow')?.style.backgroundColor)) === 'rgb(0, 0, 0)',
      { timeout: WAIT, timeoutMsg: 'the arrow did not take the black of the flag' },
    );
    await screenshots(browser, 'map-tooltip');
    // Leaving the country hides it.
    await browser.$('h1').moveTo();
    await browser.$('.map-tooltip').waitForExist({ reverse: true, timeout: WAIT }).catch(async (e) => {
      throw new Error(`${e.message}: ${(await textOf(browser, '.map-tooltip'))[0]}`);
    });
  });

  test("Barbados's arrow takes the blue of its flag, whose view box is 24000 by 16000", async () => {
    // A canvas of the flag's own size is too large for WebKit to paint, and read black.
    await hover(browser, 'circle[data-code="BB"]');
    await tooltipText(browser);
    await browser.waitUntil(
      async () => (await browser.execute(() => document.querySelector('.tooltip-arrow')?.style.backgroundColor)) === 'rgb(0, 38, 127)',
      { timeout: WAIT, timeoutMsg: 'the arrow did not take the blue of the flag' },
    );
  });

  test('a country without notes says "No notes yet"; an inert shape shows no tooltip', async () => {
    await hover(browser, 'path#BR');
    assert.match(await tooltipText(browser), /No notes yet[\s\S]*Brazil/);
    await hover(browser, 'path[id="CN-TW"]');
    // Past the moment when the show timer (200 ms) of an enter would have fired.
    await afterPageTimers(browser, 1000);
    assert.equal(await browser.$('.map-tooltip').isExisting(), false);
  });

  test('clicking Germany opens /country/de; a focused shape opens it with Enter and with Space', async () => {
    await browser.$('path#DE').click();
    await browser.waitUntil(async () => (await route(browser)) === '/country/de', { timeout: WAIT });
    await backToDashboard(browser);
    for (const key of ['Enter', ' ']) {
      await browser.execute(() => document.querySelector('path#DE').focus());
      await browser.keys(key);
      await browser.waitUntil(async () => (await route(browser)) === '/country/de', {
        timeout: WAIT,
        timeoutMsg: `key ${JSON.stringify(key)} did not open the country`,
      });
      await backToDashboard(browser);
    }
  });

  test('the wheel zooms by 1.15 around the pointer and "Reset View" brings the view back', async () => {
    // A fresh mount has not moved the view at all.
    assert.equal(await viewportTransform(browser), null);
    assert.equal(await browser.$('button.reset-view').isExisting(), false);
    // The page counts the notches its map receives, beside the map's own listener.
    await browser.execute(() => {
      window.e2eMapWheels = 0;
      document.querySelector('.map-container').addEventListener('wheel', () => window.e2eMapWheels++, { passive: true });
    });
    const rect = await settledRect(browser, '.map-container');
    const x = Math.round(rect.left + rect.width / 2);
    const y = Math.round(rect.top + rect.height / 2);
    const sent = await wheelUntilSeen(browser, x, y);
    // Each notch the map received zoomed it by 1.15 (normally there is one).
    let seen = 0;
    await browser.waitUntil(async () => {
      seen = await browser.execute(() => window.e2eMapWheels);
      return ((await viewportTransform(browser)) ?? '').endsWith(`scale(${String(scaleAfterNotches(seen))})`);
    }, { timeout: WAIT }).catch(async (e) => {
      throw new Error(`${e.message}; transform is ${await viewportTransform(browser)} after ${seen} of ${sent} notches`);
    });
    // The page itself did not scroll.
    assert.equal(await browser.execute(() => window.scrollY), 0);
    const reset = await browser.$('button.reset-view');
    assert.equal(await reset.getText(), 'Reset View');
    assert.equal(await reset.getAttribute('title'), 'Reset view (zoom to 1x)');
    await reset.click();
    assert.equal(await viewportTransform(browser), 'translate(0, 0) scale(1)');
    await reset.waitForExist({ reverse: true, timeout: WAIT });
  });

  test('dragging at scale 1 moves the map and offers "Reset View"', async () => {
    const map = await browser.$('.map-container');
    const rect = await browser.execute((el) => el.getBoundingClientRect().toJSON(), map);
    // Press on the sea (top-left inner corner), drag right and down.
    const x = Math.round(rect.left + 20);
    const y = Math.round(rect.top + 20);
    await browser.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x, y, origin: 'viewport' },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', x: x + 100, y: y + 50, origin: 'viewport', duration: 100 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await browser.releaseActions();
    const t = await viewportTransform(browser);
    assert.match(t, /^translate\([1-9][\d.]*, [1-9][\d.]*\) scale\(1\)$/);
    await browser.$('button.reset-view').click();
    assert.equal(await viewportTransform(browser), 'translate(0, 0) scale(1)');
  });

  test('Ctrl+K, "ber", ArrowDown and Enter land on /country/de', async () => {
    await browser.$('h1').moveTo();
    await browser.$('.map-tooltip').waitForExist({ reverse: true, timeout: WAIT }).catch(async (e) => {
      throw new Error(`${e.message}: ${(await textOf(browser, '.map-tooltip'))[0]}`);
    });
    await browser.keys(['Control', 'k']);
    const input = await browser.$('#search-input');
    await input.waitForDisplayed({ timeout: WAIT });
    assert.equal(await browser.execute(() => document.activeElement?.id), 'search-input');
    assert.deepEqual(await textOf(browser, '.search-body'), ['Type at least 2 characters to search']);
    await browser.keys('ber');
    await browser.waitUntil(async () => (await browser.$$('.search-result').length) === 2, { timeout: WAIT });
    const rows = await textOf(browser, '.search-result');
    assert.equal(rows[0], 'Bern embassy reopens 2099-01-01 A date still to come. at');
    // Chips: the slug, not the name; a country note's tags as written, as
    // its country page shows them, without the quotes its file keeps.
    assert.equal(rows[1], `Berlin coalition talks ${todayUtc()} Parties meet in the capital. de politics`);
    assert.equal(await browser.$('.search-count').getText(), '2 results');
    await screenshots(browser, 'map-search');
    await browser.keys('ArrowDown');
    await browser.waitUntil(async () => /^Berlin/.test((await textOf(browser, '.search-result.selected'))[0] ?? ''), {
      timeout: WAIT,
    });
    await browser.keys('Enter');
    await browser.waitUntil(async () => (await route(browser)) === '/country/de', { timeout: WAIT });
    assert.equal(await browser.$('#search-input').isExisting(), false);
    await backToDashboard(browser);
  });

  test('the search window: no match, Escape closes it, Shift+Ctrl+K does not open it', async () => {
    await browser.$('button.search-button').click();
    await browser.$('#search-input').waitForDisplayed({ timeout: WAIT });
    await browser.keys('ber');
    await browser.waitUntil(async () => (await browser.$$('.search-result').length) === 2, { timeout: WAIT });
    await browser.keys('qx');
    assert.equal(await browser.$('#search-input').getValue(), 'berqx');
    await browser.waitUntil(async () => (await textOf(browser, '.search-body'))[0] === 'No notes found for "berqx"', {
      timeout: WAIT,
    }).catch(async (e) => {
      throw new Error(`${e.message}; shown: ${await textOf(browser, '.search-body')}`);
    });
    assert.equal(await browser.$('.search-count').getText(), '0 results');
    await browser.keys('Escape');
    await browser.$('#search-input').waitForExist({ reverse: true, timeout: WAIT });
    await browser.keys(['Control', 'Shift', 'k']);
    await afterPageTimers(browser);
    assert.equal(await browser.$('#search-input').isExisting(), false);
  });

  test('a long result list draws the rows in view and the rest as it scrolls', async () => {
    await browser.keys(['Control', 'k']);
    await browser.$('#search-input').waitForDisplayed({ timeout: WAIT });
    await browser.keys('tokyo');
    await browser.waitUntil(async () => (await browser.$('.search-count').getText()) === '60 results', { timeout: WAIT });
    // Read in one script: rows redrawn between finding them and reading each
    // one would fail the read (and with it the wait) rather than retry it.
    const positions = () =>
      browser.execute(() => [...document.querySelectorAll('.search-result')].map((r) => r.getAttribute('aria-posinset')));
    const first = await positions();
    assert.ok(first.length < 60, `${first.length} rows drawn of 60`);
    assert.deepEqual(first, first.map((_, i) => String(i + 1)));
    // Each keystroke's reply shows its list from the top, and the replies to
    // the shorter prefixes also count 60: scroll to the end until the last
    // reply has come and the last row is drawn.
    await browser.waitUntil(
      async () => {
        await browser.execute(() => {
          const body = document.querySelector('.search-body');
          body.scrollTop = body.scrollHeight;
        });
        return (await positions()).at(-1) === '60';
      },
      { timeout: WAIT, timeoutMsg: 'the last row was not drawn' },
    );
    const last = await browser.execute(() => document.querySelector('.search-result[aria-posinset="60"] span')?.textContent);
    assert.match(last, /^Tokyo bulletin \d+$/);
    await browser.keys('Escape');
    await browser.$('#search-input').waitForExist({ reverse: true, timeout: WAIT });
  });

  test('over an edit window, one Escape closes only the search window on top', async () => {
    await browser.$('path#DE').click();
    await browser.waitUntil(async () => (await route(browser)) === '/country/de', { timeout: WAIT });
    const edit = await browser.$('button.edit-note');
    await edit.waitForClickable({ timeout: WAIT });
    await edit.click();
    await browser.waitUntil(async () => (await browser.$$('[role="dialog"]')).length === 1, { timeout: WAIT });
    await browser.keys(['Control', 'k']);
    await browser.$('#search-input').waitForDisplayed({ timeout: WAIT });
    assert.equal((await browser.$$('[role="dialog"]')).length, 2);
    await browser.keys('Escape');
    await browser.$('#search-input').waitForExist({ reverse: true, timeout: WAIT });
    await afterPageTimers(browser);
    assert.equal((await browser.$$('[role="dialog"]')).length, 1, 'the edit window stays open');
    await browser.keys('Escape');
    await browser.waitUntil(async () => (await browser.$$('[role="dialog"]')).length === 0, { timeout: WAIT });
    await backToDashboard(browser);
  });

  test('after the last note of Germany is deleted, the revisited map draws it activity-none', async () => {
    const [deleted] = await onVault(fixture.path, [
      { cmd: 'delete_note', args: { countrySlug: 'de', noteId: fixture.notes[0].id } },
    ]);
    assert.ok('ok' in deleted, JSON.stringify(deleted));
    // The classes are set once per mount: still low until the map is shown again.
    assert.equal(await browser.$('path#DE').getAttribute('class'), 'activity-low fresh');
    await openVaultViaRecent(browser, fixture.path);
    assert.equal(await browser.$('path#DE').getAttribute('class'), 'activity-none');
    assert.equal(await browser.$('#stat-countries').getText(), '2');
    assert.equal(await browser.$('#stat-notes').getText(), '61');
    await browser.waitUntil(async () => (await textOf(browser, '.activity-row')).length === 12, { timeout: WAIT });
    assert.ok(!(await textOf(browser, '.activity-row')).some((r) => r.includes('Berlin')));
  });

  test('Recent Activity waits with its placeholder rows, never "No notes yet", until the list of a full vault arrives', async () => {
    // The wizard anew, with a watcher on the card installed before the vault opens.
    await browser.execute((p) => localStorage.setItem('verdalis_recent_vaults', JSON.stringify([p])), fixture.path);
    await browser.refresh();
    const row = await browser.$('button.recent-vault');
    await row.waitForClickable({ timeout: WAIT });
    await browser.execute(() => {
      const seen = (window.e2eActivitySeen = []);
      const look = () => {
        const card = document.querySelector('.recent-activity');
        if (!card) return;
        const state = card.textContent.includes('No notes yet')
          ? 'empty'
          : card.querySelector('.activity-row')
            ? 'rows'
            : card.querySelector('.animate-pulse')
              ? 'loading'
              : 'other';
        if (seen.at(-1) !== state) seen.push(state);
      };
      new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await row.click();
    await mapReady(browser);
    await browser.waitUntil(async () => (await textOf(browser, '.activity-row')).length === 12, { timeout: WAIT });
    assert.deepEqual(await browser.execute(() => window.e2eActivitySeen), ['loading', 'rows']);
  });
});

describe('west of UTC', () => {
  let driver;
  let browser;
  let fixture;

  before(async () => {
    fixture = await makeFixture('West', [
      { country: 'de', title: 'Today in Berlin' },
      // Midnight UTC of this day is the evening before in Los Angeles.
      { country: 'it', title: 'Rome, long ago', date: '2025-03-01' },
    ]);
    // The program takes its time zone from the driver that starts it.
    const zone = process.env.TZ;
    process.env.TZ = 'America/Los_Angeles';
    try {
      driver = await startDriver();
      browser = await session(driver);
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
    await openVaultViaRecent(browser, fixture.path);
  });

  after(() => endSession(driver, browser));

  test('a note of today still reads "Today", and an old date is not shown a day early', async () => {
    const offset = await browser.execute(() => new Date(Date.UTC(2025, 2, 1)).getTimezoneOffset());
    assert.ok(offset > 0, `the page runs west of UTC (offset ${offset})`);
    await browser.waitUntil(async () => (await textOf(browser, '.activity-date')).length === 2, { timeout: WAIT });
    const dates = await textOf(browser, '.activity-date');
    const old = await browser.execute(() => new Date(Date.UTC(2025, 2, 1)).toLocaleDateString(undefined, { timeZone: 'UTC' }));
    const dayEarly = await browser.execute(() => new Date(Date.UTC(2025, 2, 1)).toLocaleDateString());
    assert.notEqual(old, dayEarly);
    assert.deepEqual(dates, ['Today', old]);
    await hover(browser, 'path#DE');
    assert.match(await tooltipText(browser), new RegExp(`1 note[\\s\\S]*Updated ${todayUtc()}`));
  });

  test('Recent Activity that failed to load shows a retry, which loads it', async () => {
    // A note file that is not UTF-8 makes the activity command fail; the map's
    // statistics do not read country notes and still load.
    const bad = path.join(fixture.path, 'notes', 'it', 'broken.md');
    fs.writeFileSync(bad, Buffer.from([0x2d, 0x2d, 0x2d, 0x0a, 0xff, 0xfe, 0x0a]));
    await openVaultViaRecent(browser, fixture.path);
    const retry = await browser.$('button.activity-retry');
    await retry.waitForDisplayed({ timeout: WAIT });
    assert.deepEqual(await textOf(browser, '.activity-error span'), ['Recent activity could not be loaded.']);
    assert.equal(await browser.$('#stat-notes').getText(), '2');
    assert.equal((await browser.$$('.activity-row')).length, 0);
    fs.rmSync(bad);
    await retry.click();
    await browser.waitUntil(async () => (await browser.$$('.activity-row')).length === 2, { timeout: WAIT });
    assert.equal(await browser.$('.activity-error').isExisting(), false);
  });

  test('a failed first load of Recent Activity shows only the failure and "Retry"', async () => {
    const bad = path.join(fixture.path, 'notes', 'it', 'broken.md');
    fs.writeFileSync(bad, Buffer.from([0x2d, 0x2d, 0x2d, 0x0a, 0xff, 0xfe, 0x0a]));
    try {
      await openVaultViaRecent(browser, fixture.path);
      await browser.$('button.activity-retry').waitForDisplayed({ timeout: WAIT });
      const [body] = await textOf(browser, '.recent-activity');
      assert.equal(body, 'Recent Activity Recent activity could not be loaded. Retry');
    } finally {
      fs.rmSync(bad, { force: true });
    }
  });
});
