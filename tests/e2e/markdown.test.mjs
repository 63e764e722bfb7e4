// Long notes in the real window: the slices that a long note is put into the
// page in make, read by WebKit's own parser, the very elements the whole
// HTML makes; and a long note's card on the country page ends up showing
// exactly the renderer's HTML for it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ROOT, WAIT, denseNote, go, makeVault, openVaultViaRecent, screenshots, session, startDriver, waitForWizard } from './lib.mjs';

// The renderer module, compiled from its source and run inside the page (its
// one import serves only the view's render counter, which is not used here).
const ts = (await import(path.join(ROOT, 'ui', 'node_modules', 'typescript', 'lib', 'typescript.js'))).default;
const renderSource = ts
  .transpileModule(fs.readFileSync(path.join(ROOT, 'ui', 'src', 'lib', 'features', 'markdown', 'render.ts'), 'utf8'), {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  })
  .outputText.replace(/^import .*$/gm, '').replace(/^export /gm, '');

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

const para = (i) => `Talks ${i} went on **late** into the _night_; see [the report](https://example.com/${i}) and \`vote ${i}\`.`;
const paras = (n, from = 0) => Array.from({ length: n }, (_, i) => para(from + i)).join('\n\n');

// Notes whose tags cross or run across paragraphs, where the parser keeps or
// reopens elements past a paragraph's end.
const NOTES = [
  ['plain paragraphs', paras(40)],
  ['bold across a paragraph break', `${paras(5)}\n\n**open\n\nclosed** here\n\n${paras(5, 10)}`],
  ['bold and italic that cross', `${paras(5)}\n\n**a _b** c_\n\n${paras(5, 10)}`],
  ['a highlight holding a list', `${paras(5)}\n\n==a\n- b==\n\n${paras(5, 10)}`],
  ['a highlight at the start across paragraphs', `==a\n\nb==\n\n${paras(5)}`],
  ['inline code across a list and paragraphs', `${paras(3)}\n\n\`a\n- b\n\nc\` d\n\n${paras(3, 10)}`],
  ['a link across paragraphs', `${paras(3)}\n\n[a\n\nb](https://example.com)\n\n${paras(3, 10)}`],
  ['headings, lists and an open bold', `## A\n- x\n- **y\n1. z\n\n### B\n\n${paras(4)}\n\nend**\n\n${paras(4, 10)}`],
  ['a note that begins with a tag', `**Bold** start\n\n${paras(10)}`],
  ['a dense note', denseNote(60000)],
];

test('the slices of a rendered note make the same elements as the whole', async () => {
  const results = await browser.executeAsync(
    `${renderSource}\nreturn (${((notes, done) => {
      (async () => {
        const out = [];
        for (const [name, note] of notes) {
          const html = await renderMarkdown(note, null, location.href);
          const whole = document.createElement('div');
          whole.innerHTML = html;
          for (const min of [1, 200]) {
            const slices = htmlSlices(html, min);
            const box = document.createElement('div');
            const holder = document.createElement('div');
            for (const slice of slices) {
              holder.innerHTML = slice;
              box.append(...holder.childNodes);
            }
            out.push({ name, min, slices: slices.length, same: box.innerHTML === whole.innerHTML });
          }
        }
        return out;
      })().then(done, (e) => done(String(e)));
    }).toString()})(...arguments);`,
    NOTES,
  );
  assert.ok(Array.isArray(results), String(results));
  for (const r of results) assert.ok(r.same, `${r.name} (slices of at least ${r.min}): the slices differ from the whole`);
  // The table must reach the cuts: most notes are cut in several places.
  assert.ok(results.filter((r) => r.slices > 2).length >= 10, JSON.stringify(results));
});

test("a long note's card shows the renderer's HTML for it", async () => {
  const note = `${denseNote(150000, 'middle')}\n\n**a _b** c_\n\n${denseNote(150000)}`;
  const vault = await makeVault('long-note', { notes: [{ country: 'de', title: 'Long', content: note }] });
  await openVaultViaRecent(browser, vault.path);
  await go(browser, '/country/de');
  await browser.$('article.note-card .markdown-content').waitForExist({ timeout: WAIT });
  const expected = await browser.executeAsync(
    `${renderSource}\nreturn (${((note, done) => {
      renderMarkdown(note, null, location.href).then((html) => {
        const whole = document.createElement('div');
        whole.innerHTML = html;
        done(whole.innerHTML);
      });
    }).toString()})(...arguments);`,
    note,
  );
  assert.ok(expected.length > note.length);
  await browser.waitUntil(
    () => browser.execute((expected) => document.querySelector('article.note-card .markdown-content').innerHTML === expected, expected),
    { timeout: WAIT, timeoutMsg: 'the card does not show the whole note as the renderer renders it' },
  );
});

