import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  IDENTITY,
  countLine,
  dragTo,
  flagCanvasSize,
  flagSamplePoint,
  isMoved,
  placeTooltip,
  shapeClasses,
  summaryRest,
  transformAttr,
  wheelZoom,
} from './worldMap';

const rect = { left: 100, top: 50, width: 1600, height: 774 }; // twice the map's units

describe('wheel zoom', () => {
  it('zooms in by 1.15 on a negative delta and out on zero or positive, keeping the point under the pointer', () => {
    const inward = wheelZoom(IDENTITY, -100, 900, 437, rect); // map point (400, 193.5)
    expect(inward.scale).toBe(1.15);
    expect(inward.x).toBeCloseTo(400 - 400 * 1.15);
    expect(inward.y).toBeCloseTo(193.5 - 193.5 * 1.15);
    // The map point under the pointer is where it was: (m - x) / scale is unchanged.
    expect((400 - inward.x) / inward.scale).toBeCloseTo(400);
    for (const delta of [0, 3]) {
      const out = wheelZoom({ scale: 2, x: -100, y: -50 }, delta, 900, 437, rect);
      expect(out.scale).toBeCloseTo(2 / 1.15);
      expect((400 - out.x) / out.scale).toBeCloseTo((400 + 100) / 2);
    }
  });

  it('is clamped to 1 and 10: at a limit the view does not change', () => {
    expect(wheelZoom(IDENTITY, 1, 500, 300, rect)).toEqual(IDENTITY);
    const top = { scale: 10, x: -3000, y: -1500 };
    expect(wheelZoom(top, -1, 500, 300, rect)).toEqual(top);
    expect(wheelZoom({ scale: 9.5, x: 0, y: 0 }, -1, 100, 50, rect).scale).toBe(10);
  });

  it('writes the transform in shortest decimal form, and the reset back as translate(0, 0) scale(1)', () => {
    expect(transformAttr(IDENTITY)).toBe('translate(0, 0) scale(1)');
    expect(transformAttr({ scale: 1.15, x: -60, y: -29.025 })).toBe('translate(-60, -29.025) scale(1.15)');
    expect(transformAttr({ scale: 1.15 * 1.15, x: 0.1 + 0.2, y: -0 })).toBe(
      `translate(0.30000000000000004, 0) scale(${1.15 * 1.15})`,
    );
  });

  it('counts as moved when zoomed or dragged, so the reset is offered for either', () => {
    expect(isMoved(IDENTITY)).toBe(false);
    expect(isMoved({ scale: 1.15, x: 0, y: 0 })).toBe(true);
    expect(isMoved({ scale: 1, x: 12, y: 0 })).toBe(true);
    expect(isMoved({ scale: 1, x: 0, y: -3 })).toBe(true);
  });
});

describe('drag pan', () => {
  it('moves by the pointer distance in map units, not divided by the scale', () => {
    const start = { x: 500, y: 300, transformX: 10, transformY: -5 };
    const t = dragTo({ scale: 4, x: 10, y: -5 }, start, 900, 100, rect);
    expect(t.scale).toBe(4);
    expect(t.x).toBeCloseTo(10 + 200);
    expect(t.y).toBeCloseTo(-5 - 100);
  });
});

describe('tooltip placement', () => {
  const W = 1400;
  const H = 900;
  it.each([
    // px, py, left, top, placement, arrow
    ['more room left, over 375', 1000, 100, 625, 115, 'bottom', 'right'],
    ['more room right', 300, 100, 315, 115, 'bottom', 'left'],
    ['equal room, over 375 each: right side wins', 700, 100, 715, 115, 'bottom', 'left'],
    ['near the bottom with room above', 300, 700, 315, 365, 'top', 'left'],
    ['exactly 335 below and more above', 300, 565, 315, 230, 'top', 'left'],
    ['336 below stays below', 300, 564, 315, 579, 'bottom', 'left'],
  ] as const)('%s', (_, px, py, left, top, placement, arrowSide) => {
    expect(placeTooltip(px, py, W, H)).toEqual({ left, top, placement, arrowSide });
  });

  it('centres on the pointer in a narrow window, ending 10 px inside the right edge, starting 10 px in at least', () => {
    expect(placeTooltip(370, 50, 740, 900)).toMatchObject({ left: 190, arrowSide: 'center' });
    expect(placeTooltip(350, 50, 500, 900)).toMatchObject({ left: 500 - 370, arrowSide: 'center' });
    expect(placeTooltip(100, 50, 370, 900)).toMatchObject({ left: 10, arrowSide: 'center' });
  });

  it('opens below when there is no room either way', () => {
    expect(placeTooltip(300, 200, 1400, 400)).toMatchObject({ top: 215, placement: 'bottom' });
  });
});

