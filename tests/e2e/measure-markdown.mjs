// Measures, in the real window, the render of a 20 KB note with ten stored
// images: the page's own Markdown module, its image fetches through the real
// bridge and back end, the HTML put into the page and the next frame drawn.
// It reports; it asserts nothing. Run it under Xvfb as measure.sh runs
// measure.mjs, e.g.
//   VD_BUILD_DIR=build HOME=$(mktemp -d) xvfb-run -a node tests/e2e/measure-markdown.mjs [RUNS] [SPARSE]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { encodePng } from '../../tools/images/png.mjs';
import { ROOT, callInvoke, session, startDriver } from './lib.mjs';

const RUNS = Number(process.argv[2] ?? 30);
// One pixel in SPARSE is noise: 32 gives pictures of about 47 KB each, 8 of
// 150 KB, 2 of 450 KB.
const SPARSE = Number(process.argv[3] ?? 32);

// The renderer module, compiled from its source, run inside the page (its
// one import serves only the view's render counter, which is not measured).
const ts = (await import(path.join(ROOT, 'ui', 'node_modules', 'typescript', 'lib', 'typescript.js'))).default;
const renderSource = ts
  .transpileModule(fs.readFileSync(path.join(ROOT, 'ui', 'src', 'lib', 'features', 'markdown', 'render.ts'), 'utf8'), {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  })
  .outputText.replace(/^import .*$/gm, '').replace(/^export /gm, '');

// An 800 x 600 RGBA picture: flat blocks with some noise in them.
function picture(seed) {
  const w = 800;
  const h = 600;
  const px = Buffer.alloc(w * h * 4);
  let x = seed;
  for (let i = 0; i < w * h; i++) {
    x = (x * 48271) % 2147483647;
    px[i * 4] = ((i % w) >> 5) * 20;
    px[i * 4 + 1] = (Math.floor(i / w) >> 5) * 20;
    px[i * 4 + 2] = i % SPARSE === 0 ? x & 255 : 128;
    px[i * 4 + 3] = 255;
  }
  return encodePng(w, h, 6, px);
}

const vaultParent = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-md-'));
const driver = await startDriver();
const browser = await session(driver);
try {
  await browser.waitUntil(async () => (await browser.getUrl()).startsWith('verdalis://'), { timeout: 15000 });
  const vault = await callInvoke(browser, 'create_minimal_vault', { destination: vaultParent, vaultName: 'Speed' });
  const opened = await callInvoke(browser, 'open_vault', { path: vault.ok });
  if (!opened.ok) throw new Error(`open_vault: ${JSON.stringify(opened)}`);

  const names = [];
  let imageBytes = 0;
  for (let i = 0; i < 10; i++) {
    const png = picture(i + 1);
    imageBytes += png.length;
    const name = `${1734350000000 + i}.png`;
    const saved = await callInvoke(browser, 'save_note_image', { countrySlug: 'fr', imageData: png.toString('base64'), filename: name });
    if (saved.ok !== `assets/${name}`) throw new Error(`save_note_image: ${JSON.stringify(saved)}`);
    names.push(name);
  }

  const paragraph =
    'The **delta** towns trade _salt_ and ==timber== along the `river road`; see [the survey](https://example.com/survey) ' +
    'and [the notes](/topics) for the older routes.\n';
  const parts = [];
  for (let i = 0; parts.join('').length < 20000; i++) {
    parts.push(i % 8 === 0 ? `## Section ${i}\n` : '', paragraph, i % 5 === 0 ? '- one\n- two\n1. first\n\n' : '\n');
    if (i % 4 === 0 && i / 4 < 10) parts.push(`![Figure ${i / 4}](assets/${names[i / 4]})\n`);
  }
  const note = parts.join('').slice(0, 20480);

  // The page's policy allows no eval: the module's text travels inside the
  // script that WebDriver runs.
  const measure = (renderMarkdown, note, runs, done) => {
      const bridge = window.verdalisBridge;
      const fetchImage = async (imageFilename) =>
        JSON.parse(new TextDecoder().decode(await bridge.postMessage(JSON.stringify({ cmd: 'get_note_image', args: { countrySlug: 'fr', imageFilename } }))));
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const box = document.createElement('div');
      box.className = 'markdown-content';
      document.body.prepend(box);
      (async () => {
        const render = [];
        const shown = [];
        const placed = [];
        const fetchOnly = [];
        const pageOnly = [];
        const names = [...note.matchAll(/assets\/([^)]+)\)/g)].map((m) => m[1]);
        const replies = new Map();
        for (const n of names) replies.set(n, await fetchImage(n));
        for (let i = 0; i < runs; i++) {
          const f0 = performance.now();
          await Promise.all(names.map(fetchImage));
          fetchOnly.push(performance.now() - f0);
          const p0 = performance.now();
          await renderMarkdown(note, async (n) => replies.get(n));
          pageOnly.push(performance.now() - p0);
          box.innerHTML = '';
          await frame();
          const t0 = performance.now();
          const html = await renderMarkdown(note, fetchImage);
          const t1 = performance.now();
          box.innerHTML = html;
          // Force style and layout, then wait for the frame that shows it.
          box.getBoundingClientRect();
          const t2 = performance.now();
          await frame();
          const t3 = performance.now();
          render.push(t1 - t0);
          placed.push(t2 - t0);
          shown.push(t3 - t0);
        }
        const imgs = box.querySelectorAll('img').length;
        const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        return {
          render: median(render), placed: median(placed), shown: median(shown), max: Math.max(...shown), imgs, htmlLength: box.innerHTML.length,
          fetchOnly: median(fetchOnly), pageOnly: median(pageOnly),
        };
      })().then(done, (e) => done({ error: String(e) }));
  };
  const result = await browser.executeAsync(
    `${renderSource}\nreturn (${measure.toString()})(renderMarkdown, ...arguments);`,
    note,
    RUNS,
  );
  if (result.error) throw new Error(result.error);
  console.log(`note ${note.length} characters, ${result.imgs} images (${(imageBytes / 1024).toFixed(0)} KB as PNG), HTML ${(result.htmlLength / 1024).toFixed(0)} KB`);
  console.log(`the ten fetches alone: median ${result.fetchOnly.toFixed(1)} ms; the render alone (replies at hand): median ${result.pageOnly.toFixed(1)} ms`);
  console.log(`render with the ten fetches through the bridge: median ${result.render.toFixed(1)} ms`);
  console.log(`render and put into the page, laid out: median ${result.placed.toFixed(1)} ms`);
  console.log(`render, put into the page and the next frame: median ${result.shown.toFixed(1)} ms, max ${result.max.toFixed(1)} ms (${RUNS} runs)`);
} finally {
  await browser.deleteSession().catch(() => {});
  await driver.stop();
  fs.rmSync(vaultParent, { recursive: true, force: true });
}