// Notes in Arabic and Hebrew: each paragraph and each line after a line break
// runs in the direction of its own text. A right-to-left line starts at the
// right edge with its first word, its full stop ends up at the left end, and
// a Latin word or a number inside it stays where the sentence puts it; an
// English paragraph beside it stays left to right.
const ARABIC = ['عقدت المحادثات في الرباط.', '', 'وصل 25 مندوبا من NATO إلى المؤتمر.', '', 'The summary is in English.'].join('\n');
const HEBREW = ['## סיכום השבוע', 'השיחות נערכו בירושלים.', 'הוועידה של UN נפתחה ב-2026 בבוקר.', '', '- ההצבעה הראשונה הסתיימה.'].join('\n');
// Each line as rendered: its first word, whether it is right to left, and
// the Latin word or number that must follow the first word.
const LINES = [
  { line: 'عقدت المحادثات في الرباط.', first: 'عقدت', rtl: true },
  { line: 'وصل 25 مندوبا من NATO إلى المؤتمر.', first: 'وصل', rtl: true, inner: 'NATO' },
  { line: 'The summary is in English.', first: 'The', rtl: false },
  { line: 'סיכום השבוע', first: 'סיכום', rtl: true },
  { line: 'השיחות נערכו בירושלים.', first: 'השיחות', rtl: true },
  { line: 'הוועידה של UN נפתחה ב-2026 בבוקר.', first: 'הוועידה', rtl: true, inner: 'UN' },
  { line: 'ההצבעה הראשונה הסתיימה.', first: 'ההצבעה', rtl: true },
];

// A topic note: its page draws its card and body in the same way.
const TOPIC_NOTE = { line: 'انتهى التصويت الأول.', first: 'انتهى', rtl: true };

// Where the pieces of each line are drawn inside the elements matched by
// `root`, and the room that the line's block (matched by `block`) leaves on
// either side of it.
const measureLines = (browser, root, block, lines) =>
  browser.execute(
    (root, block, lines) => {
      // The boxes of the characters from `from` to `to`: a range that ends
      // where one run of a direction meets another also gives an empty box
      // at the other end of its run, which is left out.
      const rect = (node, from, to) => {
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        const boxes = [...range.getClientRects()].filter((r) => r.width > 0);
        if (boxes.length === 0) return range.getBoundingClientRect();
        return { left: Math.min(...boxes.map((r) => r.left)), right: Math.max(...boxes.map((r) => r.right)) };
      };
      return lines.map(({ line, first, inner }) => {
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        let node = walker.nextNode();
        while (node && !(node.data.includes(line) && node.parentElement.closest(root))) node = walker.nextNode();
        if (!node) return { line, missing: true };
        const at = node.data.indexOf(line);
        const whole = rect(node, at, at + line.length);
        const box = node.parentElement.closest(block).getBoundingClientRect();
        const firstWord = rect(node, at, at + first.length);
        const last = rect(node, at + line.length - 1, at + line.length);
        const innerAt = inner === undefined ? -1 : node.data.indexOf(inner, at);
        return {
          line,
          leftRoom: whole.left - box.left,
          rightRoom: box.right - whole.right,
          first: { left: firstWord.left, right: firstWord.right },
          last: { left: last.left, right: last.right },
          inner: innerAt < 0 ? null : rect(node, innerAt, innerAt + inner.length).right,
        };
      });
    },
    root,
    block,
    lines,
  );

