// Helpers of the end-to-end tests: the WebKitWebDriver process, sessions on
// the test build of the program, and the page's own bridge module.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { remote } from 'webdriverio';
import { encodePng } from '../../tools/images/png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const BUILD = path.resolve(process.env.VD_BUILD_DIR ?? path.join(ROOT, 'build'));
export const APP = path.join(BUILD, 'verdalis');
export const APP_E2E = path.join(BUILD, 'verdalis-e2e');
export const XCLOSE = path.join(BUILD, 'vd-xclose');
export const OUT = path.join(BUILD, 'e2e');
export const ORIGIN = 'verdalis://localhost';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The one limit for waiting on a state, in ms: far above the app's own longest
// delay (Recent Activity waits up to 3 s for the map to be drawn) plus what a
// machine busy with other work adds (a wait of 20 s has been seen with every
// core taken). The sessions take it as their default.
export const WAIT = 60000;

// How long a check that something does not happen watches it, in ms, where the
// app gives no sign of having finished its step: well past any of its own
// timers.
export const QUIET = 2000;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, deadline) {
  while (Date.now() < deadline) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.once('error', () => resolve(false));
    });
    if (ok) return;
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not listen on port ${port}`);
}

// One WebKitWebDriver for the whole file; its log (and the program's
// standard error, which it passes on) goes to build/e2e/webdriver.log.
// The processes whose parent is `pid`.
export const childrenOf = (pid) =>
  fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number).filter((d) => {
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch {
      return false;
    }
  });
const comm = (pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();

// The web process of the program (or MiniBrowser) that the driver started.
export function webProcess(driver) {
  for (const app of driver.children()) {
    const web = childrenOf(app).find((c) => comm(c).startsWith('WebKitWebProc'));
    if (web) return web;
  }
  throw new Error('no web process found');
}

// The names of a process's threads, as the kernel shows them.
export const threadNames = (pid) => fs.readdirSync(`/proc/${pid}/task`).map((t) => comm(`${pid}/task/${t}`));

// A child process: whether it still runs; asking it to end, and waiting until it has.
const running = (proc) => proc.exitCode === null && proc.signalCode === null;
const askToEnd = (proc) => { if (running(proc)) proc.kill('SIGTERM'); };
const ended = (proc) => new Promise((resolve) => {
  if (!running(proc)) return resolve();
  proc.once('exit', resolve);
  proc.kill('SIGTERM');
});

// With `openFiles`, the driver and the program it starts run with both the
// soft and the hard open-files limit at that number, so that the program
// cannot raise its own.
export async function startDriver({ openFiles } = {}) {
  fs.mkdirSync(OUT, { recursive: true });
  const port = await freePort();
  const log = fs.openSync(path.join(OUT, 'webdriver.log'), 'a');
  const command = ['WebKitWebDriver', `--port=${port}`, '--host=127.0.0.1'];
  if (openFiles) command.unshift('sh', '-c', `ulimit -n ${Number(openFiles)} && exec "$@"`, 'sh');
  const proc = spawn(command[0], command.slice(1), {
    stdio: ['ignore', log, log],
    env: { ...process.env, ...freshHome() },
  });
  // Never leave the driver behind, whatever ends this process.
  process.once('exit', () => askToEnd(proc));
  for (const sig of ['SIGINT', 'SIGTERM']) process.once(sig, () => { askToEnd(proc); process.exit(1); });
  await waitForPort(port, Date.now() + WAIT);
  return {
    port,
    // The processes the driver started (the program under test).
    children: () => childrenOf(proc.pid),
    stop: () => ended(proc),
  };
}

// The test build started by the test itself, with WebKitWebDriver attached
// to it (--target, through WebKit's inspector server) rather than starting
// it: WebKitWebDriver drops its session when the page's web process dies,
// and a session it starts itself starts a new program, so this is how a test
// follows one program across such deaths. `session(attached)` opens a
// session on it (again after each death); its standard error goes to
// `attached-*.log` in build/e2e; `alive()` tells whether it still runs; `stop()` ends both.
let attachedSerial = 0;
export async function startAttached(binary = APP_E2E) {
  fs.mkdirSync(OUT, { recursive: true });
  const logFile = path.join(OUT, `attached-${process.pid}-${++attachedSerial}.log`);
  const log = fs.openSync(logFile, 'w');
  const inspector = await freePort();
  const app = spawn(binary, [], {
    stdio: ['ignore', log, log],
    env: { ...process.env, ...freshHome(), WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
  });
  process.once('exit', () => askToEnd(app));
  await waitForPort(inspector, Date.now() + WAIT);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', `--target=127.0.0.1:${inspector}`], {
    stdio: ['ignore', log, log],
  });
  process.once('exit', () => askToEnd(driver));
  await waitForPort(port, Date.now() + WAIT);
  return {
    port,
    pid: app.pid,
    children: () => [app.pid],
    log: () => fs.readFileSync(logFile, 'utf8'),
    alive: () => running(app),
    stop: async () => { await ended(driver); await ended(app); },
  };
}

// A home of its own for each test file: the program's local storage, GTK's
// state and the documents folder start empty and never touch the user's.
fs.mkdirSync(OUT, { recursive: true });
export const HOME = fs.mkdtempSync(path.join(OUT, `home-${path.basename(process.argv[1] ?? 'e2e', '.test.mjs')}-`));
function freshHome() {
  const env = {
    HOME,
    XDG_DATA_HOME: path.join(HOME, 'data'),
    XDG_CACHE_HOME: path.join(HOME, 'cache'),
    XDG_CONFIG_HOME: path.join(HOME, 'config'),
  };
  for (const d of Object.values(env)) fs.mkdirSync(d, { recursive: true });
  fs.mkdirSync(path.join(HOME, 'Documents'), { recursive: true });
  return env;
}

// A session on the program, once the first page it loads as it starts has
// loaded: on a busy machine a navigation sent while that load still ran has
// returned before its own page replaced the document, which then vanished
// under the next command ("Callback was not called before the unload event").
export async function session(driver, binary = APP_E2E, timeout = 120000) {
  const browser = await remote({
    hostname: '127.0.0.1',
    port: driver.port,
    logLevel: 'silent',
    connectionRetryCount: 0,
    connectionRetryTimeout: timeout,
    // Every wait of the page's elements and waitUntil without a limit of its own.
    waitforTimeout: WAIT,
    capabilities: {
      'wdio:enforceWebDriverClassic': true,
      // Scripts that wait in the page (callInvoke, settled) get the same limit.
      timeouts: { script: WAIT },
      'webkitgtk:browserOptions': { binary, args: [] },
    },
  });
  const loaded = () => browser.execute((origin) => location.href.startsWith(origin) && document.readyState === 'complete', ORIGIN);
  await browser.waitUntil(() => acrossNavigation(loaded), {
    timeout: WAIT,
    timeoutMsg: 'the first page did not load',
  });
  return browser;
}

// The page's bridge module, compiled from its source and run inside the page
// by `callInvoke`, so the tests exercise the very code the interface uses.
// The page's content security policy forbids eval, so the module travels as
// the text of the script that WebDriver runs, not through new Function.
const ts = (await import(path.join(ROOT, 'ui', 'node_modules', 'typescript', 'lib', 'typescript.js'))).default;
export const invokeSource = ts
  .transpileModule(fs.readFileSync(path.join(ROOT, 'ui', 'src', 'lib', 'api', 'invoke.ts'), 'utf8'), {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  })
  .outputText.replace(/^export /gm, '');
const invokeScript = `${invokeSource}
const [name, args, done] = arguments;
invoke(name, args).then(
  (value) => done({ ok: value, json: JSON.stringify(value) }),
  (reason) => done({ rejected: reason instanceof Error ? \`Error: \${reason.message}\` : reason, type: typeof reason }),
);`;

// Runs invoke(name, args) in the page: {ok: value, json: the value written
// back as JSON in the page, key order included} or {rejected: reason, type:
// typeof reason}.
export async function callInvoke(browser, name, args) {
  return browser.executeAsync(invokeScript, name, args);
}

// The test build writes each address that the page asks the shell to open in
// the browser (plugin:opener|open_url) to the file named by
// VD_E2E_OPENED_URLS, one a line, instead of starting a browser. Set here, it
// reaches the program through WebKitWebDriver. `openedUrls()` gives the
// addresses recorded so far in this test file, oldest first.
export const OPENED_URLS_FILE = path.join(OUT, `opened-urls-${process.pid}.txt`);
process.env.VD_E2E_OPENED_URLS = OPENED_URLS_FILE;
export function openedUrls() {
  try {
    return fs.readFileSync(OPENED_URLS_FILE, 'utf8').split('\n').filter(Boolean);
  } catch (e) {
    if (e.code === 'ENOENT') return [];
    throw e;
  }
}

// xdotool, without blocking the event loop (a pending WebDriver call must
// still be sent while it runs).
const execFileAsync = promisify(execFile);
// A window that closes while xdotool walks the window tree (another test's
// program ending) makes it fail with BadWindow; the walk is then tried again.
export async function xdotool(...args) {
  for (let attempt = 1; ; attempt++) {
    try {
      return (await execFileAsync('xdotool', args, { timeout: WAIT })).stdout.trim();
    } catch (e) {
      if (attempt >= 5 || !/BadWindow/.test(String(e.stderr ?? e.message))) throw e;
      await sleep(200);
    }
  }
}

// ---- Fixture vaults, made through the headless driver ----

export const DRIVER = path.join(BUILD, 'verdalis-driver');
export const VAULTS = path.join(OUT, 'vaults');

// Runs requests ({cmd, args}) through build/verdalis-driver, one process, in
// order; answers the reply of each ({ok} or {err}); console lines are skipped.
export async function driverRun(requests) {
  const input = requests.map((r) => JSON.stringify(r)).join('\n') + '\n';
  const proc = spawn(DRIVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  // Decoded as one stream: a character whose bytes two chunks split stays whole.
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (d) => (out += d));
  const done = new Promise((resolve, reject) => {
    proc.once('error', reject);
    proc.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`verdalis-driver exited with ${code}`))));
  });
  proc.stdin.end(input);
  await done;
  return out.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
}

