// The Verdalis globe, drawn by supersampling: a shaded sphere with a latitude
// and longitude grid and a dark rim. The application icons and the page icon
// share it and differ only in size and colours.

const SS = 4; // samples per axis per pixel, for smooth edges
const TILT = (20 * Math.PI) / 180; // the poles lean towards the viewer
const SPIN = (-15 * Math.PI) / 180;
const GRID = (30 * Math.PI) / 180;
const LIGHT = (() => {
  const v = [-0.45, -0.55, 0.7];
  const n = Math.hypot(...v);
  return v.map((x) => x / n);
})();

// Returns size*size pixels of `channels` colour bytes followed by one alpha
// byte. shade(null) gives the rim's colour; shade({ lit, onLine }) a point of
// the sphere, `lit` from 0 to 1 and `onLine` for the grid.
export function drawGlobe(size, { radius, rim, lineHalf, channels, shade }) {
  const c = size / 2;
  const nearLine = (a) => {
    const r = ((a % GRID) + GRID) % GRID;
    return Math.min(r, GRID - r) < lineHalf;
  };
  const stride = channels + 1;
  const out = Buffer.alloc(size * size * stride);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      const sum = new Array(channels).fill(0);
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const x = px + (sx + 0.5) / SS - c;
          const y = py + (sy + 0.5) / SS - c;
          const r = Math.hypot(x, y);
          if (r > radius + rim) continue;
          cover++;
          let col;
          if (r > radius) {
            col = shade(null);
          } else {
            const nx = x / radius, ny = y / radius;
            const nz = Math.sqrt(Math.max(0, 1 - nx * nx - ny * ny));
            const ty = ny * Math.cos(TILT) - nz * Math.sin(TILT);
            const tz = ny * Math.sin(TILT) + nz * Math.cos(TILT);
            const lat = Math.asin(Math.max(-1, Math.min(1, -ty)));
            const lon = Math.atan2(nx, tz) + SPIN;
            const lit = Math.max(0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]);
            col = shade({ lit, onLine: nearLine(lat) || nearLine(lon) });
          }
          for (let i = 0; i < channels; i++) sum[i] += col[i];
        }
      }
      const o = (py * size + px) * stride;
      if (cover) for (let i = 0; i < channels; i++) out[o + i] = Math.round(sum[i] / cover);
      out[o + channels] = Math.round((cover * 255) / (SS * SS));
    }
  }
  return out;
}
