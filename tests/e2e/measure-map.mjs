// Measures the dashboard's speed goals in the real window, on a generated
// vault of 10,000 country notes and 2,000 topic notes:
//   - from choosing the vault in the recent list (1 s after the wizard shows)
//     to the map shaded and the statistics shown; the first run, right after
//     the program's start, also pays for the web view's first paint of the
//     dashboard;
//   - from a keystroke in the search window to its results shown.
// Times are taken inside the page, up to the second animation frame after the
// view is complete (by then it has been painted). It reports; it asserts nothing.
//   xvfb-run -a node tests/e2e/measure-map.mjs [RUNS]      (needs the build)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BUILD, ORIGIN, VAULTS, session, sleep, startDriver, summary } from './lib.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const vault = path.join(VAULTS, 'measure-map');
fs.rmSync(vault, { recursive: true, force: true });
fs.mkdirSync(VAULTS, { recursive: true });
console.log(
  execFileSync(path.join(BUILD, 'verdalis-vaultgen'), ['--out', vault, '--notes', '10000', '--topics', '40', '--topic-notes', '2000'], {
    encoding: 'utf8',
  }).trim(),
);

const driver = await startDriver();
const browser = await session(driver);

const opens = [];
for (let i = 0; i < RUNS; i++) {
  // A reload resets the page's stores, so each run opens the vault afresh.
  await browser.url(`${ORIGIN}/`);
  await browser.execute((p) => localStorage.setItem('verdalis_recent_vaults', JSON.stringify([p])), vault);
  await browser.url(`${ORIGIN}/`);
  await browser.$('button.recent-vault').waitForClickable({ timeout: 15000 });
  // A user reads the wizard before choosing.
  await sleep(1000);
  const ms = await browser.executeAsync((done) => {
    const t0 = performance.now();
    document.querySelector('button.recent-vault').click();
    const check = () => {
      const shaded = document.querySelector('.map-legend') && document.querySelector('path.activity-low, path.activity-medium, path.activity-high, path.activity-very-high');
      const notes = document.getElementById('stat-notes')?.textContent ?? '0';
      // The frame after the one that holds the complete view: it has been painted.
      if (shaded && notes !== '0') requestAnimationFrame(() => done(performance.now() - t0));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
  opens.push(ms);
}
console.log(`choosing the vault to the map shaded and statistics shown: ${summary(opens)}`);

// Each keystroke from the second character on: the field's value grows by one
// character and the page gets the input event, as from typing.
async function typeTimed(word) {
  await browser.keys(['Control', 'k']);
  await browser.$('#search-input').waitForDisplayed({ timeout: 5000 });
  const times = await browser.executeAsync((word, done) => {
    const input = document.getElementById('search-input');
    const body = document.querySelector('.search-body');
    const out = [];
    const step = (i) => {
      if (i > word.length) return done(out);
      const t0 = performance.now();
      input.value = word.slice(0, i);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const check = () => {
        const settled = !body.textContent.includes('Searching...');
        if (settled) {
          requestAnimationFrame(() => {
            const rows = document.querySelectorAll('.search-result').length;
            out.push({ query: input.value, ms: performance.now() - t0, rows });
            setTimeout(() => step(i + 1), 50);
          });
        } else requestAnimationFrame(check);
      };
      // The first frame after the input event, once the page has reacted to it.
      requestAnimationFrame(check);
    };
    step(2);
  }, word);
  await browser.keys('Escape');
  await browser.$('#search-input').waitForExist({ reverse: true, timeout: 5000 });
  return times;
}

const searches = [];
for (const word of ['quokkafest', 'drought', 'ec']) {
  const times = await typeTimed(word);
  for (const t of times) console.log(`  search "${t.query}": ${t.ms.toFixed(0)} ms, ${t.rows} rows`);
  searches.push(...times.map((t) => t.ms));
}
console.log(`search keystroke to results shown: ${summary(searches)}`);

// The same searches as bare bridge round trips, for the back end's share.
for (const query of ['quokkafest', 'drought']) {
  const trips = await browser.executeAsync((query, done) => {
    const bridge = window.verdalisBridge;
    const message = JSON.stringify({ cmd: 'search_notes', args: { query } });
    (async () => {
      const out = [];
      for (let i = 0; i < 5; i++) {
        const t = performance.now();
        JSON.parse(new TextDecoder().decode(await bridge.postMessage(message)));
        out.push(performance.now() - t);
      }
      return out;
    })().then(done, (e) => done(String(e)));
  }, query);
  console.log(`  search_notes "${query}" round trip alone: ${summary(trips)}`);
}

await browser.deleteSession();
await driver.stop();
fs.rmSync(vault, { recursive: true, force: true });