let vaultSerial = 0;
// Creates a vault in a fresh folder under build/e2e/vaults and fills it:
//   notes:  [{country, title, content?, tags?}]          (add_note)
//   topics: [{title, summary?, color?, countries, notes?: [{title, content?, tags?, targets}]}]
// Answers {path, notes: [Note], topics: [Topic], topicNotes: [Note]}.
export async function makeVault(name, { notes = [], topics = [] } = {}) {
  const dir = path.join(VAULTS, `${String(++vaultSerial).padStart(2, '0')}-${name}`);
  fs.rmSync(dir, { recursive: true, force: true });
  const base = [
    { cmd: 'create_minimal_vault', args: { destination: dir, vaultName: name } },
    { cmd: 'open_vault', args: { path: dir } },
  ];
  const noteReqs = notes.map((n) => ({
    cmd: 'add_note',
    args: { countrySlug: n.country, title: n.title, content: n.content ?? '', tags: n.tags ?? [] },
  }));
  const topicReqs = topics.map((t) => ({
    cmd: 'create_topic',
    args: { title: t.title, summary: t.summary ?? null, color: t.color ?? null, countrySlugs: t.countries ?? [] },
  }));
  const replies = await driverRun([...base, ...noteReqs, ...topicReqs]);
  const failed = replies.find((r) => !('ok' in r));
  if (failed) throw new Error(`makeVault ${name}: ${JSON.stringify(failed)}`);
  const made = { path: dir, notes: replies.slice(2, 2 + notes.length).map((r) => r.ok), topics: replies.slice(2 + notes.length).map((r) => r.ok), topicNotes: [] };
  const topicNoteReqs = [];
  topics.forEach((t, i) => {
    for (const n of t.notes ?? []) {
      topicNoteReqs.push({
        cmd: 'add_topic_note',
        args: { topicId: made.topics[i].id, title: n.title, content: n.content ?? '', tags: n.tags ?? [], countryTargets: n.targets ?? [] },
      });
    }
  });
  if (topicNoteReqs.length > 0) {
    const more = await driverRun([{ cmd: 'open_vault', args: { path: dir } }, ...topicNoteReqs]);
    const bad = more.find((r) => !('ok' in r));
    if (bad) throw new Error(`makeVault ${name}: ${JSON.stringify(bad)}`);
    made.topicNotes = more.slice(1).map((r) => r.ok);
  }
  return made;
}

