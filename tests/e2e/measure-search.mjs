// Measures typing in the search window of the real window against the back
// end's own time for the same searches:
//   - the headless driver's search_notes for every prefix typed (write of the
//     request to its reply line read, on one warm driver process);
//   - in the window, from each keystroke's input event to its reply drawn
//     (the footer's count and the rows) and the frame holding it painted, with
//     the moment the bridge handed the reply over beside it;
//   - the ratio of the two per prefix;
//   - beside them two floors: "WebKit alone", two changes of the dialog's
//     body the driver's time apart, to painted (a keystroke whose bridge and
//     page cost nothing), and "with the bridge", the same with the search
//     sent through the bridge and its reply parsed in between (a keystroke
//     whose page costs nothing);
//   - and what WebKit spends on the field itself: its text changed with no
//     page work, while it has the focus and while it has not.
// Every prefix is measured RUNS times (the median is shown), each keystroke
// after the one before has settled, as a user who types and looks.
//   - first after start-up: STARTS fresh starts of the program, each opening
//     the vault, waiting on the dashboard as a person looks at it, then the
//     search window and "el" (thousands of rows) typed once; beside it the
//     same again RUNS times in that start (warm), and their ratio. The starts
//     share the measure's home, as a user's starts share theirs: the first
//     meets empty caches (Mesa's shader cache among them), the others what
//     the starts before them left.
//   xvfb-run -a node measure-search.mjs VAULT [RUNS] [STARTS]
// (VD_BUILD_DIR names the build; run from tests/e2e with the environment of
// run.sh, or through measure-lists.sh). A benchmark, not a test: it prints
// figures and fails on nothing. The vault of the speed goal:
//   build/verdalis-vaultgen --out /tmp/big --notes 10000 --topics 40 --topic-notes 2000
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { DRIVER, eachFreshStart, median, openVaultViaRecent, printFirstAfterStart, session, startDriver, waitForWizard } from './lib.mjs';

const [vaultDir, runsText = '3', startsText = '4'] = process.argv.slice(2);
if (!vaultDir) {
  console.error('usage: node measure-search.mjs VAULT [RUNS] [STARTS]');
  process.exit(2);
}
const RUNS = Number(runsText);
const STARTS = Number(startsText);
// The first prefix of a common word: thousands of rows.
const FIRST = 'el';
// Two common words (the second typed on to a rarer two-word query) and a
// word that no note holds.
const WORDS = ['election', 'parliament coalition', 'zzqx'];

// What each keystroke sends: the field's text trimmed, once it has 2 characters.
const prefixes = (word) =>
  Array.from({ length: word.length - 1 }, (_, i) => word.slice(0, i + 2)).map((typed) => ({ typed, sent: typed.trim() }));

// ---- The back end through the headless driver ----

async function driverTimes(queries) {
  const proc = spawn(DRIVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: proc.stdout });
  const waiting = [];
  lines.on('line', (line) => {
    if (line.startsWith('{')) waiting.shift()?.(line);
  });
  const ask = (request) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      proc.stdin.write(`${JSON.stringify(request)}\n`);
    });
  const opened = JSON.parse(await ask({ cmd: 'open_vault', args: { path: vaultDir } }));
  if (!('ok' in opened)) throw new Error(`the driver did not open ${vaultDir}: ${JSON.stringify(opened)}`);
  const out = new Map();
  for (const query of queries) {
    const ms = [];
    let rows = 0;
    let bytes = 0;
    // One round first, to find the files in the page cache as the window does.
    for (let i = 0; i <= RUNS; i++) {
      const t0 = process.hrtime.bigint();
      const line = await ask({ cmd: 'search_notes', args: { query } });
      const t = Number(process.hrtime.bigint() - t0) / 1e6;
      if (i === 0) {
        rows = JSON.parse(line).ok.length;
        bytes = Buffer.byteLength(line) - '{"ok":}'.length;
      } else ms.push(t);
    }
    out.set(query, { ms: median(ms), rows, bytes });
  }
  proc.stdin.end();
  await new Promise((r) => proc.once('exit', r));
  return out;
}

// ---- The window ----

