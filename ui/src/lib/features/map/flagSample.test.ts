import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { colorArrow, createFlagSampler, flagCanvasSize, flagSamplePoint, type FlagSampler } from './flagSample';

describe('flag sampling', () => {
  it('reads near the top, at 10%, 50% or 90% of the width', () => {
    expect(flagSamplePoint(640, 480, 'left')).toEqual({ x: 64, y: 10 });
    expect(flagSamplePoint(640, 480, 'right')).toEqual({ x: 576, y: 10 });
    expect(flagSamplePoint(100, 60, 'center')).toEqual({ x: 50, y: 9 });
  });

  it('draws on the natural size, 100 by 60 for none, and enlarges a flag sized by its view box alone', () => {
    expect(flagCanvasSize(640, 480)).toEqual({ width: 640, height: 480 });
    expect(flagCanvasSize(0, 0)).toEqual({ width: 100, height: 60 });
    // Germany's 5 by 3: the pixel would be (0, 0), on the flag's edge; enlarged it lies in the black stripe.
    expect(flagCanvasSize(5, 3)).toEqual({ width: 100, height: 60 });
    expect(flagSamplePoint(100, 60, 'left')).toEqual({ x: 10, y: 9 });
  });
});

describe('the flag sampler', () => {
  // Images that load only when the test says so, and a canvas whose pixel
  // colour tells where it was read.
  let images: FakeImage[];
  class FakeImage {
    crossOrigin = '';
    src = '';
    naturalWidth = 5;
    naturalHeight = 3;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    constructor() {
      images.push(this);
    }
  }
  // The pixel's colour is its place on the flag as drawn, wherever the
  // flag was moved to on the canvas; a pixel outside the canvas reads black.
  const drawn: unknown[][] = [];
  const canvases: { width: number; height: number }[] = [];
  beforeEach(() => {
    images = [];
    drawn.length = 0;
    canvases.length = 0;
    vi.stubGlobal('Image', FakeImage);
    vi.stubGlobal('document', {
      createElement: () => {
        const canvas = { width: 300, height: 150, getContext: () => ctx };
        let at = [0, 0];
        const ctx = {
          drawImage: (...args: number[]) => {
            drawn.push(args.slice(1));
            at = [args[1], args[2]];
          },
          getImageData: (x: number, y: number) =>
            x < canvas.width && y < canvas.height ? { data: [x - at[0], y - at[1], 7, 255] } : { data: [0, 0, 0, 0] },
        };
        canvases.push(canvas);
        return canvas;
      },
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("reads one pixel of the enlarged flag, near the top on the arrow's side, and keeps it per code and side", async () => {
    const sample = createFlagSampler();
    const left = sample('DE', 'left');
    expect(images[0]).toMatchObject({ src: '/flags/de.svg', crossOrigin: 'anonymous' });
    images[0].onload!();
    expect(await left).toBe('rgb(10, 9, 7)');
    // Drawn at 100 by 60, moved so that only the pixel read is painted.
    expect(drawn).toEqual([[-10, -9, 100, 60]]);
    expect(canvases).toMatchObject([{ width: 1, height: 1 }]);
    expect(await sample('DE', 'left')).toBe('rgb(10, 9, 7)');
    expect(images).toHaveLength(1);
    const right = sample('DE', 'right');
    images[1].onload!();
    expect(await right).toBe('rgb(90, 9, 7)');
    // Each map has a cache of its own.
    void createFlagSampler()('DE', 'left');
    expect(images).toHaveLength(3);
  });

  it('gives nothing for a flag that fails to load or takes over 2 s, and tries again on the next hover', async () => {
    vi.useFakeTimers();
    const sample = createFlagSampler();
    const failed = sample('DE', 'left');
    images[0].onerror!();
    expect(await failed).toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith('Failed to detect colors for DE:', new Error('Failed to load flag'));
    const slow = sample('DE', 'left');
    expect(images).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1999);
    images[1].onload!();
    expect(await slow).toBe('rgb(10, 9, 7)');
    const late = sample('FR', 'center');
    await vi.advanceTimersByTimeAsync(2000);
    expect(await late).toBeUndefined();
    expect(console.warn).toHaveBeenLastCalledWith('Failed to detect colors for FR:', new Error('Timeout'));
  });
});

describe('the arrow color', () => {
  // A sampler that answers when the test says.
  function pending() {
    const answers: ((color: string | undefined) => void)[] = [];
    const sample: FlagSampler = vi.fn(() => new Promise<string | undefined>((r) => answers.push(r)));
    return { sample, answer: (i: number, color: string | undefined) => answers[i](color) };
  }

  it("is the tooltip's own background above the pointer, with no flag read", () => {
    const { sample } = pending();
    const set = vi.fn();
    expect(colorArrow(sample, 'DE', 'left', 'top', set)).toBeUndefined();
    expect(set).toHaveBeenCalledWith('');
    expect(sample).not.toHaveBeenCalled();
  });

  it.each([
    ['rgb(0, 0, 0)', 'rgb(0, 0, 0)'],
    [undefined, 'white'],
  ])('below the pointer takes the sample %s as %s', async (color, want) => {
    const { sample, answer } = pending();
    const set = vi.fn();
    colorArrow(sample, 'DE', 'center', 'bottom', set);
    expect(sample).toHaveBeenCalledWith('DE', 'center');
    answer(0, color);
    await vi.waitFor(() => expect(set).toHaveBeenCalledWith(want));
  });

  it('drops a late answer for a country the pointer has left', async () => {
    const { sample, answer } = pending();
    const set = vi.fn();
    const dropDE = colorArrow(sample, 'DE', 'left', 'bottom', set);
    dropDE!();
    colorArrow(sample, 'JP', 'left', 'bottom', set);
    answer(1, 'rgb(255, 255, 255)');
    answer(0, 'rgb(0, 0, 0)');
    await vi.waitFor(() => expect(set).toHaveBeenCalled());
    await Promise.resolve();
    expect(set.mock.calls).toEqual([['rgb(255, 255, 255)']]);
  });
});