// Runs more requests on an existing vault (opened first).
export async function onVault(dir, requests) {
  const replies = await driverRun([{ cmd: 'open_vault', args: { path: dir } }, ...requests]);
  return replies.slice(1);
}

// ---- Opening a vault in the window ----

// Runs `step`, a command to the page, again while it fails because a
// navigation replaced the page's document under it ("unload", "no such
// frame"): the new document is then asked instead.
export async function acrossNavigation(step) {
  const deadline = Date.now() + WAIT;
  for (;;) {
    try {
      return await step();
    } catch (e) {
      if (!/unload|no such frame/i.test(String(e?.message)) || Date.now() > deadline) throw e;
      await sleep(50);
    }
  }
}

// Waits until the page has painted what it holds (two animation frames).
// Scrolls the window by `dy` each frame for `ms` (0: a still page) and
// gives every frame's time after the first, and where it stopped.
export const scrollFrames = (browser, dy, ms) =>
  browser.executeAsync(
    (dy, ms, done) => {
      const gaps = [];
      let last = performance.now();
      const start = last;
      const step = () => {
        const now = performance.now();
        gaps.push(now - last);
        last = now;
        if (dy) window.scrollBy(0, dy);
        if (now - start < ms) requestAnimationFrame(step);
        else done({ gaps: gaps.slice(1), y: window.scrollY });
      };
      requestAnimationFrame(step);
    },
    dy,
    ms,
  );