// Types `word` into the open search window, one character per keystroke, and
// answers per keystroke {typed, ms, replied, rows, count}.
async function typeTimed(browser, word, expected) {
  return browser.executeAsync(
    (word, expected, done) => {
      const input = document.getElementById('search-input');
      const footer = document.querySelector('.search-count');
      // When the bridge hands the search's reply over (where the bridge is a
      // message handler that can be watched).
      const handler = window.verdalisBridge;
      if (handler && !handler.measured) {
        // Held by the page: a handler that is let go comes back a new object.
        window.measuredBridge = handler;
        const send = handler.postMessage.bind(handler);
        handler.postMessage = (message) =>
          send(message).then((reply) => {
            if (JSON.parse(message).cmd === 'search_notes') window.measureReplied?.(performance.now());
            return reply;
          });
        handler.measured = true;
      }
      const out = [];
      const step = (i) => {
        if (i > word.length) return done(out);
        const typed = word.slice(0, i);
        const want = expected[typed];
        let replied = null;
        const t0 = performance.now();
        window.measureReplied = (t) => (replied ??= t - t0);
        input.value = typed;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        const wantCount = want === 1 ? '1 result' : `${want} results`;
        const check = () => {
          const body = document.querySelector('.search-body');
          const shown =
            footer.textContent.trim() === wantCount &&
            !body.textContent.includes('Searching...') &&
            (want === 0 ? body.textContent.includes('No notes found') : document.querySelector('.search-result') !== null);
          if (shown) {
            // The frame after the one that holds the reply: it has been painted.
            requestAnimationFrame(() => {
              out.push({ typed, ms: performance.now() - t0, replied, rows: document.querySelectorAll('.search-result').length });
              setTimeout(() => step(i + 1), 50);
            });
          } else requestAnimationFrame(check);
        };
        // The first frame after the input event, once the page has reacted to it.
        requestAnimationFrame(check);
      };
      step(2);
    },
    word,
    expected,
  );
}

// Opens the search window, types `typed` as one keystroke timed as above,
// and closes the window again.
async function searchOnce(browser, typed, rows) {
  await browser.keys(['Control', 'k']);
  await browser.$('#search-input').waitForDisplayed();
  const [time] = await typeTimed(browser, typed, { [typed]: rows });
  await browser.keys('Escape');
  await browser.$('#search-input').waitForExist({ reverse: true });
  return time;
}

const queries = [...new Set(WORDS.flatMap((w) => prefixes(w).map((p) => p.sent)))];
const backEnd = await driverTimes(queries);

const driver = await startDriver();
// First after start-up: each start a new program, its first search once the
// dashboard has been looked at, then the same again warm.
const rows = backEnd.get(FIRST).rows;
const starts = await eachFreshStart(driver, STARTS, vaultDir, async (browser) => {
  await browser.$('.map-legend').waitForExist();
  await browser.pause(1500);
  const first = await searchOnce(browser, FIRST, rows);
  const warm = [];
  for (let run = 0; run < RUNS; run++) warm.push(await searchOnce(browser, FIRST, rows));
  return { first, warm };
});

