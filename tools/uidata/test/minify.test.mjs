// The minified map and flags must draw as their sources do, and the map must
// keep everything the interface reads from it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import { buildWorldSvg, listFlags, minifySvg, readFlag, FLAG_SVGO } from '../generate.mjs';
import { rasterise, solidDifferences } from './raster.mjs';

// The tooltip shows a flag 360 px wide.
const FLAG_WIDTH = 360;

async function inParallel(items, fn) {
  const out = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.max(2, os.availableParallelism()) }, worker));
  return out;
}

test('every minified flag draws as its source', async () => {
  const flags = listFlags();
  const changed = await inParallel(flags, async (f) => {
    const [before, after] = await Promise.all([rasterise(f.source, FLAG_WIDTH), rasterise(f.bytes, FLAG_WIDTH)]);
    const solid = solidDifferences(before, after);
    return solid > 0 ? `${f.name} (${solid} px)` : null;
  });
  assert.deepEqual(changed.filter(Boolean), []);
  const sourceBytes = flags.reduce((n, f) => n + Buffer.byteLength(f.source), 0);
  const bytes = flags.reduce((n, f) => n + f.bytes.length, 0);
  assert.ok(bytes < sourceBytes * 0.85, `flags shrank only from ${sourceBytes} to ${bytes} bytes`);
});

test('the comparison sees a shape that vanishes: svgo defaults drop Niue\'s stars', async () => {
  const niue = readFlag('nu.svg');
  const broken = minifySvg(niue.source, { floatPrecision: FLAG_SVGO.floatPrecision, plugins: ['preset-default'] });
  assert.match(broken, /scale\(0\)/);
  const [before, after] = await Promise.all([rasterise(niue.source, FLAG_WIDTH), rasterise(broken, FLAG_WIDTH)]);
  assert.ok(solidDifferences(before, after) > 50);
  // Its own minified form keeps them.
  assert.equal(solidDifferences(before, await rasterise(niue.bytes, FLAG_WIDTH)), 0);
});

// Every element with its attributes (path data aside) and text, in order.
function structure(svg) {
  const items = [];
  for (const m of svg.matchAll(/<(\/?)([a-z]+)\b([^>]*?)\/?>|([^<]+)/g)) {
    const [, close, name, attrText, text] = m;
    if (text !== undefined) {
      if (text.trim()) items.push(`text ${text}`);
      continue;
    }
    if (close) continue;
    const attrs = [...attrText.matchAll(/([\w:-]+)="([^"]*)"/g)]
      .filter(([, k]) => k !== 'd')
      .map(([, k, v]) => `${k}=${v}`);
    items.push(`${name} ${attrs.join(' ')}`);
  }
  return items;
}

test('the minified map keeps every element, attribute and text but rewrites only path data', async () => {
  const world = buildWorldSvg();
  assert.ok(world.svg.length < world.source.length * 0.7, `map shrank only from ${world.source.length} to ${world.svg.length}`);
  assert.deepEqual(structure(world.svg), structure(world.source));

  // What the map code reads, spelled out.
  const root = world.svg.slice(0, world.svg.indexOf('>') + 1);
  for (const attr of ['class="map"', 'version="1.2"', 'baseProfile="tiny"', 'width="800"', 'height="387"',
    'viewBox="0 0 800 387"', 'stroke-linecap="round"', 'stroke-linejoin="round"']) assert.ok(root.includes(` ${attr}`), attr);
  assert.match(world.svg, /<g id="ne_110m_admin_0_countries">/);
  assert.match(world.svg, /<g id="microstates" transform="translate\(0, -9.96\) scale\(1\)">/);
  assert.equal((world.svg.match(/<path id="[^"]+"/g) || []).length, 177);
  assert.equal((world.svg.match(/<path id="-99"/g) || []).length, 5);
  assert.equal((world.svg.match(/fill-rule="evenodd"/g) || []).length, 29);
  assert.equal((world.svg.match(/<circle cx="[\d.]+" cy="[\d.]+" r=".8" data-code="[A-Z]{2}" data-name="[^"]+"\/>/g) || []).length, 18);
  for (const [code, name] of [['FJ', 'Fiji'], ['CO', 'Colombia']]) {
    assert.ok(world.svg.includes(`<a href="/country/${code.toLowerCase()}/" data-iso="${code}" aria-label="${name}">` +
      `<title>${name}</title><path id="${code}"`), code);
  }

  const [before, after] = await Promise.all([rasterise(world.source, 1600), rasterise(world.svg, 1600)]);
  assert.equal(solidDifferences(before, after), 0);
});