export async function painted(browser) {
  await acrossNavigation(() => browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

// Waits until the colour transitions that a theme switch starts have ended
// (at most 10 s, far past the longest of 0.2 s even on a busy machine; endless
// animations such as a pulse are not awaited), then until the page is painted.
export async function settled(browser) {
  await browser.executeAsync((done) => {
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    Promise.race([Promise.allSettled(ending.map((a) => a.finished)), new Promise((r) => setTimeout(r, 10000))]).then(() => done());
  });
  await painted(browser);
}

// Waits until the page has run every timer of at most `ms` that it had set
// (a page's timers fire in the order in which they fall due) and painted what
// followed: the sign that a step which the app delays by at most `ms` has
// been taken, or was never started.
export async function afterPageTimers(browser, ms = 0) {
  await browser.executeAsync((ms, done) => setTimeout(done, ms), ms);
  await painted(browser);
}

// Waits until the back end has answered every command that the page sent so
// far (it runs them one at a time, in order, so the answer to a harmless one
// comes after theirs), then until the page has painted.
export async function backEndCaughtUp(browser) {
  const reply = await callInvoke(browser, 'get_country_metadata', { slug: 'de' });
  if (!reply.ok) throw new Error(`the back end did not answer: ${JSON.stringify(reply)}`);
  await painted(browser);
}

// For a thing that must not happen where the app gives no sign that it has
// not: checks `check` throughout `ms` and fails with `what` as soon as it
// answers false.
export async function holds(check, what, ms = QUIET) {
  const end = Date.now() + ms;
  for (;;) {
    if (!(await check())) throw new Error(what);
    if (Date.now() >= end) return;
    await sleep(100);
  }
}

// Opens `dir` through the wizard's recent list, as a returning user would:
// the list is written to local storage, the page reloads on `/` (which resets
// the page's stores), and the row is clicked. Waits until the wizard is gone.
export async function openVaultViaRecent(browser, dir) {
  await browser.url(`${ORIGIN}/`);
  await waitForWizard(browser);
  await browser.execute((p) => localStorage.setItem('verdalis_recent_vaults', JSON.stringify([p])), dir);
  await browser.url(`${ORIGIN}/`);
  await waitForWizard(browser);
  const row = await browser.$('button.recent-vault');
  await row.waitForClickable({ timeout: WAIT });
  await row.click();
  await browser.waitUntil(async () => !(await browser.$('button.recent-vault').isExisting()), {
    timeout: WAIT,
    timeoutMsg: `the vault ${dir} did not open`,
  });
}

// Answers the native folder picker titled `title` (opened by the page) with
// `folder`, typed into its location field; null cancels it.
export async function answerFolderPicker(title, folder) {
  const win = (await xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0];
  await xdotool('windowfocus', '--sync', win);
  await sleep(200);
  if (folder === null) {
    await xdotool('key', 'Escape');
    return;
  }
  await xdotool('key', '--clearmodifiers', 'alt+Home');
  await sleep(300);
  await xdotool('key', '--clearmodifiers', 'ctrl+l');
  await xdotool('type', '--delay', '2', folder);
  await sleep(300);
  // The location field completes a folder name inline (selected text after
  // the caret); Delete drops that suggestion so Return chooses what was typed.
  await xdotool('key', 'Delete');
  await sleep(100);
  await xdotool('key', 'Return');
}

// ---- Files and the clipboard ----

// A valid PNG of w x h pixels in one colour, for uploads and pastes.
export function makePng(w = 4, h = 4, [r, g, b] = [220, 38, 38]) {
  const px = Buffer.alloc(w * h * 4);
  for (let i = 0; i < w * h; i++) px.set([r, g, b, 255], i * 4);
  return encodePng(w, h, 6, px);
}
export const PNG_BYTES = makePng();

export function writeTempFile(name, bytes) {
  const dir = fs.mkdtempSync(path.join(OUT, 'files-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Chooses `file` in the (hidden) file input matched by `selector`, as the
// file chooser would: WebDriver sets the file on the input.
export async function chooseFile(browser, selector, file) {
  const input = await browser.$(selector);
  await input.waitForExist({ timeout: WAIT });
  await browser.execute((el) => {
    el.dataset.e2eHidden = el.className;
    el.className = '';
    el.style.display = 'block';
  }, input);
  await input.setValue(file);
  await browser.execute((el) => {
    el.className = el.dataset.e2eHidden ?? '';
    el.style.display = '';
  }, input);
}

// Puts a PNG on the X clipboard (xclip) and presses Ctrl+V in the window, so
// the page receives a real paste event with an image item.
export async function pasteImage(bytes = PNG_BYTES) {
  const file = writeTempFile('clip.png', bytes);
  const clip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', file], { stdio: 'ignore', detached: true });
  clip.unref();
  // Ctrl+V only once xclip holds the clipboard and offers the image.
  const deadline = Date.now() + WAIT;
  for (;;) {
    const targets = await execFileAsync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { timeout: WAIT })
      .then((r) => r.stdout, () => '');
    if (targets.split('\n').includes('image/png')) break;
    if (Date.now() > deadline) throw new Error('xclip did not take the clipboard');
    await sleep(100);
  }
  await xdotool('key', '--clearmodifiers', 'ctrl+v');
  await sleep(300);
}

// ---- Screenshots ----

// Saves build/e2e/<name>-light.png and <name>-dark.png of the page as it
// stands, switching only the root element's class between the two.
export async function screenshots(browser, name) {
  const wasDark = await browser.execute(() => document.documentElement.classList.contains('dark'));
  // Through the page's own toggle where it shows one, so that the toggle's
  // icon follows the theme too; elsewhere the root class alone.
  const setDark = (dark) =>
    browser.execute((dark) => {
      const root = document.documentElement;
      if (root.classList.contains('dark') === dark) return;
      const toggle = document.querySelector('button[aria-label="Toggle dark mode"]');
      if (toggle) toggle.click();
      else root.classList.toggle('dark', dark);
    }, dark);
  for (const theme of ['light', 'dark']) {
    await setDark(theme === 'dark');
    await settled(browser);
    await browser.saveScreenshot(path.join(OUT, `${name}-${theme}.png`));
  }
  await setDark(wasDark);
  await painted(browser);
}

// The path of the page's current route, without the origin.
export async function route(browser) {
  return new URL(await browser.getUrl()).pathname;
}

// Moves the router to `to` the way a link in the page does, so the page's
// stores (the open vault) survive; loading the address anew would reset them.
export async function go(browser, to) {
  await browser.execute((p) => {
    const a = document.createElement('a');
    a.href = p;
    document.body.appendChild(a);
    a.click();
    a.remove();
  }, to);
  await browser.waitUntil(async () => (await route(browser)) === to, { timeout: WAIT, timeoutMsg: `did not reach ${to}` });
}

// Today's date in UTC as YYYY-MM-DD, the form a note's date takes.
export const todayUtc = () => new Date().toISOString().slice(0, 10);

// Waits until the page asks a confirmation (window.confirm), answers it
// (accepts it when `accept`, else dismisses it) and gives back its text.
export async function dismissAlert(browser, accept) {
  let text = null;
  await browser.waitUntil(async () => {
    text = await browser.getAlertText().catch(() => null);
    return text !== null;
  }, { timeout: WAIT, timeoutMsg: 'no confirmation was asked' });
  if (accept) await browser.acceptAlert();
  else await browser.dismissAlert();
  return text;
}

// Waits for the vault wizard's first screen.
export async function waitForWizard(browser, timeout = WAIT) {
  await acrossNavigation(() => browser.$('h1=Welcome to Verdalis').waitForExist({ timeout }));
}

// ---- Measuring ----

// The middle value of `xs` (the upper one of an even count).
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Timings in ms as one line: median, min, max and every value, rounded.
export const summary = (xs) => {
  const ms = (x) => x.toFixed(0);
  return `median ${ms(median(xs))} ms, min ${ms(Math.min(...xs))} ms, max ${ms(Math.max(...xs))} ms (${xs.map(ms).join(', ')})`;
};

// ---- Long notes ----

// A note of `size` characters of dense ordinary Markdown: a link, bold,
// italic and inline code in every sentence of about 120 characters, four
// sentences a paragraph, a heading now and then; it ends with `last`.
export function denseNote(size, last = 'END-OF-NOTE') {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const s =
      (i % 40 === 0 ? `## Part ${i / 40}\n` : '') +
      `Delegates of region ${i} met for **long talks** on the _border deal_; see [report ${i}](https://example.com/r/${i}) and \`item-${i}\` now.` +
      (i % 4 === 3 ? '\n\n' : ' ');
    parts.push(s);
    length += s.length;
  }
  const text = parts.join('');
  return `${text.slice(0, Math.max(0, size - last.length - 1))} ${last}`;
}

// ---- First after start-up ----

// Runs `measure(browser)` once on each of `starts` fresh starts of the
// program (a session each), once the vault `dir` is open; answers what each
// gave. The starts share this file's home, as a user's starts share theirs.
export async function eachFreshStart(driver, starts, dir, measure) {
  const out = [];
  for (let i = 0; i < starts; i++) {
    const browser = await session(driver);
    try {
      await waitForWizard(browser);
      await openVaultViaRecent(browser, dir);
      out.push(await measure(browser));
    } finally {
      await browser.deleteSession().catch(() => {});
    }
  }
  return out;
}

// Prints, per start, its first figure beside the median of the same again
// ({first: {ms, replied}, warm: [{ms}]}) and their ratio, then the medians
// and ranges over the starts after the first one.
export function printFirstAfterStart(starts, replied) {
  const warm = (s) => median(s.warm.map((r) => r.ms));
  console.log(`| start | first | ${replied} | the same again, warm (median) | first / warm |`);
  console.log('|---|---|---|---|---|');
  starts.forEach((s, i) => {
    console.log(
      `| ${i + 1}${i === 0 ? ' (empty home)' : ''} | ${s.first.ms.toFixed(0)} | ${s.first.replied?.toFixed(0) ?? '-'} | ${warm(s).toFixed(0)} | ${(s.first.ms / warm(s)).toFixed(1)}x |`,
    );
  });
  const later = starts.slice(1);
  if (later.length === 0) return;
  const ratios = later.map((s) => s.first.ms / warm(s));
  console.log(`later starts, first: ${summary(later.map((s) => s.first.ms))}`);
  console.log(`later starts, warm: ${summary(later.map(warm))}`);
  console.log(`later starts, first / warm: median ${median(ratios).toFixed(1)}x, ${Math.min(...ratios).toFixed(1)}-${Math.max(...ratios).toFixed(1)}x`);
}
