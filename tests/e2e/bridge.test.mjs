// The command bridge in the real window: replies arrive as bytes, decoded
// and parsed by the page's `invoke`. What could go wrong on the way: order,
// large replies, characters outside ASCII, failure texts, frames that should
// not reach the shell, requests cut short, and thousands of requests or
// images at once under the open-files limit of a desktop session.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { encodePng } from '../../tools/images/png.mjs';
import {
  ORIGIN, WAIT, callInvoke, driverRun, go, holds, invokeSource, makeVault, onVault, openVaultViaRecent, session, startDriver, waitForWizard,
  webProcess,
} from './lib.mjs';

// Text that a decoder or an escape could spoil: two-, three- and four-byte
// characters, quotes, backslashes, line breaks, a control character, and a
// four-byte character split across what would be a chunk boundary anywhere.
const AWKWARD = 'Zürich — 日本 🌍 Ελλάδα “quoted” "plain" \\ back\\slash\nline\ttab \u0001 end 𝄞';
// Titles hold no line breaks.
const TITLE = AWKWARD.replace(/\s/g, ' ');

// Several calls at once, without waiting between them, through the page's
// own `invoke`: {order: the indexes in the order their promises settled,
// results: [{ok} | {rejected}] by index}.
const concurrentScript = `${invokeSource}
const [calls, done] = arguments;
const order = [];
Promise.all(calls.map(([name, args], i) => invoke(name, args).then(
  (ok) => { order.push(i); return { ok }; },
  (rejected) => { order.push(i); return { rejected, type: typeof rejected }; },
))).then((results) => done({ order, results }), (e) => done({ error: String(e) }));`;

