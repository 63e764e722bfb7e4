// Helpers of the end-to-end tests: the WebKitWebDriver process, sessions on
// the test build of the program, and the page's own bridge module.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { remote } from 'webdriverio';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const BUILD = path.resolve(process.env.VD_BUILD_DIR ?? path.join(ROOT, 'build'));
export const APP = path.join(BUILD, 'verdalis');
export const APP_E2E = path.join(BUILD, 'verdalis-e2e');
export const XCLOSE = path.join(BUILD, 'vd-xclose');
export const OUT = path.join(BUILD, 'e2e');
export const ORIGIN = 'verdalis://localhost';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
export async function startDriver() {
  fs.mkdirSync(OUT, { recursive: true });
  const port = await freePort();
  const log = fs.openSync(path.join(OUT, 'webdriver.log'), 'a');
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', log, log] });
  // Never leave the driver behind, whatever ends this process.
  const killDriver = () => { if (proc.exitCode === null) proc.kill('SIGTERM'); };
  process.once('exit', killDriver);
  for (const sig of ['SIGINT', 'SIGTERM']) process.once(sig, () => { killDriver(); process.exit(1); });
  await waitForPort(port, Date.now() + 10000);
  return {
    port,
    // The processes the driver started (the program under test).
    children: () =>
      fs.readdirSync('/proc')
        .filter((d) => /^\d+$/.test(d))
        .filter((d) => {
          try {
            const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
            return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === proc.pid;
          } catch {
            return false;
          }
        })
        .map(Number),
    stop: () => new Promise((resolve) => {
      if (proc.exitCode !== null) return resolve();
      proc.once('exit', resolve);
      proc.kill('SIGTERM');
    }),
  };
}

export function session(driver, binary = APP_E2E, timeout = 120000) {
  return remote({
    hostname: '127.0.0.1',
    port: driver.port,
    logLevel: 'silent',
    connectionRetryCount: 0,
    connectionRetryTimeout: timeout,
    capabilities: {
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': { binary, args: [] },
    },
  });
}

// The page's bridge module, compiled from its source and run inside the page
// by `callInvoke`, so the tests exercise the very code the interface uses.
// The page's content security policy forbids eval, so the module travels as
// the text of the script that WebDriver runs, not through new Function.
const ts = (await import(path.join(ROOT, 'ui', 'node_modules', 'typescript', 'lib', 'typescript.js'))).default;
const invokeSource = ts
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
export async function xdotool(...args) {
  return (await execFileAsync('xdotool', args, { timeout: 15000 })).stdout.trim();
}
