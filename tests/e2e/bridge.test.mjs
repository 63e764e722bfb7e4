// The command bridge in the real window: replies arrive as bytes, decoded
// and parsed by the page's `invoke`. What could go wrong on the way: order,
// large replies, characters outside ASCII, failure texts, frames that should
// not reach the shell.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { callInvoke, driverRun, invokeSource, makeVault, session, startDriver, waitForWizard } from './lib.mjs';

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
