// Measures, in the real window, how long a very long note blocks the page
// when its card comes into view on the country page: the longest gap between
// two frames from the scroll that brings the card in until the whole note is
// in the page, then the frames while the note is scrolled through. The note
// is dense ordinary Markdown (a link, bold, italic and code in every
// sentence); it is the oldest of its country, below twenty short notes.
// A benchmark, not a test: it prints figures and fails on nothing.
//   xvfb-run -a node measure-large-note.mjs [SIZES_KB] [RUNS]     (default: 200,2048 3)
// GAPS=1 prints every frame gap.
// (VD_BUILD_DIR names the build; run from tests/e2e with the environment of run.sh.)
import fs from 'node:fs';
import path from 'node:path';
import { denseNote, go, makeVault, median, openVaultViaRecent, painted, afterPageTimers, scrollFrames, session, startDriver, waitForWizard } from './lib.mjs';

const sizes = (process.argv[2] ?? '200,2048').split(',').map(Number);
const runs = Number(process.argv[3] ?? 3);
const GOAL = { 200: 100, 2048: 300 };

const short = (i) => `Short note ${i}.\n\nA second paragraph with **some** words.\n\n- one point\n- another point\n\nAnd a last line.`;

const driver = await startDriver();
const browser = await session(driver);
try {
  await waitForWizard(browser);
  for (const kb of sizes) {
    const note = denseNote(kb * 1024);
    const made = await makeVault(`large-${kb}`, {
      notes: [{ country: 'de', title: 'The long one', content: note }, ...Array.from({ length: 20 }, (_, i) => ({ country: 'de', title: `Short ${i}`, content: short(i) }))],
    });
    // The oldest note comes last on the page.
    const id = made.notes[0].id;
    const file = path.join(made.path, 'notes', 'de', `${id}.md`);
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace(/^date: .*$/m, 'date: 2000-01-01'));
    await openVaultViaRecent(browser, made.path);

    const results = [];
    for (let run = 0; run < runs; run++) {
      await go(browser, '/');
      await go(browser, '/country/de');
      await browser.$('article.note-card').waitForExist().catch(async (e) => {
        console.log(await browser.execute(() => document.body.innerText.slice(0, 500)));
        throw e;
      });
      // Build the list down to the long note's card without bringing it near.
      await browser.waitUntil(
        () =>
          browser.execute((id) => {
            if (document.querySelector(`article[data-note-id="${id}"]`)) return true;
            window.scrollTo(0, document.documentElement.scrollHeight);
            return false;
          }, id),
        { timeoutMsg: 'the long note has no card' },
      );
      await browser.execute(() => window.scrollTo(0, 0));
      await painted(browser);
      await afterPageTimers(browser, 200);
      const r = await browser.executeAsync((id, done) => {
        const card = document.querySelector(`article[data-note-id="${id}"]`);
        const gaps = [];
        let last = performance.now();
        const t0 = last;
        let first = null;
        let complete = null;
        let after = 0;
        const lastText = (box) => {
          let n = box.lastChild;
          while (n && n.lastChild) n = n.lastChild;
          return n?.nodeValue ?? '';
        };
        const already = card.querySelector('.markdown-content')?.firstChild != null;
        const tick = () => {
          const now = performance.now();
          gaps.push(now - last);
          last = now;
          const box = card.querySelector('.markdown-content');
          if (first === null && box?.firstChild) first = now - t0;
          if (complete === null && box && lastText(box).includes('END-OF-NOTE')) complete = now - t0;
          if (complete !== null) after++;
          if (after > 10 || now - t0 > 60000) {
            done({ gaps, first, complete, already, elements: box?.getElementsByTagName('*').length ?? 0 });
          } else {
            requestAnimationFrame(tick);
          }
        };
        card.scrollIntoView({ block: 'start' });
        requestAnimationFrame(tick);
      }, id);
      // Then through the note at a steady pace.
      const { gaps: scroll } = await scrollFrames(browser, 80, 3000);
      results.push({ ...r, scrollMax: Math.max(...scroll), scrollOver50: scroll.filter((g) => g > 50).length });
    }
    if (process.env.GAPS) console.log(results.map((r) => `frame gaps: ${r.gaps.map((g) => g.toFixed(0)).join(' ')}`).join('\n'));
    const fmt = (xs) => xs.map((x) => (x == null ? '-' : x.toFixed(0))).join(' ');
    console.log(`== a ${kb} KB note (${note.length} characters), ${results[0].elements} elements, ${results[0].first < results[0].complete ? 'put in over frames' : 'put in at once'}${results[0].already ? ' (its card was rendered before it came into view!)' : ''}`);
    console.log(`longest frame gap while it came in (ms): ${fmt(results.map((r) => Math.max(...r.gaps)))} | median ${median(results.map((r) => Math.max(...r.gaps))).toFixed(0)} (goal: at most ${GOAL[kb] ?? '-'})`);
    console.log(`frames over 50 ms while it came in: ${results.map((r) => r.gaps.filter((g) => g > 50).length).join(' ')}`);
    console.log(`first part in the page (ms): ${fmt(results.map((r) => r.first))}; whole note in the page (ms): ${fmt(results.map((r) => r.complete))}`);
    console.log(`scrolling through it, 80 px a frame for 3 s: longest frame (ms) ${fmt(results.map((r) => r.scrollMax))}, frames over 50 ms ${results.map((r) => r.scrollOver50).join(' ')}`);
  }
} finally {
  await browser.deleteSession().catch(() => {});
  await driver.stop();
}
