// Measures the memory of the interface's web process (the WebKitWebProcess
// child of the program, RSS and PSS from /proc) beside a trivial WebKitGTK
// page (MiniBrowser showing one paragraph): at the wizard, on the dashboard
// of an empty vault, and on a generated vault of 10,000 notes before and
// after 100 searches typed into the search window. Each figure comes with
// the PSS split by what is mapped: anonymous memory (the script heap, the
// allocators, decoded images and the painted tiles), shared memory (buffers
// shared with the UI process), fonts, libraries and other files.
// A figure of one start varies by 10 MB and more from the next (when the
// script heap's collector ran), so compare runs rather than single rows.
// A benchmark, not a test: it prints figures and fails on nothing.
//   xvfb-run -a node measure-memory.mjs [NOTES]      (default: 10000)
// (VD_BUILD_DIR names the build; run from tests/e2e with the environment of run.sh.)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { remote } from 'webdriverio';
import { BUILD, VAULTS, WAIT, makeVault, openVaultViaRecent, painted, session, sleep, startDriver, waitForWizard, webProcess } from './lib.mjs';

const NOTES = Number(process.argv[2] ?? 10000);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Time for the page's timers and the script heap's collector to settle.
const SETTLE_MS = 4000;

function kind(name) {
  if (name === '' || name === '[heap]' || name.startsWith('[anon')) return 'anonymous';
  if (name.startsWith('/memfd:') || name.startsWith('/dev/shm') || name.startsWith('/SYSV')) return 'shared';
  if (/\/fonts\/|\.(ttf|otf|ttc|pfb)$|fontconfig/i.test(name)) return 'fonts';
  if (/\.so(\.|$)/.test(name)) return 'libraries';
  if (name.startsWith('/dev/dri')) return 'gpu';
  if (name.startsWith('[')) return 'other';
  return 'files';
}
const KINDS = ['anonymous', 'shared', 'fonts', 'libraries', 'gpu', 'files', 'other'];

// RSS and PSS in MB, and the PSS by kind of mapping.
function memory(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0) / 1024;
  const byKind = Object.fromEntries(KINDS.map((k) => [k, 0]));
  let name = '';
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) name = head[1];
    else if (line.startsWith('Pss:')) byKind[kind(name)] += field(line, 'Pss');
  }
  return { rss: field(rollup, 'Rss'), pss: field(rollup, 'Pss'), byKind };
}

const rows = [];
function report(label, m) {
  rows.push({ label, ...m });
  const parts = KINDS.filter((k) => m.byKind[k] >= 0.5).map((k) => `${k} ${m.byKind[k].toFixed(0)}`).join(', ');
  console.log(`${label.padEnd(44)} RSS ${m.rss.toFixed(0).padStart(4)} MB, PSS ${m.pss.toFixed(0).padStart(4)} MB (PSS: ${parts})`);
}

const driver = await startDriver();

// A trivial page in WebKitGTK's own browser.
{
  const browser = await remote({
    hostname: '127.0.0.1',
    port: driver.port,
    logLevel: 'silent',
    connectionRetryCount: 0,
    connectionRetryTimeout: 30000,
    capabilities: { 'wdio:enforceWebDriverClassic': true, 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } },
  });
  await browser.url('data:text/html,<!doctype html><title>t</title><p>A trivial page.</p>');
  await sleep(SETTLE_MS);
  report('a trivial page (MiniBrowser)', memory(webProcess(driver)));
  await browser.deleteSession().catch(() => {});
}

// The wizard, then the dashboard of an empty vault, in one program.
{
  const browser = await session(driver);
  await waitForWizard(browser);
  await painted(browser);
  await sleep(SETTLE_MS);
  report('the wizard', memory(webProcess(driver)));
  const empty = await makeVault('memory-empty');
  await openVaultViaRecent(browser, empty.path);
  await browser.$('.map-legend').waitForExist({ timeout: WAIT });
  await painted(browser);
  await sleep(SETTLE_MS);
  report('the dashboard of an empty vault', memory(webProcess(driver)));
  // The tooltip's arrow samples each flag hovered: large view boxes (Canada's
  // 9600 by 4800, Barbados's 24000 by 16000) among them.
  for (const code of ['CA', 'US', 'DE', 'BR', 'CN', 'BB', 'SG']) {
    await browser.$('h1').moveTo();
    await browser.$('.map-tooltip').waitForExist({ reverse: true, timeout: WAIT });
    await browser.$(`path#${code}, circle[data-code="${code}"]`).moveTo();
    await browser
      .waitUntil(() => browser.execute(() => !!document.querySelector('.tooltip-arrow')?.style.backgroundColor), { timeout: 3000 })
      .catch(() => console.log(`no arrow colour for ${code}`));
  }
  await sleep(SETTLE_MS);
  report('the same after hovering seven flags', memory(webProcess(driver)));
  await browser.deleteSession().catch(() => {});
}

