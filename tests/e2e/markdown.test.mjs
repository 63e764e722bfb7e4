// Long notes in the real window: the slices that a long note is put into the
// page in make, read by WebKit's own parser, the very elements the whole
// HTML makes; and a long note's card on the country page ends up showing
// exactly the renderer's HTML for it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ROOT, WAIT, denseNote, go, makeVault, openVaultViaRecent, session, startDriver, waitForWizard } from './lib.mjs';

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
