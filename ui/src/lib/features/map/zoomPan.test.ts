import { afterEach, describe, expect, it, vi } from 'vitest';
import { IDENTITY, createZoomPan, cursorFor, dragTo, isMoved, transformAttr, wheelZoom, type Transform } from './zoomPan';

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

describe('the cursor', () => {
  it.each([
    [IDENTITY, false, 'default'],
    [{ scale: 1, x: 40, y: 0 }, false, 'default'],
    [{ scale: 1.15, x: 0, y: 0 }, false, 'grab'],
    [IDENTITY, true, 'grabbing'],
    [{ scale: 3, x: 0, y: 0 }, true, 'grabbing'],
  ] as const)('%o, dragging %s: %s', (t, dragging, cursor) => {
    expect(cursorFor(t, dragging)).toBe(cursor);
  });
});

describe('the zoom-and-pan action', () => {
  // The container and the window as bare event targets; the container spans `rect`.
  function setUp() {
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    const node = Object.assign(new EventTarget(), { getBoundingClientRect: () => rect }) as unknown as HTMLElement;
    // Bare event targets ignore `passive`, a browser does not: the options are kept to be looked at.
    const options = new Map<string, unknown>();
    const listen = node.addEventListener.bind(node);
    node.addEventListener = (type: string, fn: EventListenerOrEventListenerObject, opts?: AddEventListenerOptions) => {
      options.set(type, opts);
      listen(type, fn, opts);
    };
    const attrs = new Map<string, string>();
    const group = { setAttribute: (k: string, v: string) => attrs.set(k, v) } as unknown as Element;
    let drawn: Element | null = null;
    const seen: { t: Transform; dragging: boolean }[] = [];
    const zoom = createZoomPan(
      () => drawn,
      (t, dragging) => seen.push({ t, dragging }),
    );
    const action = zoom.action(node);
    const fire = (target: EventTarget, type: string, props: Record<string, number>) => {
      const e = Object.assign(new Event(type, { cancelable: true }), props);
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    return { win, node, options, attrs, seen, zoom, action, fire, draw: () => (drawn = group) };
  }

  afterEach(() => vi.unstubAllGlobals());

  it('zooms on the wheel around the pointer, keeps the page from scrolling, and waits for the drawn group', () => {
    const { node, options, attrs, seen, fire, draw } = setUp();
    expect(options.get('wheel')).toEqual({ passive: false });
    // Before the map is drawn the view changes but there is no group to write on.
    expect(fire(node, 'wheel', { deltaY: -120, clientX: 900, clientY: 437 })).toBe(true);
    expect(seen.at(-1)).toEqual({ t: wheelZoom(IDENTITY, -120, 900, 437, rect), dragging: false });
    draw();
    fire(node, 'wheel', { deltaY: -120, clientX: 900, clientY: 437 });
    const twice = wheelZoom(wheelZoom(IDENTITY, -120, 900, 437, rect), -120, 900, 437, rect);
    expect(attrs.get('transform')).toBe(transformAttr(twice));
  });

  it('drags with the primary button only, follows the pointer in the window, ends on a release anywhere', () => {
    const { win, node, attrs, seen, fire, draw } = setUp();
    draw();
    expect(fire(node, 'mousedown', { button: 2, clientX: 500, clientY: 500 })).toBe(false);
    fire(win, 'mousemove', { clientX: 900, clientY: 113 });
    expect(seen).toEqual([]);

    expect(fire(node, 'mousedown', { button: 0, clientX: 500, clientY: 500 })).toBe(true);
    expect(seen.at(-1)?.dragging).toBe(true);
    fire(win, 'mousemove', { clientX: 900, clientY: 113 });
    expect(attrs.get('transform')).toBe('translate(200, -193.5) scale(1)');
    fire(win, 'mouseup', {});
    expect(seen.at(-1)).toEqual({ t: { scale: 1, x: 200, y: -193.5 }, dragging: false });
    fire(win, 'mousemove', { clientX: 0, clientY: 0 });
    expect(attrs.get('transform')).toBe('translate(200, -193.5) scale(1)');

    // A second drag starts from where the first one left the map.
    fire(node, 'mousedown', { button: 0, clientX: 500, clientY: 500 });
    fire(win, 'mousemove', { clientX: 300, clientY: 500 });
    expect(attrs.get('transform')).toBe('translate(100, -193.5) scale(1)');
  });

  it('resets to translate(0, 0) scale(1), and hears nothing once destroyed', () => {
    const { win, node, attrs, seen, zoom, action, fire, draw } = setUp();
    draw();
    fire(node, 'wheel', { deltaY: -1, clientX: 300, clientY: 200 });
    zoom.reset();
    expect(attrs.get('transform')).toBe('translate(0, 0) scale(1)');
    expect(isMoved(seen.at(-1)!.t)).toBe(false);
    action.destroy?.();
    const count = seen.length;
    expect(fire(node, 'wheel', { deltaY: -1, clientX: 300, clientY: 200 })).toBe(false);
    fire(node, 'mousedown', { button: 0, clientX: 1, clientY: 1 });
    fire(win, 'mousemove', { clientX: 90, clientY: 90 });
    expect(seen.length).toBe(count);
  });
});
