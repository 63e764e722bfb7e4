// Measures the command bridge in the real window: from the back end's answer
// to the page holding the parsed reply, on replies of about 1, 3 and 10 MB
// (one country's notes through get_country_notes_with_topics, in a vault made
// through the headless driver; the notes hold non-ASCII text, quotes and line
// breaks, as real notes do). The page runs the interface's own `invoke`,
// compiled from its source; the test build reports on standard error when
// each answer was ready (VD_E2E_BRIDGE_TIMES), and the page times the whole
// call and, apart, JSON.parse of the same reply. The bridge's share is the
// call less the back end's time and the parse; the goal is at most 10 ms per
// MB plus the parse. Then where a reply inside the message and a reply in a
// memory file cost the same: calls one after another and sent at once, at
// reply sizes from half a kilobyte to 4 MB, on the test build made to send
// every reply one way (VD_E2E_INLINE_REPLY_LIMIT 0) and then the other; the
// shell's threshold belongs where the two cross. A benchmark, not a test: it prints
// figures and fails on nothing.
//   xvfb-run -a node measure-bridge.mjs [RUNS]
// (from tests/e2e with the environment of run.sh; VD_BUILD_DIR names the
// build; scripts/bench.sh runs it so).
import fs from 'node:fs';
import path from 'node:path';
import { OUT, callInvoke, invokeSource, makeVault, median, session, startDriver, waitForWizard } from './lib.mjs';

const RUNS = Number(process.argv[2] ?? 7);
// Set before the driver starts: it passes its environment to the program.
process.env.VD_E2E_BRIDGE_TIMES = '1';

// Note bodies of about 32 KB: prose with accented names, a few characters
// outside the Basic Multilingual Plane, Markdown, quotes and line breaks.
const WORDS = ('the coalition talks in Zürich and Kraków went on while São Paulo — “quietly” — '
  + 'weighed the **budget** vote; 日本 and Ελλάδα sent envoys 🌍 after the `census` "reform" of 2024\\n').split(' ');
function body(seed) {
  let s = '';
  for (let i = seed; s.length < 32000; i++) {
    s += WORDS[(i * 7) % WORDS.length] + (i % 23 === 0 ? '\n\n' : ' ');
  }
  return s;
}
const SIZES = [
  { mb: 1, slug: 'de' },
  { mb: 3, slug: 'fr' },
  { mb: 10, slug: 'it' },
];
const notes = [];
for (const { mb, slug } of SIZES) {
  const count = Math.round((mb * 1048576) / 33000);
  for (let i = 0; i < count; i++) notes.push({ country: slug, title: `Note ${i} of ${slug}`, content: body(i), tags: ['politics', 'budget'] });
}
const vault = await makeVault('measure-bridge', { notes });

// One note a country, of these sizes in KB, for the threshold.
const SMALL = [['de', 0.5], ['es', 2], ['it', 3.5], ['pl', 4], ['nl', 8], ['be', 16], ['at', 64], ['ch', 256], ['se', 1024], ['dk', 4096]];
// Calls a round: enough that the page's clock, which counts in whole
// milliseconds here, resolves a few microseconds a call.
const callsFor = (kb) => Math.min(2000, Math.max(40, Math.round(4096 / kb)));
const small = await makeVault('measure-bridge-threshold', {
  notes: SMALL.map(([country, kb]) => ({ country, title: `${kb} KB`, content: 'x'.repeat(Math.round(kb * 1024) - 200) })),
});

const log = path.join(OUT, 'webdriver.log');
const logSize = () => (fs.existsSync(log) ? fs.statSync(log).size : 0);
// The answers the program reported since `from`, large ones only (the page's
// own small requests may come between): [{bytes, ms}].
const answersSince = (from) =>
  [...fs.readFileSync(log, 'latin1').slice(from).matchAll(/^bridge: answered (\d+) bytes ([\d.]+) ms after/gm)]
    .map(([, bytes, ms]) => ({ bytes: Number(bytes), ms: Number(ms) }))
    .filter((a) => a.bytes > 100000);

// In the page: the call through `invoke`, then JSON.parse alone on the same
// reply's text, and TextDecoder alone on its bytes (best of three: these are
// floors; the decode is part of the bridge's share).
const timedScript = `${invokeSource}
const [name, args, runs, done] = arguments;
(async () => {
  const out = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const value = await invoke(name, args);
    const call = performance.now() - t0;
    const text = JSON.stringify(value);
    let parse = Infinity;
    let decode = Infinity;
    const bytes = new TextEncoder().encode(text);
    for (let j = 0; j < 3; j++) {
      const p0 = performance.now();
      JSON.parse(text);
      parse = Math.min(parse, performance.now() - p0);
      const d0 = performance.now();
      new TextDecoder().decode(bytes);
      decode = Math.min(decode, performance.now() - d0);
    }
    out.push({ call, parse, decode, items: value.length });
    // Let the page collect what the last run left behind.
    await new Promise((r) => setTimeout(r, 100));
  }
  return out;
})().then(done, (e) => done({ error: String(e) }));`;