describe('tooltip text', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');
  it('says " note" for one and " notes" otherwise, with the fresh mark and the stored date', () => {
    expect(countLine({ slug: 'de', noteCount: 1, lastUpdated: '2026-12-16', tags: [] }, now)).toEqual({
      count: 1,
      unit: ' note',
      fresh: true,
      updated: '2026-12-16',
    });
    expect(countLine({ slug: 'de', noteCount: 0, lastUpdated: null, tags: [] }, now)).toEqual({
      count: 0,
      unit: ' notes',
      fresh: false,
      updated: null,
    });
    expect(countLine({ slug: 'fr', noteCount: 2, lastUpdated: '2026-11-01', tags: [] }, now)?.fresh).toBe(false);
    expect(countLine(undefined, now)).toBeNull();
  });

  it('cuts a summary that begins with the name, then one comma and the white space after it', () => {
    expect(
      summaryRest('Australia', 'Australia and New Zealand; UN member; in Oceania; capital Canberra; AUD currency.'),
    ).toBe('and New Zealand; UN member; in Oceania; capital Canberra; AUD currency.');
    expect(summaryRest('Chad', 'CHAD,  a test')).toBe('a test');
    expect(summaryRest('Chad', 'Chad,, twice')).toBe(', twice');
    expect(summaryRest('Germany', 'Western Europe; UN member; in Europe.')).toBe('Western Europe; UN member; in Europe.');
  });
});

describe('shape classes', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');
  const stat = (noteCount: number, lastUpdated: string | null = null) => ({ slug: 'x', noteCount, lastUpdated, tags: [] });
  it.each([
    [undefined, 'path', ['activity-none']],
    [stat(0, '2026-12-16'), 'path', ['activity-none']],
    [stat(1, '2026-12-16'), 'path', ['activity-low', 'fresh']],
    [stat(50, '2026-11-01'), 'path', ['activity-high']],
    [stat(51, '2026-12-20'), 'path', ['activity-very-high', 'fresh']],
    [stat(3, '2026-12-16'), 'circle', ['microstate-low']],
    [undefined, 'circle', ['microstate-none']],
    [stat(21, null), 'circle', ['microstate-high']],
  ] as const)('%o as a %s gives %o', (s, kind, classes) => {
    expect(shapeClasses(s, kind, now)).toEqual(classes);
  });
});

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

describe('fetchWorldSvg', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('requests the file once and fails on a bad status with "HTTP " and the status', async () => {
    const { fetchWorldSvg } = await import('./worldMap');
    vi.stubGlobal('fetch', vi.fn(async () => new Response('gone', { status: 404 })));
    await expect(fetchWorldSvg()).rejects.toThrow(new Error('HTTP 404'));
    const ok = vi.fn(async () => new Response('<svg/>', { status: 200 }));
    vi.stubGlobal('fetch', ok);
    expect(await fetchWorldSvg()).toBe('<svg/>');
    expect(await fetchWorldSvg()).toBe('<svg/>');
    expect(ok).toHaveBeenCalledTimes(1);
    expect(ok).toHaveBeenCalledWith('/maps/world.svg');
  });
});

describe('waiting for the map to be drawn', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.resetModules();
  });

  it('waits for the current mount, settles at once once drawn, and gives up after the limit', async () => {
    vi.useFakeTimers();
    const { mapDrawing, mapDrawn, whenMapDrawn } = await import('./worldMap');
    const settled = (p: Promise<void>) => {
      let done = false;
      p.then(() => (done = true));
      return () => done;
    };
    mapDrawing();
    const first = settled(whenMapDrawn(3000));
    await vi.advanceTimersByTimeAsync(2000);
    expect(first()).toBe(false);
    mapDrawn();
    await vi.advanceTimersByTimeAsync(0);
    expect(first()).toBe(true);
    const again = settled(whenMapDrawn(3000));
    await vi.advanceTimersByTimeAsync(0);
    expect(again()).toBe(true);
    // A new mount that never finishes: the wait ends at the limit.
    mapDrawing();
    const stuck = settled(whenMapDrawn(3000));
    await vi.advanceTimersByTimeAsync(2999);
    expect(stuck()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(stuck()).toBe(true);
  });
});