describe('the command bridge', () => {
  let driver;
  let browser;
  let big;

  before(async () => {
    // About 4 MB of notes for one country: a reply far larger than any
    // buffer on the way.
    const notes = [];
    for (let i = 0; i < 120; i++) {
      notes.push({ country: 'fr', title: `${TITLE} ${i}`, content: `${AWKWARD}\n`.repeat(400) + i, tags: ['é', '🌍'] });
    }
    notes.push({ country: 'de', title: TITLE, content: AWKWARD, tags: [] });
    big = await makeVault('bridge', { notes });
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
    const opened = await callInvoke(browser, 'open_vault', { path: big.path });
    assert.ok('ok' in opened, JSON.stringify(opened));
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('a reply of megabytes arrives whole, every character as the back end wrote it', async () => {
    const [fromDriver] = await driverRun([
      { cmd: 'open_vault', args: { path: big.path } },
      { cmd: 'get_country_notes_with_topics', args: { slug: 'fr' } },
    ]).then((r) => r.slice(1));
    const got = await callInvoke(browser, 'get_country_notes_with_topics', { slug: 'fr' });
    assert.ok(got.json.length > 3_000_000, `${got.json.length} characters`);
    assert.equal(got.ok.length, 120);
    // Written back as JSON in the page: the same text as the driver's reply
    // read and written the same way, key order included.
    const want = JSON.stringify(fromDriver.ok);
    let at = 0;
    while (at < want.length && got.json[at] === want[at]) at++;
    assert.equal(at, want.length, `the page's reply departs from the driver's at ${at} of ${want.length}: `
      + `${JSON.stringify(got.json.slice(at - 40, at + 40))} for ${JSON.stringify(want.slice(at - 40, at + 40))}`);
    assert.equal(got.json.length, want.length);
    assert.equal(got.ok.find((n) => n.title === `${TITLE} 7`)?.content, `${AWKWARD}\n`.repeat(400) + 7);
    const small = await callInvoke(browser, 'get_country_notes_with_topics', { slug: 'de' });
    assert.deepEqual([small.ok[0].title, small.ok[0].content], [TITLE, AWKWARD]);
  });

  test('calls sent at once run in the order sent and settle in that order', async () => {
    // A large reply first, then small ones and failures: none overtakes
    // another. Each count sees exactly the notes added before it.
    const calls = [
      ['get_country_notes_with_topics', { slug: 'fr' }],
      ['get_country_notes', { slug: 'es' }],
      ['add_note', { countrySlug: 'es', title: 'one', content: '', tags: [] }],
      ['get_country_notes', { slug: 'es' }],
      ['get_country_metadata', { slug: 'zz' }],
      ['add_note', { countrySlug: 'es', title: 'two', content: '', tags: [] }],
      ['get_country_notes', { slug: 'es' }],
      ['no_such_command', {}],
      ['get_country_notes_with_topics', { slug: 'fr' }],
      ['get_country_metadata', { slug: 'es' }],
    ];
    const got = await browser.executeAsync(concurrentScript, calls);
    assert.ok(!got.error, got.error);
    assert.deepEqual(got.order, calls.map((_, i) => i));
    const r = got.results;
    assert.equal(r[0].ok.length, 120);
    assert.deepEqual([r[1].ok, r[3].ok, r[6].ok].map((notes) => notes.map((n) => n.title).sort()), [[], ['one'], ['one', 'two']]);
    assert.deepEqual(r[4], { rejected: 'Country zz not found', type: 'string' });
    assert.deepEqual(r[7], { rejected: 'Command no_such_command not found', type: 'string' });
    assert.equal(r[8].ok.length, 120);
    assert.equal(r[9].ok.name, 'Spain');
  });

  test('failures reject with the plain text, characters outside ASCII intact', async () => {
    const cases = [
      ['get_country_metadata', { slug: 'zé🌍' }, 'Country zé🌍 not found'],
      ['Ünknown — 日本', {}, 'Command Ünknown — 日本 not found'],
      ['get_country_metadata', { slug: 5 }, 'invalid args `slug` for command `get_country_metadata`: invalid type: integer `5`, expected a string'],
      ['plugin:fs|remove', { path: '/tmp' }, 'fs.remove not allowed'],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await callInvoke(browser, name, args), { rejected: text, type: 'string' }, name);
    }
  });

  test('a request is never run cut short: text with a NUL or a lone surrogate runs whole or fails', async () => {
    const request = '{"cmd":"get_country_metadata","args":{"slug":"de"}}';
    // Straight through the page's object, as the page's own invoke never
    // sends such text (JSON.stringify escapes both).
    const post = (text) => browser.executeAsync((text, done) => {
      window.verdalisBridge.postMessage(text).then(
        (bytes) => done({ ok: new TextDecoder().decode(bytes) }),
        (rejected) => done({ rejected, type: typeof rejected }));
    }, text);
    const invalid = (got) => got.type === 'string' && got.rejected.startsWith('invalid command request: ');
    // Whole, each is no request: what follows the NUL or lies beside it is read too.
    for (const text of [`${request}\u0000`, `${request}\u0000{"cmd":"no_such_command"}`, request.replace('"de"', '"d\u0000e"')]) {
      const got = await post(text);
      assert.ok(invalid(got), `${JSON.stringify(text)}: ${JSON.stringify(got)}`);
    }
    const surrogate = 'The command bridge refused a request holding a lone surrogate';
    for (const text of [`${request}\ud800`, `${request}\udc00 trailing`, request.replace('"de"', '"d\ud83ce"')]) {
      assert.deepEqual(await post(text), { rejected: surrogate, type: 'string' }, JSON.stringify(text));
    }
    // Through invoke the same characters arrive escaped and run whole: the
    // failure names the slug with its NUL, and the lone surrogate is the
    // reader's to refuse.
    assert.deepEqual(await callInvoke(browser, 'get_country_metadata', { slug: 'd\u0000e' }),
      { rejected: 'Country d\u0000e not found', type: 'string' });
    const lone = await callInvoke(browser, 'get_country_metadata', { slug: '\ud800' });
    assert.ok(invalid(lone), JSON.stringify(lone));
    // A paired surrogate is no lone one.
    assert.deepEqual(await post(request.replace('"de"', '"d🌍"')), { rejected: 'Country d🌍 not found', type: 'string' });
    assert.equal(JSON.parse((await post(request)).ok).name, 'Germany');
  });

  test('only the app\'s own main frame gets the bridge', async () => {
    const got = await browser.execute(() => {
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const inner = typeof frame.contentWindow.verdalisBridge;
      frame.remove();
      return { main: typeof window.verdalisBridge?.postMessage, inner };
    });
    assert.deepEqual(got, { main: 'function', inner: 'undefined' });
  });
});

// The program runs with a soft and a hard open-files limit of 1,024, what a
// desktop session gives it, which it then cannot raise: every descriptor a
// request or a reply holds counts.
describe('the command bridge under an open-files limit of 1,024', () => {
  let driver;
  let browser;
  let vault;
  // A PNG of about 30 KB: noise does not compress.
  const png = encodePng(88, 88, 6, crypto.randomBytes(88 * 88 * 4));
  const dataUrl = `data:image/png;base64,${png.toString('base64')}`;
  const NOTES = 5;
  const REFS = 300;

  before(async () => {
    assert.ok(png.length > 28000 && png.length < 34000, `${png.length} bytes`);
    const notes = Array.from({ length: NOTES }, (_, n) => ({
      country: 'se',
      title: `Photos ${n}`,
      content: Array.from({ length: REFS }, (_, i) => `Photo ${n}.${i}: ![photo ${i}](assets/photo.png)`).join('\n'),
    }));
    vault = await makeVault('many-images', { notes });
    const [saved] = await onVault(vault.path, [
      { cmd: 'save_note_image', args: { countrySlug: 'se', imageData: png.toString('base64'), filename: 'photo.png' } },
    ]);
    assert.deepEqual(saved, { ok: 'assets/photo.png' });
    driver = await startDriver({ openFiles: 1024 });
    browser = await session(driver);
    await waitForWizard(browser);
    const limits = fs.readFileSync(`/proc/${driver.children()[0]}/limits`, 'utf8');
    assert.match(limits, /^Max open files\s+1024\s+1024\s/m);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('a country page of 1,500 references to a stored image shows every image, and the web process lives', async () => {
    await openVaultViaRecent(browser, vault.path);
    const web = webProcess(driver);
    // The web process's descriptors while the page fetches its images: the
    // replies in flight are bounded, so they stay far below the limit (a
    // reply each, in flight at once, took it past 600 here).
    let peak = 0;
    const sample = setInterval(() => {
      try {
        peak = Math.max(peak, fs.readdirSync(`/proc/${web}/fd`).length);
      } catch {}
    }, 5);
    after(() => clearInterval(sample));
    await go(browser, '/country/se');
    const shown = () => browser.execute((src) => {
      const images = [...document.querySelectorAll('.markdown-content img')];
      return { images: images.length, whole: images.filter((i) => i.src === src).length };
    }, dataUrl);
    await browser.waitUntil(async () => (await shown()).images >= NOTES * REFS, {
      timeout: WAIT,
      timeoutMsg: 'the images did not all show',
    });
    assert.deepEqual(await shown(), { images: NOTES * REFS, whole: NOTES * REFS });
    clearInterval(sample);
    assert.ok(peak > 0 && peak < 256, `${peak} descriptors open in the web process at once`);
    // The one in view is drawn from those bytes.
    const first = await browser.executeAsync((done) => {
      const img = document.querySelector('.markdown-content img');
      img.scrollIntoView();
      img.decode().then(() => done(img.naturalWidth), (e) => done(String(e)));
    });
    assert.equal(first, 88);
    assert.equal(webProcess(driver), web);
    assert.equal((await callInvoke(browser, 'get_country_metadata', { slug: 'se' })).ok?.name, 'Sweden');
  });

  test('10,000 calls at once settle in the order sent, each with its own answer', async () => {
    const web = webProcess(driver);
    const slugs = ['de', 'es', 'se', 'jp', 'br'];
    // Small replies, failures and now and then a large one (the 1,500 references).
    const calls = Array.from({ length: 10000 }, (_, i) => {
      if (i % 500 === 250) return ['get_country_notes', { slug: 'se' }];
      if (i % 100 === 99) return ['get_country_metadata', { slug: 'zz' }];
      return ['get_country_metadata', { slug: slugs[i % slugs.length] }];
    });
    const got = await browser.executeAsync(`${invokeSource}
const [calls, done] = arguments;
const order = [];
Promise.all(calls.map(([name, args], i) => invoke(name, args).then(
  (ok) => { order.push(i); return Array.isArray(ok) ? ok.length : ok.slug; },
  (rejected) => { order.push(i); return 'rejected: ' + rejected; },
))).then((results) => done({ inOrder: order.every((n, i) => n === i), settled: order.length, results }),
  (e) => done({ error: String(e) }));`, calls);
    assert.ok(!got.error, got.error);
    assert.deepEqual([got.inOrder, got.settled], [true, calls.length]);
    const want = calls.map(([name, args]) => (name === 'get_country_notes' ? NOTES
      : args.slug === 'zz' ? 'rejected: Country zz not found' : args.slug));
    assert.deepEqual(got.results, want);
    assert.equal(webProcess(driver), web);
  });
});

// A reload, or the start page loaded again, puts a new document in the same
// web process: what the old one still had queued must not go on running
// beside the new page's own requests.
describe('a page replaced in the same web process', () => {
  let driver;
  let browser;
  let vault;

  before(async () => {
    vault = await makeVault('replaced');
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
    const opened = await callInvoke(browser, 'open_vault', { path: vault.path });
    assert.ok('ok' in opened, JSON.stringify(opened));
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('takes its queued requests with it: after a reload the vault stops growing', async () => {
    const CALLS = 2000;
    const web = webProcess(driver);
    // Queued by the page, not awaited.
    await browser.execute(`${invokeSource}
const calls = arguments[0];
window.vdOldPage = true;
for (let i = 0; i < calls; i++) {
  invoke('add_note', { countrySlug: 'pt', title: 'Queued ' + i, content: '', tags: [] }).catch(() => {});
}`, CALLS);
    // Reloaded at once: the first calls are in flight, the rest wait.
    await browser.refresh();
    await waitForWizard(browser);
    assert.equal(await browser.execute(() => window.vdOldPage ?? false), false, 'the page was not replaced');
    assert.equal(webProcess(driver), web);
    // The old page sends until the new one takes its place, each call as one
    // before it is answered. The shell runs requests in the order they came,
    // so this count lands after every call the old page had in flight.
    const count = async () => {
      const notes = await callInvoke(browser, 'get_country_notes', { slug: 'pt' });
      assert.ok(Array.isArray(notes.ok), JSON.stringify(notes));
      return notes.ok.length;
    };
    const landed = await count();
    assert.ok(landed > 0 && landed < CALLS, `${landed} of the ${CALLS} calls landed`);
    await holds(async () => (await count()) === landed, 'the old page\'s queued calls went on running');
    // And on disk, where the headless driver reads the vault.
    const [, onDisk] = await driverRun([
      { cmd: 'open_vault', args: { path: vault.path } },
      { cmd: 'get_country_notes', args: { slug: 'pt' } },
    ]);
    assert.equal(onDisk.ok.length, landed);
  });

  test('a page gone back to from the history is a new one, whose bridge answers', async () => {
    await browser.execute(() => { window.vdOldPage = true; });
    await browser.url(`${ORIGIN}/no/such/route`);
    await browser.$('h1=404').waitForExist({ timeout: WAIT });
    await browser.back();
    await waitForWizard(browser);
    assert.equal(await browser.execute(() => window.vdOldPage ?? false), false, 'the old page came back');
    const de = await callInvoke(browser, 'get_country_metadata', { slug: 'de' });
    assert.equal(de.ok?.name, 'Germany', JSON.stringify(de));
  });
});
