// The shell's guards in the real window: the content security policy, the
// navigation policy, the opener and the documents folder; and a page whose
// web process dies comes back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import {
  BUILD, HOME, ORIGIN, OUT, WAIT, answerFolderPicker, callInvoke, holds, makeVault, openVaultViaRecent, openedUrls, painted, session, sleep, startAttached,
  startDriver, threadNames, waitForWizard, webProcess, xdotool,
} from './lib.mjs';

// A listener on the loopback address that records what reaches it: anything
// the page manages to send away from the app arrives here. WebKit opens a
// connection ahead of time when a link is clicked, before the navigation
// policy refuses it; no request is ever sent on it, so requests are what
// count, and connections are kept apart.
function startTrap() {
  return new Promise((resolve) => {
    const trap = { connections: 0, requests: [] };
    const server = net.createServer((socket) => {
      trap.connections++;
      socket.once('data', (d) => trap.requests.push(d.toString('latin1').split('\r\n')[0]));
      socket.setTimeout(2000, () => socket.destroy());
    });
    server.listen(0, '127.0.0.1', () => {
      trap.base = `http://127.0.0.1:${server.address().port}`;
      trap.close = () => new Promise((r) => server.close(r));
      resolve(trap);
    });
  });
}

describe('the shell guards the window', () => {
  let driver;
  let browser;
  let trap;
  // The program runs on this file's own home (lib.mjs), its XDG_CONFIG_HOME
  // being HOME/config.
  const documents = path.join(HOME, 'Dokumente');
  const userDirs = path.join(HOME, 'config', 'user-dirs.dirs');

  before(async () => {
    trap = await startTrap();
    // The documents folder as the desktop's user-dirs file names it.
    fs.mkdirSync(path.dirname(userDirs), { recursive: true });
    fs.writeFileSync(userDirs, 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n');
    driver = await startDriver();
    browser = await session(driver);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    await trap?.close();
    fs.rmSync(userDirs, { force: true });
  });

  const here = () => browser.getUrl();
  const handles = async () => (await browser.getWindowHandles()).length;

  test('the page starts under its policy, and the bridge answers', async () => {
    const policy = await browser.execute(
      () => document.querySelector('meta[http-equiv="content-security-policy"]')?.getAttribute('content') ?? '');
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/=]+'/);
    assert.match(policy, /img-src 'self' data:/);
    assert.match(policy, /connect-src 'self'/);
    // The interface ran: its root holds what it rendered.
    await browser.waitUntil(
      () => browser.execute(() => (document.body.firstElementChild?.childElementCount ?? 0) > 0), { timeout: WAIT });
    const de = await callInvoke(browser, 'get_country_metadata', { slug: 'de' });
    assert.equal(de.ok?.name, 'Germany', JSON.stringify(de));
    // Inline styles stay allowed: the start page's wrapper is styled by its
    // own style attribute, and so are elements that Svelte writes.
    const styles = await browser.execute(() => {
      const probe = document.createElement('div');
      probe.innerHTML = '<span style="color: rgb(1, 2, 3)">x</span>';
      document.body.append(probe);
      const color = getComputedStyle(probe.firstChild).color;
      probe.remove();
      return { wrapper: getComputedStyle(document.body.firstElementChild).display, color };
    });
    assert.deepEqual(styles, { wrapper: 'contents', color: 'rgb(1, 2, 3)' });
    // The app's own files still load: the map through fetch, a flag as an image.
    const own = await browser.executeAsync((done) => {
      const img = new Image();
      img.onload = () => fetch('/maps/world.svg').then((r) => r.text()).then(
        (t) => done({ image: img.naturalWidth > 0, map: t.includes('id="ne_110m_admin_0_countries"') }),
        (e) => done({ image: true, map: String(e) }));
      img.onerror = () => done({ image: false });
      img.src = '/flags/de.svg';
    });
    assert.deepEqual(own, { image: true, map: true });
  });

  test("Xvfb's GL is Mesa's software rasteriser: the page is painted by Skia's CPU workers, not through GL", async () => {
    await painted(browser);
    const threads = threadNames(webProcess(driver));
    assert.ok(threads.includes('SkiaCPUWorker'), threads.join(', '));
    assert.ok(!threads.includes('SkiaGPUWorker'), threads.join(', '));
  });

  test('every minified flag and the map decode as images in the window', async () => {
    const names = fs.readdirSync(path.join(BUILD, 'ui-files', 'flags')).map((n) => `/flags/${n}`);
    assert.equal(names.length, 255);
    const broken = await browser.executeAsync((paths, done) => {
      Promise.all(paths.map((p) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? null : p);
        img.onerror = () => resolve(p);
        img.src = p;
      }))).then((r) => done(r.filter(Boolean)));
    }, [...names, '/maps/world.svg']);
    assert.deepEqual(broken, []);
  });

  test('remote images, scripts, fetches and fonts are refused, and no request leaves', async () => {
    const got = await browser.executeAsync((base, done) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const element = (tag, attrs) => new Promise((resolve) => {
        const el = document.createElement(tag);
        el.onload = () => resolve('loaded');
        el.onerror = () => resolve('error');
        Object.assign(el, attrs);
        document.body.append(el);
      });
      const font = new FontFace('Remote', `url(${base}/font.woff2)`).load().then(() => 'loaded', () => 'error');
      Promise.all([
        element('img', { src: `${base}/x.png` }),
        element('script', { src: `${base}/x.js` }),
        fetch(`${base}/data.json`).then(() => 'loaded', () => 'error'),
        font,
        // A stored note image arrives as a data: URL, which stays allowed.
        element('img', { src: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' }),
      ]).then((results) => {
        // Each violation is reported by a task of its own: wait for the four
        // kinds that the refusals above make (at most 10 s), then a little
        // longer for any that would follow them.
        const end = Date.now() + 10000;
        const poll = () => {
          if (new Set(violations).size < 4 && Date.now() < end) return setTimeout(poll, 50);
          setTimeout(() => done({ results, violations: [...new Set(violations)].sort() }), 300);
        };
        poll();
      });
    }, trap.base);
    assert.deepEqual(got.results, ['error', 'error', 'error', 'error', 'loaded']);
    assert.deepEqual(got.violations, ['connect-src', 'font-src', 'img-src', 'script-src-elem']);
    // Refused before any connection is made.
    assert.equal(trap.connections, 0);
    assert.deepEqual(trap.requests, []);
  });

  test('markup that slipped into the page cannot run script', async () => {
    const got = await browser.executeAsync((done) => {
      const box = document.createElement('div');
      box.innerHTML = '<img src="data:," onerror="window.__ranHandler = true">' +
        '<a id="js-link" href="javascript:window.__ranLink = true">x</a>';
      // The image's error event, which the attribute's handler would have
      // seen too, is the sign that the handler had its chance.
      const errored = new Promise((resolve) => {
        box.querySelector('img').addEventListener('error', () => resolve(true), { once: true });
        setTimeout(() => resolve(false), 10000);
      });
      document.body.append(box);
      box.querySelector('#js-link').click();
      let evalResult;
      try {
        evalResult = eval('1 + 1');
      } catch (e) {
        evalResult = e.name;
      }
      errored.then((imageError) => setTimeout(() => {
        box.remove();
        done({ imageError, handler: window.__ranHandler ?? false, link: window.__ranLink ?? false, evalResult });
      }, 300));
    });
    assert.deepEqual(got, { imageError: true, handler: false, link: false, evalResult: 'EvalError' });
  });

  test('links, scripts and new windows never take the window away from the app', async () => {
    const start = await here();
    assert.ok(start.startsWith(ORIGIN), start);
    const stays = () => holds(
      async () => (await here()) === start && (await handles()) === 1 && trap.requests.length === 0,
      'the window left the app',
    );
    const link = async (target) => {
      await browser.execute((href, target) => {
        const a = document.createElement('a');
        a.id = 'away';
        a.href = href;
        a.textContent = 'away';
        if (target) a.target = target;
        a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:8px;background:#fff';
        document.body.append(a);
      }, `${trap.base}/page`, target);
      await browser.$('#away').click();
      await stays();
      await browser.execute(() => document.getElementById('away')?.remove());
    };
    await link(null);
    assert.equal(await here(), start);
    await link('_blank');
    assert.equal(await here(), start);
    assert.equal(await handles(), 1);

    const opened = await browser.execute((base) => window.open(`${base}/popup`) === null, trap.base);
    assert.equal(opened, true);
    await browser.execute((base) => { window.location.href = `${base}/moved`; }, trap.base);
    await stays();
    await browser.execute(() => { window.location.href = 'file:///etc/passwd'; });
    await stays();
    assert.equal(await here(), start);
    assert.equal(await handles(), 1);
    assert.deepEqual(trap.requests, []);

    // Moving inside the app still works.
    await browser.url(`${ORIGIN}/no/such/route`);
    assert.equal(await here(), `${ORIGIN}/no/such/route`);
    await browser.url(`${ORIGIN}/`);
    await painted(browser);
    await browser.saveScreenshot(path.join(OUT, 'shell-after-refused-navigation.png'));
  });

  test('an http link that the page hands to the shell opens outside, and the window stays', async () => {
    const before = openedUrls().length;
    const start = await here();
    const url = `${trap.base}/article?id=7#part`;
    await browser.execute((url) => {
      // What the page does for an http link: hand it to the shell instead of following it.
      const a = document.createElement('a');
      a.id = 'external';
      a.href = url;
      a.target = '_blank';
      a.textContent = 'external';
      a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:8px;background:#fff';
      a.addEventListener('click', (e) => {
        e.preventDefault();
        window.verdalisBridge.postMessage(
          JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: a.href } }));
      });
      document.body.append(a);
    }, url);
    await browser.$('#external').click();
    await browser.waitUntil(() => openedUrls().length > before, { timeout: WAIT });
    await browser.execute(() => document.getElementById('external')?.remove());
    assert.deepEqual(openedUrls().slice(before), [url]);
    assert.equal(await here(), start);
    assert.equal(await handles(), 1);
    assert.deepEqual(trap.requests, []);
  });

  test('open_url takes http and https in any letter case and refuses every other address', async () => {
    const before = openedUrls().length;
    for (const url of ['https://example.com/a?b=c', 'HTTP://EXAMPLE.COM/']) {
      assert.deepEqual(await callInvoke(browser, 'plugin:opener|open_url', { url }), { ok: null, json: 'null' }, url);
    }
    const refused = [
      ['javascript:alert(1)', 'Only http and https addresses open in the browser, not "javascript:alert(1)"'],
      ['file:///etc/passwd', 'Only http and https addresses open in the browser, not "file:///etc/passwd"'],
      ['verdalis://localhost/', 'Only http and https addresses open in the browser, not "verdalis://localhost/"'],
      ['//example.com/', 'Not a valid http or https address: "//example.com/"'],
      ['/country/de', 'Not a valid http or https address: "/country/de"'],
    ];
    for (const [url, text] of refused) {
      assert.deepEqual(await callInvoke(browser, 'plugin:opener|open_url', { url }), { rejected: text, type: 'string' }, url);
    }
    assert.deepEqual(openedUrls().slice(before), ['https://example.com/a?b=c', 'HTTP://EXAMPLE.COM/']);
  });

  test('document_dir gives the desktop\'s documents folder as a real path', async () => {
    const got = await callInvoke(browser, 'plugin:path|document_dir', {});
    assert.deepEqual(got, { ok: documents, json: JSON.stringify(documents) });
    assert.ok(!got.ok.includes('~'));
  });
});