// The map's share: the same dashboard in a fresh program with the map's box
// not drawn (the map file is still read and shaded).
{
  const browser = await session(driver);
  await waitForWizard(browser);
  const empty = await makeVault('memory-empty-nomap');
  await openVaultViaRecent(browser, empty.path);
  await browser.execute(() => {
    const style = document.createElement('style');
    style.textContent = '.map-container { display: none !important; }';
    document.head.append(style);
  });
  await browser.$('.map-legend').waitForExist({ timeout: WAIT });
  await painted(browser);
  await sleep(SETTLE_MS);
  report('the same, its map not drawn', memory(webProcess(driver)));
  await browser.deleteSession().catch(() => {});
}

// What other parts cost: each drawn alone into the wizard's page of a fresh
// program, as the dashboard draws it. The change of the anonymous
// PSS is the part's cost (the wizard's own figure varies by some MB from one
// start to the next).
const PARTS = {
  "the dashboard's emoji": async () => {
    const box = document.createElement('div');
    box.innerHTML = '<p class="text-3xl">📝 🌍 📚 🏷️</p><p class="text-sm">🔥 Recent</p>';
    document.body.prepend(box);
  },
  'a flag as the tooltip draws it': async () => {
    const box = document.createElement('div');
    box.innerHTML = '<img src="/flags/de.svg" alt="" style="width:360px;height:180px;object-fit:cover">';
    document.body.prepend(box);
    await box.querySelector('img').decode();
  },
};
const anonymous = (m) => m.byKind.anonymous;
for (const [part, draw] of Object.entries(PARTS)) {
  const browser = await session(driver);
  await waitForWizard(browser);
  await painted(browser);
  await sleep(SETTLE_MS);
  const before = memory(webProcess(driver));
  await browser.executeAsync(`(${draw.toString()})().then(() => requestAnimationFrame(() => requestAnimationFrame(arguments[0])));`);
  await painted(browser);
  await sleep(SETTLE_MS);
  const after = memory(webProcess(driver));
  console.log(`${part}: anonymous PSS ${anonymous(before).toFixed(0)} -> ${anonymous(after).toFixed(0)} MB (+${(anonymous(after) - anonymous(before)).toFixed(0)})`);
  await browser.deleteSession().catch(() => {});
}

// A generated vault: its dashboard, then 100 searches.
{
  const vault = path.join(VAULTS, 'measure-memory');
  fs.rmSync(vault, { recursive: true, force: true });
  fs.mkdirSync(VAULTS, { recursive: true });
  execFileSync(path.join(BUILD, 'verdalis-vaultgen'), ['--out', vault, '--notes', String(NOTES), '--topics', '40', '--topic-notes', String(Math.round(NOTES / 5))], { encoding: 'utf8' });
  const browser = await session(driver);
  await waitForWizard(browser);
  await openVaultViaRecent(browser, vault);
  await browser.$('.map-legend').waitForExist({ timeout: WAIT });
  // Recent activity reads every note once the map is drawn.
  await browser.$('.activity-item, .recent-activity li, [data-activity]').waitForExist({ timeout: 5000 }).catch(() => {});
  await painted(browser);
  await sleep(SETTLE_MS);
  report(`the dashboard of ${NOTES} notes`, memory(webProcess(driver)));

  const words = ['el', 'pa', 'kr', 'election', 'parliament', 'parliament coalition', 'zzqx', 'trade', 'border', 'minister'];
  await browser.keys(['Control', 'k']);
  await browser.$('#search-input').waitForDisplayed({ timeout: WAIT });
  for (let i = 1; i <= 100; i++) {
    await browser.executeAsync((query, done) => {
      const input = document.getElementById('search-input');
      const body = document.querySelector('.search-body');
      input.value = query;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const check = () => {
        if (!body.textContent.includes('Searching...')) requestAnimationFrame(() => done());
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, words[(i - 1) % words.length]);
    if (i % 25 === 0) {
      await sleep(SETTLE_MS);
      report(`after ${i} searches`, memory(webProcess(driver)));
    }
  }
  await browser.keys('Escape');
  await browser.deleteSession().catch(() => {});
  fs.rmSync(vault, { recursive: true, force: true });
}

const at = (label) => rows.find((r) => r.label.startsWith(label));
const trivial = at('a trivial page');
const dash = at('the dashboard of an empty');
console.log(`the empty dashboard over the trivial page: RSS +${(dash.rss - trivial.rss).toFixed(0)} MB, PSS +${(dash.pss - trivial.pss).toFixed(0)} MB`);
const hovered = at('the same after hovering');
console.log(`seven flags hovered: RSS +${(hovered.rss - dash.rss).toFixed(0)} MB, PSS +${(hovered.pss - dash.pss).toFixed(0)} MB`);
const s25 = at('after 25');
const s100 = at('after 100');
console.log(`from 25 to 100 searches: RSS ${(s100.rss - s25.rss).toFixed(0)} MB, PSS ${(s100.pss - s25.pss).toFixed(0)} MB`);
await driver.stop();
