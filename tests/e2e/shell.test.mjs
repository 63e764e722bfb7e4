// The shell's guards in the real window: the content security policy, the
// navigation policy, the opener and the documents folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BUILD, HOME, ORIGIN, OUT, callInvoke, openedUrls, painted, session, sleep, startDriver } from './lib.mjs';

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
    await browser.waitUntil(() => browser.execute(() => document.readyState === 'complete'), { timeout: 15000 });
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
      () => browser.execute(() => (document.body.firstElementChild?.childElementCount ?? 0) > 0), { timeout: 15000 });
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
      ]).then((results) => setTimeout(() => done({ results, violations: [...new Set(violations)].sort() }), 300));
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
      document.body.append(box);
      box.querySelector('#js-link').click();
      let evalResult;
      try {
        evalResult = eval('1 + 1');
      } catch (e) {
        evalResult = e.name;
      }
      setTimeout(() => {
        box.remove();
        done({ handler: window.__ranHandler ?? false, link: window.__ranLink ?? false, evalResult });
      }, 300);
    });
    assert.deepEqual(got, { handler: false, link: false, evalResult: 'EvalError' });
  });

  test('links, scripts and new windows never take the window away from the app', async () => {
    const start = await here();
    assert.ok(start.startsWith(ORIGIN), start);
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
      await sleep(500);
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
    await sleep(500);
    await browser.execute(() => { window.location.href = 'file:///etc/passwd'; });
    await sleep(300);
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
        window.webkit.messageHandlers.verdalis.postMessage(
          JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: a.href } }));
      });
      document.body.append(a);
    }, url);
    await browser.$('#external').click();
    await browser.waitUntil(() => openedUrls().length > before, { timeout: 5000 });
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