const browser = await session(driver);
const inWindow = new Map();
const floors = new Map();
const fieldFloors = new Map();
try {
  await waitForWizard(browser);
  await openVaultViaRecent(browser, vaultDir);
  await browser.$('.map-legend').waitForExist();
  for (let run = 0; run < RUNS; run++) {
    for (const word of WORDS) {
      const expected = Object.fromEntries(prefixes(word).map((p) => [p.typed, backEnd.get(p.sent).rows]));
      await browser.keys(['Control', 'k']);
      await browser.$('#search-input').waitForDisplayed();
      const times = await typeTimed(browser, word, expected);
      await browser.keys('Escape');
      await browser.$('#search-input').waitForExist({ reverse: true });
      for (const t of times) {
        if (!inWindow.has(t.typed)) inWindow.set(t.typed, []);
        inWindow.get(t.typed).push(t);
      }
    }
  }
  // Two floors, with none of the page's own work. "WebKit alone": a change
  // of the dialog's body (as "Searching...") and a second change the driver's
  // time later (as the reply), to painted as above. "With the bridge": the
  // same first change, then the search sent through the bridge itself, its
  // reply parsed and the second change made on it.
  await browser.keys(['Control', 'k']);
  await browser.$('#search-input').waitForDisplayed();
  for (const query of queries) {
    for (const bridge of [false, true]) {
      const ms = await browser.executeAsync(
        (query, wait, bridge, runs, done) => {
          const body = document.querySelector('.search-body');
          const handler = window.verdalisBridge;
          const out = [];
          const one = () => {
            if (out.length === runs) return done(out.sort((a, b) => a - b)[runs >> 1]);
            const mark = document.createElement('p');
            const t0 = performance.now();
            mark.textContent = 'Searching...';
            body.prepend(mark);
            if (bridge)
              handler
                .postMessage(JSON.stringify({ cmd: 'search_notes', args: { query } }))
                .then((reply) => (mark.textContent = `Answered ${JSON.parse(new TextDecoder().decode(reply)).length}`));
            else setTimeout(() => (mark.textContent = 'Answered'), wait);
            const check = () => {
              if (mark.textContent.startsWith('Answered'))
                requestAnimationFrame(() => {
                  out.push(performance.now() - t0);
                  mark.remove();
                  setTimeout(one, 50);
                });
              else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          };
          one();
        },
        query,
        backEnd.get(query).ms,
        bridge,
        RUNS,
      );
      floors.set(`${bridge}/${query}`, ms);
    }
  }
  // What WebKit spends on the search field itself: its text changed (no
  // input event, so the page does nothing) while it has the focus, and the
  // same while it has not, each to the next frame painted.
  for (const focused of [true, false]) {
    fieldFloors.set(
      focused,
      await browser.executeAsync(
        (focused, runs, done) => {
          const input = document.getElementById('search-input');
          const out = [];
          const one = () => {
            if (out.length === runs) {
              input.focus();
              return done(out.sort((a, b) => a - b)[runs >> 1]);
            }
            if (focused) input.focus();
            else input.blur();
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                const t0 = performance.now();
                input.value = input.value.endsWith('x') ? 'zzqy' : 'zzqx';
                requestAnimationFrame(() => {
                  out.push(performance.now() - t0);
                  setTimeout(one, 200);
                });
              }),
            );
          };
          one();
        },
        focused,
        2 * RUNS + 1,
      ),
    );
  }
  await browser.keys('Escape');
} finally {
  await browser.deleteSession().catch(() => {});
  await driver.stop();
}

// ---- The table ----

const frame = 1000 / 60;
console.log(`search keystrokes on ${vaultDir}, median of ${RUNS} (ms; two frames = ${(2 * frame).toFixed(0)} ms)`);
console.log('| typed | rows | reply | driver | WebKit alone | with the bridge | bridge handed over | keystroke to painted (worst) | ratio | goal |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
let worst = 0;
for (const word of WORDS) {
  for (const { typed, sent } of prefixes(word)) {
    const back = backEnd.get(sent);
    const runs = inWindow.get(typed);
    const ms = median(runs.map((r) => r.ms));
    const replied = runs.every((r) => r.replied !== null) ? median(runs.map((r) => r.replied)).toFixed(0) : '-';
    const ratio = ms / back.ms;
    // An absent word has nothing to draw: at most twice the back end plus two frames.
    const goal = back.rows === 0 ? `${(2 * back.ms + 2 * frame).toFixed(0)} ms` : `${(4 * back.ms).toFixed(0)} ms`;
    if (back.rows > 0) worst = Math.max(worst, ratio);
    const kb = back.bytes >= 1e6 ? `${(back.bytes / 1e6).toFixed(1)} MB` : `${(back.bytes / 1e3).toFixed(0)} KB`;
    console.log(
      `| "${typed}" | ${back.rows} | ${kb} | ${back.ms.toFixed(1)} | ${floors.get(`false/${sent}`).toFixed(0)} | ${floors.get(`true/${sent}`).toFixed(0)} | ${replied} | ${ms.toFixed(0)} (${Math.max(...runs.map((r) => r.ms)).toFixed(0)}) | ${ratio.toFixed(1)}x | ${goal} |`,
    );
  }
}
console.log(`worst ratio over the common words' keystrokes: ${worst.toFixed(1)}x`);
console.log(
  `the search field's text changed with no page work, to the next frame: ${fieldFloors.get(true).toFixed(0)} ms while it has the focus, ${fieldFloors.get(false).toFixed(0)} ms while it has not`,
);

const back = backEnd.get(FIRST);
console.log(
  `first after start-up, "${FIRST}" (${back.rows} rows, ${(back.bytes / 1e6).toFixed(1)} MB), keystroke to painted, ${STARTS} fresh starts, ${RUNS} warm each:`,
);
printFirstAfterStart(starts, 'bridge handed over');
