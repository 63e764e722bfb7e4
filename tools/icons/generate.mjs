#!/usr/bin/env node
// Draws the application icon (a lit globe with a grid, in the interface's
// blue) and writes packaging/icons/:
//   hicolor/<N>x<N>/apps/com.verdalis.app.png  for N in 16, 24, 32, 48, 64, 128, 256
//   window-icon.rgba                           the 32 x 32 window icon, raw RGBA (4096 bytes)
// The output is byte-identical on every run; the files are committed, so the
// build needs this script only when the picture changes.
//   node tools/icons/generate.mjs [OUTDIR]

import fs from 'node:fs';
import path from 'node:path';
import { drawGlobe } from '../images/globe.mjs';
import { encodePng } from '../images/png.mjs';
import { fileURLToPath } from 'node:url';

export const SIZES = [16, 24, 32, 48, 64, 128, 256];

// rgba: size*size*4 bytes, rows top down, not premultiplied.
export function encodeRgbaPng(size, rgba) {
  return encodePng(size, size, 6, rgba);
}

const RIM = [30, 64, 175]; // verdalis-blue-800
const DEEP = [29, 78, 216]; // 700
const LIT = [96, 165, 250]; // 400
const GRID = [219, 234, 254]; // 100

export function drawIcon(size) {
  const R = size * 0.44;
  return drawGlobe(size, {
    radius: R,
    rim: Math.max(1, size * 0.035),
    // Grid lines keep about a pixel's width at small sizes.
    lineHalf: Math.max((2.2 * Math.PI) / 180, 0.55 / R),
    channels: 3,
    shade: (p) => {
      if (!p) return RIM;
      const col = DEEP.map((d, i) => d + (LIT[i] - d) * p.lit);
      return p.onLine ? col.map((v, i) => v + (GRID[i] - v) * 0.75) : col;
    },
  });
}

export function generate(outDir) {
  for (const size of SIZES) {
    const dir = path.join(outDir, 'hicolor', `${size}x${size}`, 'apps');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'com.verdalis.app.png'), encodeRgbaPng(size, drawIcon(size)));
  }
  const windowIcon = drawIcon(32);
  if (windowIcon.length !== 4096) throw new Error('the window icon must be 32 x 32 RGBA');
  fs.writeFileSync(path.join(outDir, 'window-icon.rgba'), windowIcon);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const outDir = process.argv[2] ?? path.join(here, '..', '..', 'packaging', 'icons');
  generate(outDir);
  console.log(`icons written to ${outDir}`);
}