// `aligned`: each line also starts at the edge of its block that its
// direction starts from.
function checkLines(measured, lines, aligned) {
  for (const [i, m] of measured.entries()) {
    const { rtl, inner } = lines[i];
    const where = `${m.line}: ${JSON.stringify(m)}`;
    assert.ok(!m.missing, `${m.line} is not shown`);
    if (rtl) {
      assert.ok(m.last.right <= m.first.left + 0.5, `the last character is left of the first word; ${where}`);
      if (inner) assert.ok(m.inner <= m.first.left + 0.5, `${inner} is left of the first word; ${where}`);
      if (aligned) assert.ok(m.rightRoom < m.leftRoom, `starts at the right edge; ${where}`);
    } else {
      assert.ok(m.last.left >= m.first.right - 0.5, `the full stop is right of the first word; ${where}`);
      if (aligned) assert.ok(m.leftRoom < m.rightRoom, `starts at the left edge; ${where}`);
    }
  }
}

test('Arabic and Hebrew notes run right to left, paragraph by paragraph, in the cards, the editor and the search', async () => {
  const vault = await makeVault('rtl', {
    notes: [
      { country: 'ma', title: 'محادثات الرباط.', content: ARABIC },
      { country: 'ma', title: 'שיחות בירושלים.', content: HEBREW },
    ],
    topics: [{ title: 'Maghreb', countries: ['ma'], notes: [{ title: 'ملخص الأسبوع.', content: TOPIC_NOTE.line, targets: ['ma'] }] }],
  });
  await openVaultViaRecent(browser, vault.path);
  await go(browser, '/country/ma');
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll('article.note-card .markdown-content li').length === 1), {
    timeout: WAIT,
    timeoutMsg: 'the two notes were not rendered',
  });

  // The pictures first, to show what a failing check below saw.
  await screenshots(browser, 'markdown-rtl-arabic');
  await browser.execute(() => document.querySelectorAll('article.note-card')[1].scrollIntoView());
  await screenshots(browser, 'markdown-rtl-hebrew');
  checkLines(await measureLines(browser, '.markdown-content', 'p, h1, h2, h3, li, .markdown-content', LINES), LINES, true);
  const directions = (selector) => browser.execute((s) => [...document.querySelectorAll(s)].map((e) => getComputedStyle(e).direction), selector);
  assert.deepEqual(await directions('article.note-card h3'), ['rtl', 'rtl', 'rtl'], "the cards' titles");

  // The edit window's fields follow the note's text.
  await (await browser.$('//article[contains(@class,"note-card")][.//h3[normalize-space()="محادثات الرباط."]]//button[contains(@class,"edit-note")]')).click();
  const dialog = await browser.$('[role="dialog"]');
  await dialog.waitForDisplayed({ timeout: WAIT });
  await browser.waitUntil(async () => (await browser.$('[role="dialog"] textarea').getValue()) !== '', { timeout: WAIT });
  await screenshots(browser, 'markdown-rtl-edit');
  assert.deepEqual(await directions('[role="dialog"] input.note-title, [role="dialog"] textarea'), ['rtl', 'rtl'], "the edit window's fields");
  await browser.keys('Escape');
  await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT, timeoutMsg: 'the edit window stayed' });

  // A search row's title and snippet; the snippet's lines, run together,
  // each keep their own order.
  await browser.keys(['Control', 'k']);
  await browser.$('#search-input').waitForDisplayed({ timeout: WAIT });
  await browser.$('#search-input').setValue('NATO');
  await browser.waitUntil(async () => (await browser.$('.search-count').getText()) === '1 result', { timeout: WAIT });
  await screenshots(browser, 'search-rtl');
  assert.deepEqual(await directions('.search-result span.font-semibold, .search-result p'), ['rtl', 'rtl'], "the search row's title and snippet");
  const snippet = LINES.slice(0, 3);
  checkLines(await measureLines(browser, '.search-result p', '.search-result p', snippet), snippet, false);
  await browser.keys('Escape');
  await browser.waitUntil(async () => !(await browser.$('#search-input').isExisting()), { timeout: WAIT, timeoutMsg: 'the search stayed open' });

  // The topic page's card of a topic note.
  await go(browser, `/topic/${vault.topics[0].id}`);
  await browser.$('.topic-note-card .markdown-content p').waitForExist({ timeout: WAIT });
  await screenshots(browser, 'topic-rtl');
  checkLines(await measureLines(browser, '.topic-note-card .markdown-content', 'p', [TOPIC_NOTE]), [TOPIC_NOTE], true);
  assert.deepEqual(await directions('.topic-note-card h3'), ['rtl'], "the topic note card's title");
});