// In the page: `rounds` times `calls` calls, one after another (the wait
// for one reply) or sent at once (the bridge keeps a few in flight, so this
// is the cost of a call at both ends); the time per call of each round.
const batchScript = `${invokeSource}
const [name, args, rounds, calls, atOnce, done] = arguments;
(async () => {
  const batch = async () => {
    if (atOnce) return Promise.all(Array.from({ length: calls }, () => invoke(name, args)));
    for (let i = 0; i < calls; i++) await invoke(name, args);
  };
  await batch();
  const out = [];
  for (let r = 0; r < rounds; r++) {
    const t0 = performance.now();
    await batch();
    out.push((performance.now() - t0) / calls);
  }
  return out;
})().then(done, (e) => done({ error: String(e) }));`;

// A program on the wizard, with the vault at `dir` open in its back end.
async function openInWindow(dir) {
  const driver = await startDriver();
  const browser = await session(driver);
  await waitForWizard(browser);
  const opened = await callInvoke(browser, 'open_vault', { path: dir });
  if (!('ok' in opened)) throw new Error(`open_vault: ${JSON.stringify(opened)}`);
  return { driver, browser };
}

// Every reply one way: inside the message (a limit above any reply) or in a
// memory file (limit 0). Answers the median time per call by note size,
// {alone, atOnce}.
async function perCall(limit) {
  process.env.VD_E2E_INLINE_REPLY_LIMIT = String(limit);
  const { driver, browser } = await openInWindow(small.path);
  try {
    const out = [];
    for (const [slug, kb] of SMALL) {
      const times = {};
      for (const atOnce of [false, true]) {
        const rounds = await browser.executeAsync(batchScript, 'get_country_notes', { slug }, 5, callsFor(kb), atOnce);
        if (rounds.error) throw new Error(rounds.error);
        times[atOnce ? 'atOnce' : 'alone'] = median(rounds);
      }
      out.push(times);
    }
    return out;
  } finally {
    await browser.deleteSession().catch(() => {});
    await driver.stop();
    delete process.env.VD_E2E_INLINE_REPLY_LIMIT;
  }
}

const { driver, browser } = await openInWindow(vault.path);
try {
  console.log(`bridge, from the back end's answer to the page holding the parsed reply (median of ${RUNS}):`);
  // The same measure on this machine while the reply was handed over as a
  // JavaScript string value, for comparison.
  console.log('  before (the reply as a string value): 21.4 ms per MB at 1.14 MB, 17.1 at 3.39 MB, 15.0 at 11.35 MB');
  for (const { slug } of SIZES) {
    // One call first, unmeasured: the page's code and the files are warm.
    await browser.executeAsync(timedScript, 'get_country_notes_with_topics', { slug }, 1);
    const from = logSize();
    const runs = await browser.executeAsync(timedScript, 'get_country_notes_with_topics', { slug }, RUNS);
    if (runs.error) throw new Error(runs.error);
    const answers = answersSince(from);
    if (answers.length !== runs.length) throw new Error(`${answers.length} answers reported for ${runs.length} calls`);
    const mb = answers[0].bytes / 1048576;
    const bridge = runs.map((r, i) => r.call - answers[i].ms - r.parse);
    const per = median(bridge) / mb;
    console.log(
      `  ${mb.toFixed(2)} MB (${runs[0].items} notes): bridge ${median(bridge).toFixed(1)} ms = ${per.toFixed(1)} ms per MB`
      + ` (goal 10; decoding ${median(runs.map((r) => r.decode)).toFixed(1)} ms of it), parse ${median(runs.map((r) => r.parse)).toFixed(1)} ms,`
      + ` back end ${median(answers.map((a) => a.ms)).toFixed(1)} ms,`
      + ` whole call ${median(runs.map((r) => r.call)).toFixed(1)} ms`,
    );
  }
} finally {
  await browser.deleteSession().catch(() => {});
  await driver.stop();
  fs.rmSync(vault.path, { recursive: true, force: true });
}

try {
  // Each way twice, in turn, so that a change in the machine's load weighs on both.
  const inline = [];
  const file = [];
  for (let i = 0; i < 2; i++) {
    inline.push(await perCall(1e12));
    file.push(await perCall(0));
  }
  console.log('inline or memory file: a call through invoke, one after another and sent at once'
    + ' (median of 5 rounds of 40 to 2,000 calls, best of two runs):');
  const us = (x) => (x * 1000).toFixed(0);
  const row = (a, b) => `inside the message ${us(a)} µs, memory file ${us(b)} µs (${b >= a ? '+' : ''}${us(b - a)})`;
  SMALL.forEach(([, kb], i) => {
    const best = (runs, key) => Math.min(runs[0][i][key], runs[1][i][key]);
    console.log(`  ${String(kb).padStart(6)} KB: one after another: ${row(best(inline, 'alone'), best(file, 'alone'))};`
      + ` at once: ${row(best(inline, 'atOnce'), best(file, 'atOnce'))}`);
  });
} finally {
  fs.rmSync(small.path, { recursive: true, force: true });
}
