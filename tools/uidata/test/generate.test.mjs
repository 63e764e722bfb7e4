import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { tidyPath, encodeGreyAlphaPng, TABLE_CODES } from '../generate.mjs';

const script = fileURLToPath(new URL('../generate.mjs', import.meta.url));

function listTree(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(dir, p));
    }
  };
  walk(dir);
  return out;
}

// Splits a PNG into chunks, checking every CRC with an independent implementation.
function readPng(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let at = 8; at < buf.length;) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('ascii', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    assert.equal(buf.readUInt32BE(at + 8 + len), zlib.crc32(buf.subarray(at + 4, at + 8 + len)), `CRC of ${type}`);
    chunks.push({ type, data });
    at += 12 + len;
  }
  return chunks;
}

// One run of the generator, made on first use and shared by the tests that
// only read its files.
let firstRun = null;
function generated() {
  if (!firstRun) {
    firstRun = fs.mkdtempSync(path.join(os.tmpdir(), 'uidata-a-'));
    execFileSync(process.execPath, [script, firstRun]);
  }
  return firstRun;
}
after(() => {
  if (firstRun) fs.rmSync(firstRun, { recursive: true, force: true });
});

test('two runs write the same files byte for byte', () => {
  const a = generated();
  const b = fs.mkdtempSync(path.join(os.tmpdir(), 'uidata-b-'));
  try {
    execFileSync(process.execPath, [script, b]);
    const files = listTree(a);
    assert.deepEqual(listTree(b), files);
    assert.equal(files.length, 1 + 1 + 255);
    for (const f of files) assert.ok(fs.readFileSync(path.join(a, f)).equals(fs.readFileSync(path.join(b, f))), f);

    // Flags are looked up by the lower-case code only.
    for (const code of TABLE_CODES) assert.ok(files.includes(`flags/${code}.svg`), code);
    assert.ok(!files.includes('flags/an.svg'));
    assert.ok(files.every((f) => f === f.toLowerCase()));

    const svg = fs.readFileSync(path.join(a, 'maps/world.svg'), 'utf8');
    assert.match(svg, /^<svg [^>]*class="map" version="1.2" baseProfile="tiny" width="800" height="387" viewBox="0 0 800 387"/);
    assert.equal((svg.match(/<path /g) || []).length, 177);
    assert.equal((svg.match(/<circle /g) || []).length, 18);
    assert.match(svg, /<a href="\/country\/fj\/" data-iso="FJ" aria-label="Fiji"><title>Fiji<\/title><path id="FJ"/);
  } finally {
    fs.rmSync(b, { recursive: true, force: true });
  }
});

test('usage error without OUTDIR', () => {
  assert.throws(() => execFileSync(process.execPath, [script], { stdio: 'pipe' }), (e) => e.status === 2);
});

test('favicon is a 128 x 128 grey-alpha PNG of a round picture', () => {
  const chunks = readPng(fs.readFileSync(path.join(generated(), 'favicon.png')));
  assert.deepEqual(chunks.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
  const ihdr = chunks[0].data;
  assert.deepEqual([ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ...ihdr.subarray(8)], [128, 128, 8, 4, 0, 0, 0]);
  const raw = zlib.inflateSync(chunks[1].data);
  assert.equal(raw.length, 128 * (1 + 128 * 2));
  const alpha = (x, y) => raw[y * 257 + 1 + x * 2 + 1];
  assert.equal(alpha(0, 0), 0, 'corners are transparent');
  assert.equal(alpha(127, 127), 0);
  assert.equal(alpha(64, 64), 255, 'the globe is opaque');
});

test('encoder writes each row behind a filter byte, in order', () => {
  // 2 x 2: (grey, alpha) = (1,2) (3,4) / (5,6) (7,8)
  const png = encodeGreyAlphaPng(2, 2, Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]));
  const idat = readPng(png).find((c) => c.type === 'IDAT');
  assert.deepEqual([...zlib.inflateSync(idat.data)], [0, 1, 2, 3, 4, 0, 5, 6, 7, 8]);
  assert.throws(() => encodeGreyAlphaPng(2, 2, Buffer.alloc(7)));
});

test('tidyPath drops repeated points and rings that collapse', () => {
  const cases = [
    ['M1,1L2,2L3,1Z', 'M1,1L2,2L3,1Z'],
    ['M1,1L1,1L2,2L2,2L3,1Z', 'M1,1L2,2L3,1Z'],
    ['M1,1L2,2L3,1L1,1Z', 'M1,1L2,2L3,1Z'],
    ['M1,1L1,1L2,2Z', ''],
    ['M5,5L5,5L5,5ZM1,1L2,2L3,1Z', 'M1,1L2,2L3,1Z'],
    ['M1,1L2,2L3,1ZM4,4L5,5L6,4Z', 'M1,1L2,2L3,1ZM4,4L5,5L6,4Z'],
  ];
  for (const [input, want] of cases) assert.equal(tidyPath(input), want, input);
});
