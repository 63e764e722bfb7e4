// End-to-end tests of the real window under Xvfb: WebKitWebDriver drives the
// test build (automation allowed); the shipping build is run directly.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { APP, ORIGIN, OUT, WAIT, XCLOSE, answerFolderPicker, callInvoke, painted, session, sleep, startDriver, waitForWizard, xdotool } from './lib.mjs';

describe('the window, driven through WebDriver', () => {
  let driver;
  let browser;

  before(async () => {
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('opens on route / with the vault wizard from the embedded table', async () => {
    assert.equal(await browser.getUrl(), `${ORIGIN}/`);
    assert.equal(await browser.getTitle(), 'Verdalis');
    // The text is in the page before it is painted: wait for two frames, or
    // the screenshot shows an empty view.
    await painted(browser);
    await browser.saveScreenshot(path.join(OUT, 'window.png'));
  });

  test('opens at 1400 x 900 and cannot be made smaller than 1024 x 768', async () => {
    const rect = await browser.getWindowRect();
    assert.deepEqual([rect.width, rect.height], [1400, 900]);
    await browser.setWindowRect(null, null, 800, 600);
    const small = await browser.getWindowRect();
    assert.deepEqual([small.width, small.height], [1024, 768]);
    await browser.setWindowRect(null, null, 1400, 900);
  });

  test('invoke resolves with the reply, parsed, in the reply\'s own key order', async () => {
    const de = await callInvoke(browser, 'get_country_metadata', { slug: 'de' });
    assert.ok(de.ok, JSON.stringify(de));
    assert.equal(de.ok.name, 'Germany');
    assert.deepEqual(Object.keys(JSON.parse(de.json)), ['slug', 'name', 'iso2', 'iso3', 'summary', 'region', 'subregion']);
    const all = await callInvoke(browser, 'get_all_countries_metadata');
    assert.equal(all.ok.length, 189);
  });

  test('a failure rejects with the plain failure text, never an error object', async () => {
    const cases = [
      ['get_country_metadata', { slug: 'zz' }, 'Country zz not found'],
      ['get_country_metadata', {}, 'invalid args `slug` for command `get_country_metadata`: command get_country_metadata missing required key slug'],
      ['get_country_metadata', { slug: 5 }, 'invalid args `slug` for command `get_country_metadata`: invalid type: integer `5`, expected a string'],
      ['Get_country_metadata', { slug: 'de' }, 'Command Get_country_metadata not found'],
      ['no_such_command ', {}, 'Command no_such_command  not found'],
      ['plugin:fs|remove', { path: '/tmp' }, 'fs.remove not allowed'],
      ['plugin:shell|open', {}, 'shell.open not allowed'],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await callInvoke(browser, name, args), { rejected: text, type: 'string' }, name);
    }
  });

  test('the interface files are fetched with their content types; an unknown path gets the start page', async () => {
    const got = await browser.executeAsync((done) => {
      const one = async (p) => {
        const r = await fetch(p);
        const body = await r.text();
        return { status: r.status, type: r.headers.get('content-type'), head: body.slice(0, 200), size: body.length };
      };
      Promise.all(['/maps/world.svg', '/flags/de.svg', '/flags/DE.svg', '/favicon.png'].map(one)).then(done, (e) => done(String(e)));
    });
    const [map, flag, upper, icon] = got;
    assert.equal(map.status, 200);
    assert.equal(map.type, 'image/svg+xml');
    assert.match(map.head, /<svg/);
    assert.equal(flag.type, 'image/svg+xml');
    assert.match(flag.head, /<svg/);
    assert.equal(upper.type, 'text/html');
    assert.match(upper.head, /<!doctype html>/i);
    assert.equal(icon.type, 'image/png');
  });

  test('a document loaded on a path that is no file starts the router there', async () => {
    await browser.url(`${ORIGIN}/no/such/route`);
    const heading = await browser.$('h1');
    await heading.waitForExist({ timeout: WAIT });
    assert.equal(await heading.getText(), '404');
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
  });

  test('the folder picker answers the chosen folder, and null when cancelled', async () => {
    const folder = path.join(OUT, 'picked', 'my-vault');
    fs.mkdirSync(folder, { recursive: true });
    const options = { options: { directory: true, multiple: false, title: 'Choose a vault folder' } };

    // Start the call, answer the picker it opens, then take the call's reply.
    const pick = async (answer) => {
      const reply = callInvoke(browser, 'plugin:dialog|open', options);
      await answerFolderPicker('Choose a vault folder', answer);
      return reply;
    };

    const chosen = await pick(folder);
    assert.deepEqual(chosen, { ok: folder, json: JSON.stringify(folder) });

    const cancelled = await pick(null);
    assert.deepEqual(cancelled, { ok: null, json: 'null' });
  });

  test('local storage survives a restart of the program', async () => {
    await browser.execute(() => {
      localStorage.setItem('verdalis-theme', 'dark');
      localStorage.setItem('verdalis_recent_vaults', '["/tmp/a"]');
    });
    // Ending the session closes the window, which ends the program.
    await browser.deleteSession();
    browser = await session(driver);
    await waitForWizard(browser);
    const stored = await browser.execute(() => [localStorage.getItem('verdalis-theme'), localStorage.getItem('verdalis_recent_vaults')]);
    assert.deepEqual(stored, ['dark', '["/tmp/a"]']);
  });
});

const execFileAsync = promisify(execFile);

// The shipping program, started directly.
function start(args = [], env = process.env) {
  const cwd = fs.mkdtempSync(path.join(OUT, 'run-'));
  const proc = spawn(APP, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { proc, cwd, exited };
}

describe('the shipping program', () => {
  test('with arguments it still opens the window; closing it ends the program with code 0 and no file written', async () => {
    const run = start(['--help', '--version', '/tmp']);
    const win = (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Verdalis$')).split('\n')[0];
    // The window icon: one 32 x 32 image.
    const icon = (await execFileAsync('xprop', ['-id', win, '_NET_WM_ICON'])).stdout;
    assert.deepEqual([...icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`), ['32x32']);
    await sleep(300);
    await new Promise((resolve, reject) =>
      spawn(XCLOSE, ['Verdalis'], { stdio: 'inherit' }).once('exit', (c) => (c === 0 ? resolve() : reject(new Error(`vd-xclose ${c}`)))),
    );
    const { code, signal, stderr } = await run.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(stderr, '');
    assert.deepEqual(fs.readdirSync(run.cwd), []);
  });

  test('without a display it ends with code 101 and says why', async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const { code, stderr } = await start([], env).exited;
    assert.equal(code, 101);
    assert.equal(stderr, 'error while running the shell application: cannot open a display for the window\n');
  });

  test('never lets WebDriver take control', async () => {
    const driver = await startDriver();
    let started = [];
    try {
      await assert.rejects(session(driver, APP, 8000));
    } finally {
      // The program the driver started never got a session: end it.
      started = driver.children();
      await driver.stop();
      for (const pid of started) process.kill(pid, 'SIGTERM');
    }
    assert.equal(started.length, 1);
  });
});
