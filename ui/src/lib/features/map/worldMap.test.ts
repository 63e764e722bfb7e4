import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, fakeBridge } from '$test/fake-bridge';
import type { MapStat } from '$lib/stores/vault.svelte';
import { shadeMap, shapeClasses } from './worldMap';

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

describe('shading the map', () => {
  // Just enough of the map file's elements: the two groups, their shapes, and
  // the link that wraps a shape.
  interface Shape {
    id: string;
    classes: string[];
    link?: { replaced: unknown[] };
  }
  const shape = (id: string, linked = false): Shape => ({ id, classes: [], ...(linked ? { link: { replaced: [] } } : {}) });
  const element = (s: Shape) => ({
    id: s.id,
    classList: { add: (...c: string[]) => s.classes.push(...c) },
    getAttribute: (name: string) => (name === 'data-code' ? s.id : null),
    parentElement: s.link
      ? { tagName: 'A', replaceWith: (el: unknown) => s.link!.replaced.push(el) }
      : { tagName: 'g', replaceWith: () => expect.unreachable('only links are replaced') },
  });
  const svg = (paths: Shape[] | null, circles: Shape[] | null) => {
    const group = (shapes: Shape[] | null) => shapes && { querySelectorAll: () => shapes.map(element) };
    const groups: Record<string, unknown> = { '#ne_110m_admin_0_countries': group(paths), '#microstates': group(circles) };
    return { querySelector: (sel: string) => groups[sel] ?? null } as unknown as ParentNode;
  };
  const today = new Date().toISOString().slice(0, 10);
  const stats = new Map<string, MapStat>(
    (
      [
        ['de', 3, today],
        ['jp', 51, '2000-01-01'],
        ['va', 60, today],
      ] as const
    ).map(([slug, noteCount, lastUpdated]) => [slug, { slug, noteCount, lastUpdated, tags: [] }]),
  );
  const run = (paths: Shape[] | null, circles: Shape[] | null) => {
    const interactive: string[][] = [];
    shadeMap(svg(paths, circles), stats, (el, code, slug) => interactive.push([(el as unknown as Shape).id, code, slug]));
    return interactive;
  };

  it("shades the table's shapes and circles and makes them interactive; the rest stay pale and inert", () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const paths = [shape('DE'), shape('FJ', true), shape('-99'), shape('CN-TW'), shape('JP'), shape('')];
    const circles = [shape('VA'), shape('sg'), shape(''), shape('XK')];
    expect(run(paths, circles)).toEqual([
      ['DE', 'DE', 'de'],
      ['FJ', 'FJ', 'fj'],
      ['JP', 'JP', 'jp'],
      ['VA', 'VA', 'va'],
      ['sg', 'sg', 'sg'],
    ]);
    expect(paths.map((p) => p.classes)).toEqual([
      ['activity-low', 'fresh'],
      ['activity-none'],
      ['activity-none'],
      ['activity-none'],
      ['activity-very-high'],
      [],
    ]);
    // A circle is never fresh; one outside the table gets no class at all.
    expect(circles.map((c) => c.classes)).toEqual([['microstate-very-high'], ['microstate-none'], [], []]);
    // The linked shape takes its link's place.
    expect(paths[1].link!.replaced).toHaveLength(1);
    vi.restoreAllMocks();
  });

  it('without the countries group shades nothing, circles included; without the circles, still the shapes', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const circles = [shape('VA')];
    expect(run(null, circles)).toEqual([]);
    expect(circles[0].classes).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('Countries group not found');
    const paths = [shape('DE')];
    expect(run(paths, null)).toEqual([['DE', 'DE', 'de']]);
    expect(console.log).toHaveBeenLastCalledWith('No microstates group found');
    vi.restoreAllMocks();
  });
});

describe('loading the map', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
    vi.restoreAllMocks();
  });

  // A fresh module (no file kept yet), the store it reads, and a statistics
  // command that answers when the test says.
  async function setUp(opened: boolean, file: () => Promise<Response>) {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { loadMapSources } = await import('./worldMap');
    const { vault } = await import('$lib/stores/vault.svelte');
    vault.vaultOpened = opened;
    const fetch = vi.fn(file);
    vi.stubGlobal('fetch', fetch);
    let answer: { ok: (rows: unknown[]) => void; fail: (text: string) => void } | undefined;
    bridge.current = fakeBridge().on(
      'get_all_countries_with_combined_counts',
      () => new Promise((ok, fail) => (answer = { ok, fail })),
    );
    return { loadMapSources, vault, fetch, answer: () => answer! };
  }

  it('asks for the statistics and the file at once, and gives the text once the statistics are in', async () => {
    const { loadMapSources, vault, fetch, answer } = await setUp(true, async () => new Response('<svg/>'));
    let text: string | undefined;
    const loading = loadMapSources().then((t) => (text = t));
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledWith('/maps/world.svg'));
    expect(bridge.current!.names()).toEqual(['get_all_countries_with_combined_counts']);
    await new Promise((r) => setTimeout(r, 10));
    expect(text).toBeUndefined();
    answer().ok([{ slug: 'de', note_count: 2, last_updated: null, tags: [] }]);
    await loading;
    expect(text).toBe('<svg/>');
    expect(vault.mapStats.get('de')?.noteCount).toBe(2);
  });

  it('reads only the file while no vault is open', async () => {
    const { loadMapSources } = await setUp(false, async () => new Response('<svg/>'));
    expect(await loadMapSources()).toBe('<svg/>');
    expect(bridge.current!.calls).toEqual([]);
  });

  it("fails with the back end's own text when the statistics fail, the file failing too", async () => {
    const { loadMapSources, answer } = await setUp(true, async () => new Response('', { status: 500 }));
    const loading = loadMapSources();
    await vi.waitFor(() => expect(bridge.current!.calls).toHaveLength(1));
    // Given time to fail first, the file request must not become an unhandled rejection.
    await new Promise((r) => setTimeout(r, 10));
    answer().fail('No vault is open');
    await expect(loading).rejects.toBe('No vault is open');
  });

  it('fails with "HTTP " and the status when only the file fails', async () => {
    const { loadMapSources, answer } = await setUp(true, async () => new Response('', { status: 404 }));
    const loading = loadMapSources();
    await vi.waitFor(() => expect(bridge.current!.calls).toHaveLength(1));
    answer().ok([]);
    await expect(loading).rejects.toThrow(new Error('HTTP 404'));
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
