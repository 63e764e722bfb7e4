// Measures how early a new web process may die without taking the program
// with it. WebKit's launcher waits for each new web process to send it its
// process id over a socket (the web process's fourth argument), and ends the
// whole program when that socket closes without one ("readPIDFromPeer:
// Unexpected short read from PID socket"). On each start of the test build
// the first web process is killed once it runs; the next one is watched from
// the moment it shows under its own name (its exec), and killed either right
// after it closed that socket, or at ATMS while the socket is still open.
// Prints when the socket closed and whether the program lived.
// A benchmark, not a test: it prints figures and fails on nothing.
//   xvfb-run -a node measure-early-death.mjs [STARTS] [ATMS]   (default: 10, 100)
// (VD_BUILD_DIR names the build; run from tests/e2e with the environment of run.sh.)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { APP_E2E, OUT, median, sleep } from './lib.mjs';

const STARTS = Number(process.argv[2] ?? 10);
const AT_MS = Number(process.argv[3] ?? 100);

const now = () => Number(process.hrtime.bigint()) / 1e6;
// The children of `pid`, from each of its threads (the launcher's thread
// starts them): quicker than a walk of /proc, so the watch misses little.
const children = (pid) => fs.readdirSync(`/proc/${pid}/task`).flatMap((t) => {
  try {
    return fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  } catch {
    return [];
  }
});
const read = (file) => {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};
const link = (file) => {
  try {
    return fs.readlinkSync(file);
  } catch {
    return null;
  }
};
const webProcesses = (pid) => children(pid).filter((c) => read(`/proc/${c}/comm`).startsWith('WebKitWebProc'));

// One start: `kill` is 'after-close' or 'while-open'. Answers {closedMs, killedMs, lived}.
async function start(kill) {
  const home = fs.mkdtempSync(path.join(OUT, 'early-death-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache`, XDG_CONFIG_HOME: `${home}/config` };
  const logFile = path.join(home, 'log');
  const app = spawn(APP_E2E, [], { stdio: ['ignore', fs.openSync(logFile, 'w'), fs.openSync(logFile, 'a')], env });
  let exited = false;
  const gone = new Promise((resolve) => app.once('exit', () => { exited = true; resolve(); }));
  try {
    let first;
    for (const end = Date.now() + 60000; !(first = webProcesses(app.pid)[0]); await sleep(20)) {
      if (Date.now() > end) throw new Error('no web process');
    }
    // Well past its start: this death is the ordinary kind.
    await sleep(4000);
    process.kill(first, 'SIGKILL');
    let next;
    let seen;
    // Watched without a pause: the program loads the start page again at once.
    for (const end = Date.now() + 60000; !next;) {
      if (Date.now() > end) throw new Error('no second web process');
      next = webProcesses(app.pid).find((p) => p !== first);
      seen = now();
    }
    let argv = [];
    while ((argv = read(`/proc/${next}/cmdline`).split('\0')).length < 4) {}
    const socket = `/proc/${next}/fd/${argv[3]}`;
    const held = link(socket);
    let closedMs = null;
    let killedMs = null;
    for (const end = seen + 10000; now() < end;) {
      const open = link(socket) === held;
      const age = now() - seen;
      if (!open) closedMs = age;
      if ((kill === 'after-close' && !open) || (kill === 'while-open' && open && age >= AT_MS)) {
        process.kill(next, 'SIGKILL');
        killedMs = now() - seen;
        break;
      }
      if (!open) break;
    }
    // The launcher's verdict comes from the main loop within moments.
    await Promise.race([gone, sleep(3000)]);
    const lived = !exited && !/readPIDFromPeer/.test(read(logFile));
    return { closedMs, killedMs, lived };
  } finally {
    if (!exited) app.kill('SIGKILL');
    await gone;
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const rows = { 'after-close': [], 'while-open': [] };
for (let i = 0; i < STARTS; i++) {
  for (const kill of Object.keys(rows)) rows[kill].push(await start(kill));
}
const ms = (x) => (x === null ? '-' : x.toFixed(0));
for (const [kill, results] of Object.entries(rows)) {
  // A process that sent its id before ATMS was not killed at all.
  const killed = results.filter((r) => r.killedMs !== null);
  const lived = killed.filter((r) => r.lived).length;
  console.log(`killed ${kill === 'after-close' ? 'right after it sent its id' : `at ${AT_MS} ms, before it sent its id`}: `
    + `the program lived ${lived} of ${killed.length} times (killed at ${killed.map((r) => ms(r.killedMs)).join(', ')} ms)`
    + `${killed.length < results.length ? `; ${results.length - killed.length} sent it before` : ''}`);
}
const closed = rows['after-close'].map((r) => r.closedMs).filter((x) => x !== null);
if (closed.length > 0) {
  console.log(`the id was sent ${ms(median(closed))} ms after exec at the median, ${ms(Math.min(...closed))}-${ms(Math.max(...closed))} ms (${closed.map(ms).join(', ')})`);
}
