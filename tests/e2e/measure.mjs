// Measures the shell's goals under Xvfb (run it through measure.sh):
//   - process start to the vault wizard painted (its heading "Welcome to
//     Verdalis" in the page and two frames drawn), and to the page's first
//     bridge request on the way; the test build reports both on standard
//     error; median of several starts;
//   - the bridge round trip of a small command, from the page;
//   - the size of the embedded file table.
// It reports; it asserts nothing.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { APP_E2E, BUILD, callInvoke, session, startDriver, summary } from './lib.mjs';

const STARTS = Number(process.argv[2] ?? 9);
const MARK = 'Welcome to Verdalis';

function oneStart() {
  return new Promise((resolve, reject) => {
    const proc = spawn(APP_E2E, [], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, VD_E2E_STARTUP_MARK: MARK },
    });
    let err = '';
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`"${MARK}" not painted within 20 s`)); }, 20000);
    proc.stderr.on('data', (d) => {
      err += d;
      const request = /first bridge request (\d+) ms/.exec(err);
      const painted = /mark painted (\d+) ms/.exec(err);
      if (painted) {
        clearTimeout(timer);
        proc.once('exit', () => resolve({ request: request ? Number(request[1]) : NaN, painted: Number(painted[1]) }));
        proc.kill('SIGTERM');
      }
    });
  });
}

const starts = [];
for (let i = 0; i < STARTS; i++) starts.push(await oneStart());
console.log(`start to the wizard painted: ${summary(starts.map((s) => s.painted))}`);
console.log(`start to first bridge request: ${summary(starts.map((s) => s.request))}`);

const driver = await startDriver();
const browser = await session(driver);
await browser.$('h1=Welcome to Verdalis').waitForExist({ timeout: 15000 });
await callInvoke(browser, 'get_country_metadata', { slug: 'de' });
const trips = await browser.executeAsync((done) => {
  const bridge = window.verdalisBridge;
  const decoder = new TextDecoder();
  const message = JSON.stringify({ cmd: 'get_country_metadata', args: { slug: 'de' } });
  (async () => {
    for (let i = 0; i < 50; i++) JSON.parse(decoder.decode(await bridge.postMessage(message)));
    // The page's clock is coarse: time a batch and divide.
    const n = 2000;
    const t = performance.now();
    for (let i = 0; i < n; i++) JSON.parse(decoder.decode(await bridge.postMessage(message)));
    return { mean: (performance.now() - t) / n };
  })().then(done, (e) => done(String(e)));
});
console.log(`bridge round trip (get_country_metadata, 2000 in a row): ${trips.mean.toFixed(3)} ms each`);
await browser.deleteSession();
await driver.stop();

const blob = fs.statSync(path.join(BUILD, 'embedded_files.bin')).size;
const rows = [...fs.readFileSync(path.join(BUILD, 'embedded_files.cpp'), 'utf8').matchAll(/\{"(\/[^"]*)", (\d+), (\d+), (\d+)\}/g)]
  .map(([, key, , packed, size]) => ({ key, packed: Number(packed), size: Number(size) }));
const sum = (rs, k) => rs.reduce((a, r) => a + r[k], 0);
const flags = rows.filter((r) => r.key.startsWith('/flags/'));
console.log(`embedded table: ${rows.length} files, ${blob} bytes compressed from ${sum(rows, 'size')}; flags ${sum(flags, 'packed')} of them (from ${sum(flags, 'size')})`);