describe('the window\'s menus and downloads stay inside the app', () => {
  let driver;
  let browser;
  let dashboard;
  let start;
  // The program runs on this file's own home; the desktop names its
  // Downloads folder, where WebKit would save a download without asking.
  const downloads = path.join(HOME, 'Downloads');
  const userDirs = path.join(HOME, 'config', 'user-dirs.dirs');
  // The test build reports on standard error, which WebKitWebDriver writes to
  // its log, each download it refuses and each context menu, as WebKit built
  // it and as it is shown.
  const log = path.join(OUT, 'webdriver.log');
  const reportsSince = (from, prefix) =>
    fs.readFileSync(log, 'latin1').slice(from).split('\n').filter((l) => l.startsWith(prefix));
  const menuSince = (from, on) => {
    const line = reportsSince(from, `context menu on ${on}: `)[0];
    if (!line) return null;
    const [, built, shown] = line.match(/: built (.*); shown (.*)$/);
    return { built: built.split(' ').filter(Boolean), shown: shown.split(' ').filter(Boolean) };
  };
  // Every entry under HOME whose name holds `token`, wherever a download went.
  const landed = (token) =>
    fs.readdirSync(HOME, { recursive: true }).map(String).filter((p) => path.basename(p).includes(token));
  const EDITING = ['cut', 'copy', 'paste', 'paste-as-plain-text', 'delete', 'select-all', 'spelling-guess',
    'no-guesses-found', 'ignore-spelling', 'learn-spelling', 'ignore-grammar', 'input-methods', 'unicode', 'insert-emoji'];

  // Both tests run on the dashboard of an open vault, which must stay open.
  const stillOpen = async () => {
    assert.equal(await browser.getUrl(), start);
    assert.equal(await dashboard.isExisting(), true);
    assert.equal(await browser.$('button.recent-vault').isExisting(), false);
  };

  before(async () => {
    fs.mkdirSync(path.dirname(userDirs), { recursive: true });
    fs.mkdirSync(downloads, { recursive: true });
    fs.writeFileSync(userDirs, 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    driver = await startDriver();
    browser = await session(driver);
    const vault = await makeVault('menus', { notes: [{ country: 'de', title: 'Kept open' }] });
    await openVaultViaRecent(browser, vault.path);
    dashboard = await browser.$('h2=Recent Activity');
    await dashboard.waitForExist({ timeout: WAIT });
    start = await browser.getUrl();
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    fs.rmSync(userDirs, { force: true });
  });

  test('right-clicking a link, an image or the page offers nothing; a text field offers editing', async () => {
    const token = `vd-menu-${process.pid}-${Date.now()}`;
    await browser.execute((token) => {
      const box = document.createElement('div');
      box.id = 'menu-targets';
      box.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:8px;background:#fff';
      box.innerHTML = `<p><a id="menu-link" href="https://example.com/${token}">a link in a note</a></p>` +
        `<p><img id="menu-image" src="/favicon.png?${token}" width="48" height="48"></p>` +
        `<p><a href="https://example.com/${token}-linked"><img id="menu-linked-image" src="/favicon.png?${token}-linked" width="48" height="48"></a></p>` +
        '<p id="menu-plain">plain text</p><textarea id="menu-text">Note text</textarea>';
      document.body.append(box);
    }, token);
    // With the real mouse: WebDriver's own clicks never open WebKit's menu.
    const win = (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Verdalis$')).split('\n')[0];
    const rightClick = async (selector, on) => {
      const { x, y } = await browser.execute((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      }, selector);
      const from = fs.statSync(log).size;
      await xdotool('mousemove', '--window', win, String(x), String(y));
      await xdotool('click', '3');
      let menu = null;
      await browser.waitUntil(() => (menu = menuSince(from, on)) !== null, {
        timeout: WAIT,
        timeoutMsg: `no context menu on ${selector}`,
      });
      return menu;
    };
    const cases = [
      ['#menu-link', `https://example.com/${token}`, ['open-link', 'open-link-in-new-window', 'download-link-to-disk']],
      ['#menu-image', `${ORIGIN}/favicon.png?${token}`, ['open-image-in-new-window', 'download-image-to-disk']],
      ['#menu-linked-image', `https://example.com/${token}-linked`, ['download-link-to-disk', 'download-image-to-disk']],
      ['#menu-plain', '-', ['reload']],
    ];
    for (const [selector, on, offered] of cases) {
      const menu = await rightClick(selector, on);
      // WebKit built its menu with these items, and none of them is shown.
      for (const item of offered) assert.ok(menu.built.includes(item), `${selector}: ${menu.built}`);
      assert.deepEqual(menu.shown, [], selector);
    }
    const field = await rightClick('#menu-text', '-');
    for (const item of ['cut', 'copy', 'paste', 'select-all']) assert.ok(field.shown.includes(item), `${field.shown}`);
    assert.deepEqual(field.shown.filter((i) => !EDITING.includes(i)), []);
    // That menu is open; Escape closes it.
    await xdotool('key', 'Escape');
    await browser.execute(() => document.getElementById('menu-targets')?.remove());
    await stillOpen();
  });

  test('a download the page starts is refused, and nothing lands in the home folder', async () => {
    const token = `vd-download-${process.pid}-${Date.now()}`;
    const from = fs.statSync(log).size;
    // A click on a link to an app file with a download attribute.
    await browser.execute((href, name) => {
      const a = document.createElement('a');
      a.id = 'download';
      a.href = href;
      a.download = name;
      a.textContent = 'download';
      a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:8px;background:#fff';
      document.body.append(a);
    }, `/favicon.png?${token}`, `${token}.png`);
    await browser.$('#download').click();
    await browser.waitUntil(() => reportsSince(from, 'download refused: ').some((l) => l.includes(token)), {
      timeout: WAIT,
      timeoutMsg: 'the download was not refused',
    });
    assert.deepEqual(landed(token), []);
    assert.deepEqual(fs.readdirSync(downloads), []);
    await browser.execute(() => document.getElementById('download')?.remove());
    await stillOpen();
  });
});

describe('a web process that dies comes back', () => {
  // Each test follows one program of its own across the deaths of its web
  // process, through a new session after each (see startAttached).
  let app;
  let browser;
  afterEach(async () => {
    await browser?.deleteSession().catch(() => {});
    browser = null;
    await app?.stop();
    app = null;
  });

  const waitFor = async (check, what) => {
    for (const end = Date.now() + WAIT; !check(); await sleep(50)) if (Date.now() > end) throw new Error(what);
  };
  // Kills the web process with `signal` and waits until another one runs.
  const killWebProcess = async (signal) => {
    const dead = webProcess(app);
    process.kill(dead, signal);
    let next = null;
    await waitFor(() => {
      try {
        next = webProcess(app);
      } catch {
        return false;
      }
      return next !== dead;
    }, `no new web process after ${signal}`);
    return next;
  };
  // The session that the death dropped is gone; a new one takes the window.
  const newSession = async () => {
    await browser?.deleteSession().catch(() => {});
    browser = await session(app);
    return browser;
  };
  const ends = () => app.log().split('\n').filter((l) => l.startsWith("web view: the page's process ended"));

  test('killed on the dashboard, a new web process shows the wizard, which answers clicks; the vault stays open', async () => {
    const vault = await makeVault('crash', { notes: [{ country: 'de', title: 'Written before the crash' }] });
    app = await startAttached();
    browser = await session(app);
    await openVaultViaRecent(browser, vault.path);
    await browser.$('h2=Recent Activity').waitForExist({ timeout: WAIT });

    await killWebProcess('SIGKILL');
    await newSession();
    await waitForWizard(browser);
    assert.deepEqual(ends(), ["web view: the page's process ended because it crashed; loading the start page again"]);
    // The back end still has the vault open, as after a reload.
    const stats = await callInvoke(browser, 'get_all_country_stats', {});
    assert.deepEqual(stats.ok?.map((c) => [c.slug, c.noteCount]), [['de', 1]], JSON.stringify(stats));
    // The page answers clicks: the recent list opens the vault again.
    const row = await browser.$('button.recent-vault');
    await row.waitForClickable({ timeout: WAIT });
    await row.click();
    await browser.$('h2=Recent Activity').waitForExist({ timeout: WAIT });
    await browser.waitUntil(() => browser.execute(() => document.body.textContent.includes('Written before the crash')),
      { timeout: WAIT, timeoutMsg: 'the dashboard did not show the vault\'s note' });
    assert.ok(app.alive());
  });

  // The native folder picker is a window of the program's own, over the
  // page; its answer belongs to the page that asked.
  const PICKER = 'Folder for a page about to end';
  const pickers = () => xdotool('search', '--name', `^${PICKER}$`).then(
    (out) => out.split('\n').filter(Boolean),
    (e) => {
      // xdotool finds no such window: exit code 1.
      if (e.code === 1) return [];
      throw e;
    });
  const openPicker = () => browser.execute((title) => {
    window.verdalisBridge.postMessage(JSON.stringify(
      { cmd: 'plugin:dialog|open', args: { options: { directory: true, multiple: false, title } } })).catch(() => {});
  }, PICKER);
  // How the page ends, and whether the new page runs in the same web process.
  const ways = [
    ['its web process dies', false, async () => {
      await killWebProcess('SIGKILL');
      await newSession();
    }],
    ['a reload replaces it', true, () => browser.refresh()],
  ];
  for (const [how, sameProcess, end] of ways) {
    test(`a folder picker open when ${how} closes with the page`, async () => {
      app = await startAttached();
      browser = await session(app);
      await waitForWizard(browser);
      const web = webProcess(app);
      await openPicker();
      await xdotool('search', '--sync', '--onlyvisible', '--name', `^${PICKER}$`);
      await end();
      await waitForWizard(browser);
      assert.equal(webProcess(app) === web, sameProcess);
      await browser.waitUntil(async () => (await pickers()).length === 0, {
        timeout: WAIT,
        timeoutMsg: 'the folder picker stayed open over the new page',
      });
      // The new page's own picker opens and answers it.
      const reply = callInvoke(browser, 'plugin:dialog|open', { options: { directory: true, title: PICKER } });
      await answerFolderPicker(PICKER, null);
      assert.deepEqual(await reply, { ok: null, json: 'null' });
      assert.ok(app.alive());
    });
  }

  test('killed three times within a minute, the window shows the restart page and the program lives on', async () => {
    app = await startAttached();
    browser = await session(app);
    await waitForWizard(browser);
    // Each time once the new process shows the page: one killed while it
    // starts takes WebKit's launcher (and the program) with it.
    await killWebProcess('SIGKILL');
    await newSession();
    await waitForWizard(browser);
    await killWebProcess('SIGABRT');
    await newSession();
    await waitForWizard(browser);
    const last = await killWebProcess('SIGKILL');
    await newSession();
    const page = await browser.execute(() => ({
      heading: document.querySelector('h1')?.textContent,
      text: document.querySelector('p')?.textContent,
      scripts: document.scripts.length,
    }));
    assert.deepEqual(page, {
      heading: 'The view stopped working',
      text: 'The page inside this window stopped working several times within a minute. '
        + 'Restarting Verdalis helps: close this window and start the program again.',
      scripts: 0,
    });
    await browser.saveScreenshot(path.join(OUT, 'shell-restart-page.png'));
    assert.deepEqual(ends(), [
      "web view: the page's process ended because it crashed; loading the start page again",
      "web view: the page's process ended because it crashed; loading the start page again",
      "web view: the page's process ended because it crashed, 3 times within a minute; showing the restart page",
    ]);
    // No loop: the page stays, on the same web process, and the program runs.
    await holds(async () => app.alive() && webProcess(app) === last
      && (await browser.execute(() => document.querySelector('h1')?.textContent)) === 'The view stopped working',
    'the restart page did not stay');
  });
});
