// End-to-end test of the search window on a reply of thousands of rows: the
// count, the keys over every row and opening the last one, with only the
// rows in view drawn.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { WAIT, makeVault, onVault, openVaultViaRecent, route, screenshots, session, sleep, startDriver } from './lib.mjs';

const COUNTRIES = ['de', 'fr', 'jp', 'br', 'ke'];
const ROWS = 2000;

describe('search over thousands of notes', () => {
  let driver;
  let browser;
  let fixture;
  let expected;

  before(async () => {
    fixture = await makeVault('Harbours', {
      notes: Array.from({ length: ROWS }, (_, i) => ({
        country: COUNTRIES[i % COUNTRIES.length],
        title: `Harbour report ${String(i).padStart(4, '0')}`,
        content: i % 2 ? 'Cranes idle.' : 'Ships wait in the roads.\n\nA second paragraph, so the snippet may wrap.',
        tags: i % 7 ? [] : ['ports', 'trade'],
      })),
    });
    // The back end's own answer: the rows and their order.
    [{ ok: expected }] = await onVault(fixture.path, [{ cmd: 'search_notes', args: { query: 'harbour' } }]);
    assert.equal(expected.length, ROWS);
    driver = await startDriver();
    browser = await session(driver);
    await browser.setWindowRect(null, null, 1400, 900);
    await openVaultViaRecent(browser, fixture.path);
  });

  after(async () => {
    const programs = driver?.children() ?? [];
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    const deadline = Date.now() + WAIT;
    while (programs.some((pid) => fs.existsSync(`/proc/${pid}`)) && Date.now() < deadline) await sleep(100);
  });

  // The rows drawn, as the assistive technologies see them.
  const options = () =>
    browser.execute(() =>
      [...document.querySelectorAll('#search-results [role="option"]')].map((o) => ({
        id: o.id,
        title: o.querySelector('span')?.textContent,
        selected: o.getAttribute('aria-selected'),
        size: o.getAttribute('aria-setsize'),
        pos: o.getAttribute('aria-posinset'),
      })),
    );
  const active = () => browser.execute(() => document.getElementById('search-input')?.getAttribute('aria-activedescendant'));

  test('the count of every row, ArrowDown to the last row and Enter opening its country', async () => {
    await browser.keys(['Control', 'k']);
    await browser.$('#search-input').waitForDisplayed({ timeout: WAIT });
    // The whole word in one input event, so that one reply comes: typed key by
    // key, a late reply to a shorter prefix (with as many rows) would put the
    // list back at its top under the keys below.
    await browser.execute(() => {
      const input = document.getElementById('search-input');
      input.value = 'harbour';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await browser.waitUntil(async () => (await browser.$('.search-count').getText()) === `${ROWS} results`, { timeout: WAIT });

    // The first rows in the back end's order, the first one selected; far
    // fewer drawn than the reply holds, each telling its place in the whole.
    const first = await options();
    assert.ok(first.length >= 3 && first.length < 40, `${first.length} rows drawn`);
    first.forEach((o, i) => {
      assert.deepEqual(o, {
        id: `search-option-${i}`,
        title: expected[i].note_title,
        selected: String(i === 0),
        size: String(ROWS),
        pos: String(i + 1),
      });
    });
    assert.equal(await active(), 'search-option-0');
    await screenshots(browser, 'search-thousands');

    // One press at a time to the last row, in one action sequence (U+E015 is
    // WebDriver's ArrowDown): the list follows the selection.
    const press = [{ type: 'keyDown', value: '\uE015' }, { type: 'keyUp', value: '\uE015' }];
    await browser.performActions([{ type: 'key', id: 'keyboard', actions: Array.from({ length: ROWS - 1 }, () => press).flat() }]);
    await browser.releaseActions();
    const last = `search-option-${ROWS - 1}`;
    await browser.waitUntil(async () => (await active()) === last, { timeout: WAIT, timeoutMsg: `reached ${await active()}` });
    // Once more on the last row keeps it.
    await browser.keys('ArrowDown');
    await browser.waitUntil(async () => (await active()) === last, { timeout: WAIT });
    const end = await options();
    assert.ok(end.length < 40, `${end.length} rows drawn at the end`);
    const selected = end.filter((o) => o.selected === 'true');
    assert.deepEqual(selected, [{ id: last, title: expected[ROWS - 1].note_title, selected: 'true', size: String(ROWS), pos: String(ROWS) }]);
    // The selected row is in view, inside the scrolled body.
    const seen = await browser.execute((id) => {
      const row = document.getElementById(id).getBoundingClientRect();
      const body = document.querySelector('.search-body').getBoundingClientRect();
      return row.top >= body.top - 1 && row.bottom <= body.bottom + 1;
    }, last);
    assert.ok(seen, 'the last row is scrolled into view');
    await screenshots(browser, 'search-thousands-last');

    await browser.keys('Enter');
    await browser.waitUntil(async () => (await route(browser)) === `/country/${expected[ROWS - 1].country_slug}`, { timeout: WAIT });
    assert.equal(await browser.$('#search-input').isExisting(), false);
  });
});
