// The tooltip's arrow takes the colour of one pixel near the top of the flag,
// so that it looks like part of the flag.
import type { ArrowSide, Placement } from './tooltip';

export const FLAG_TIMEOUT_MS = 2000;

// The canvas a flag is drawn on to be sampled: its natural size, where sizes of
// 0 (an SVG without its own) count as 100 by 60. A flag whose natural size is
// only its view box (5 by 3 for Germany) is drawn larger, in proportion, so the
// sampled pixel lies inside a stripe rather than on an antialiased edge.
export function flagCanvasSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const w = naturalWidth || 100;
  const h = naturalHeight || 60;
  const scale = w < 100 ? 100 / w : 1;
  return { width: Math.round(w * scale), height: Math.round(h * scale) };
}

// The pixel whose colour the arrow takes: near the top, towards the arrow's side.
export function flagSamplePoint(width: number, height: number, side: ArrowSide): { x: number; y: number } {
  const at = side === 'left' ? 0.1 : side === 'right' ? 0.9 : 0.5;
  return { x: Math.floor(width * at), y: Math.floor(Math.min(10, height * 0.15)) };
}

export type FlagSampler = (code: string, side: ArrowSide) => Promise<string | undefined>;

// Only the one pixel is painted: the flag is drawn at the canvas size, moved
// so that the pixel lands on a 1 by 1 canvas. Some flags' view boxes are
// thousands of pixels wide (Canada's 9600 by 4800), and a canvas of that size
// would hold hundreds of MB for one colour, or fail outright. The canvas is
// read, never shown, so it is asked to stay in memory rather than on the GPU.
function readPixel(img: HTMLImageElement, side: ArrowSide): string {
  const { width, height } = flagCanvasSize(img.naturalWidth, img.naturalHeight);
  const { x, y } = flagSamplePoint(width, height, side);
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('No canvas');
  ctx.drawImage(img, -x, -y, width, height);
  const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
  return `rgb(${r}, ${g}, ${b})`;
}

// A sampler with its own cache by code and side. A failure gives nothing and
// is not kept, so the next hover tries again.
export function createFlagSampler(): FlagSampler {
  const colors = new Map<string, string>();
  return (code, side) => {
    const key = `${code}-${side}`;
    const cached = colors.get(key);
    if (cached) return Promise.resolve(cached);
    return new Promise<string>((resolve, reject) => {
      const img = new Image();
      img.crossOrigin = 'anonymous';
      const timer = setTimeout(() => reject(new Error('Timeout')), FLAG_TIMEOUT_MS);
      img.onload = () => {
        clearTimeout(timer);
        try {
          resolve(readPixel(img, side));
        } catch (err) {
          reject(err);
        }
      };
      img.onerror = () => {
        clearTimeout(timer);
        reject(new Error('Failed to load flag'));
      };
      img.src = `/flags/${code.toLowerCase()}.svg`;
    }).then(
      (color) => {
        colors.set(key, color);
        return color;
      },
      (err) => {
        console.warn(`Failed to detect colors for ${code}:`, err);
        return undefined;
      },
    );
  };
}

// Colours the arrow of a visible tooltip through `set`: above the pointer the
// arrow lies on the tooltip's own background (empty); below it, next to the
// flag, the flag's colour, or white when none could be read. The returned
// function drops a slow answer for a country the pointer has left, so it
// cannot colour the next one's arrow.
export function colorArrow(
  sample: FlagSampler,
  code: string,
  side: ArrowSide,
  placement: Placement,
  set: (color: string) => void,
): (() => void) | undefined {
  if (placement === 'top') {
    set('');
    return;
  }
  let live = true;
  sample(code, side).then((color) => {
    if (live) set(color ?? 'white');
  });
  return () => {
    live = false;
  };
}
