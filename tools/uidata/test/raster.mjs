// Draws SVG text to RGBA pixels with librsvg's rsvg-convert, and compares two
// drawings, so the tests can tell a change that shows from anti-aliasing.
import { execFile } from 'node:child_process';
import zlib from 'node:zlib';

// Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what rsvg-convert
// writes: RGB when the drawing is opaque) into RGBA.
export function decodePng(buf) {
  let at = 8;
  let width = 0, height = 0, channels = 4;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('ascii', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0)
        throw new Error('not an 8-bit RGB or RGBA non-interlaced PNG');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const e = a + b - c, pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`PNG filter ${filter}`);
      }
      row[i] = (line[i] + p) & 0xff;
    }
  }
  if (channels === 4) return { width, height, rgba: rows };
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0, j = 0; i < rows.length; i += 3, j += 4) rows.copy(rgba, j, i, i + 3);
  return { width, height, rgba };
}

// The SVG drawn `width` pixels wide.
export function rasterise(svg, width) {
  return new Promise((resolve, reject) => {
    const child = execFile('rsvg-convert', ['--width', String(width), '--format', 'png'],
      { encoding: 'buffer', maxBuffer: 64 << 20 }, (err, stdout) => {
        if (err) reject(err);
        else resolve(decodePng(stdout));
      });
    child.stdin.end(svg);
  });
}

// Anti-aliasing moves edge pixels a little and leaves lines one or two
// pixels wide; a lost, added or moved shape changes a solid patch. A pixel
// differs when a channel (alpha included) moves by more than `tolerance`; the
// count is of differing pixels whose eight neighbours all differ too, so the
// thin seams along edges count for nothing.
export function solidDifferences(a, b, tolerance = 64) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  const { width, height } = a;
  const differs = new Uint8Array(width * height);
  for (let p = 0; p < width * height; p++) {
    for (let c = 0; c < 4; c++) {
      if (Math.abs(a.rgba[p * 4 + c] - b.rgba[p * 4 + c]) > tolerance) {
        differs[p] = 1;
        break;
      }
    }
  }
  let solid = 0;
  for (let y = 1; y < height - 1; y++) {
    for (let x = 1; x < width - 1; x++) {
      let all = true;
      for (let dy = -1; dy <= 1 && all; dy++)
        for (let dx = -1; dx <= 1 && all; dx++) all = differs[(y + dy) * width + x + dx] === 1;
      if (all) solid++;
    }
  }
  return solid;
}
