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
import { encodePng } from '../png/png.mjs';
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
  const SS = 4; // samples per axis per pixel, for smooth edges
  const c = size / 2;
  const R = size * 0.44;
  const rim = Math.max(1, size * 0.035);
  const tilt = (20 * Math.PI) / 180;
  const spin = (-15 * Math.PI) / 180;
  const grid = (30 * Math.PI) / 180;
  // Grid lines keep about a pixel's width at small sizes.
  const lineHalf = Math.max((2.2 * Math.PI) / 180, 0.55 / R);
  const light = [-0.45, -0.55, 0.7].map((x, _, v) => x / Math.hypot(...v));
  const nearLine = (a) => {
    const r = ((a % grid) + grid) % grid;
    return Math.min(r, grid - r) < lineHalf;
  };
  const out = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      const sum = [0, 0, 0];
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const x = px + (sx + 0.5) / SS - c;
          const y = py + (sy + 0.5) / SS - c;
          const r = Math.hypot(x, y);
          if (r > R + rim) continue;
          cover++;
          let col = RIM;
          if (r <= R) {
            const nx = x / R, ny = y / R;
            const nz = Math.sqrt(Math.max(0, 1 - nx * nx - ny * ny));
            const ty = ny * Math.cos(tilt) - nz * Math.sin(tilt);
            const tz = ny * Math.sin(tilt) + nz * Math.cos(tilt);
            const lat = Math.asin(Math.max(-1, Math.min(1, -ty)));
            const lon = Math.atan2(nx, tz) + spin;
            const lit = Math.max(0, nx * light[0] + ny * light[1] + nz * light[2]);
            col = DEEP.map((d, i) => d + (LIT[i] - d) * lit);
            if (nearLine(lat) || nearLine(lon)) col = col.map((v, i) => v + (GRID[i] - v) * 0.75);
          }
          for (let i = 0; i < 3; i++) sum[i] += col[i];
        }
      }
      const o = (py * size + px) * 4;
      if (cover) for (let i = 0; i < 3; i++) out[o + i] = Math.round(sum[i] / cover);
      out[o + 3] = Math.round((cover * 255) / (SS * SS));
    }
  }
  return out;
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
