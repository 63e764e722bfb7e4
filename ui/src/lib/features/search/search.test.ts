import { describe, expect, it, vi } from 'vitest';
import type { SearchResult } from '$lib/api';
import { LatestSearch, RowHeights, moveSelection, queryStep, resultCount } from './search';

describe('query rules', () => {
  it.each([
    ['', { kind: 'clear' }],
    ['a', { kind: 'clear' }],
    ['ab', { kind: 'send', text: 'ab' }],
    ['ab ', { kind: 'send', text: 'ab' }],
    ['  ber  ', { kind: 'send', text: 'ber' }],
    ['a ', { kind: 'keep' }],
    ['   ', { kind: 'keep' }],
  ] as const)('%o: %o', (query, step) => {
    expect(queryStep(query)).toEqual(step);
  });
});

describe('selection keys', () => {
  it('stops at the last and the first row, and stays at 0 without rows', () => {
    expect(moveSelection('ArrowDown', 0, 3)).toBe(1);
    expect(moveSelection('ArrowDown', 2, 3)).toBe(2);
    expect(moveSelection('ArrowUp', 0, 3)).toBe(0);
    expect(moveSelection('ArrowUp', 2, 3)).toBe(1);
    expect(moveSelection('ArrowDown', 0, 0)).toBe(0);
    expect(moveSelection('ArrowUp', 0, 0)).toBe(0);
  });

  it('counts "1 result" and "n results"', () => {
    expect([0, 1, 2].map(resultCount)).toEqual(['0 results', '1 result', '2 results']);
  });
});

const hit = (note_title: string): SearchResult => ({
  country_slug: 'de',
  country_name: 'Germany',
  note_id: note_title,
  note_title,
  note_date: '2026-12-16',
  snippet: '',
  tags: [],
});

// A search whose answers are released by hand, in any order.
function controlled() {
  const pending = new Map<string, { resolve: (r: SearchResult[]) => void; reject: (e: unknown) => void }>();
  const search = (text: string) =>
    new Promise<SearchResult[]>((resolve, reject) => pending.set(text, { resolve, reject }));
  return { search, pending };
}

describe('only the latest answer is shown', () => {
  it('drops an older answer that arrives after a newer one', async () => {
    const { search, pending } = controlled();
    const latest = new LatestSearch(search);
    const first = latest.run('be');
    const second = latest.run('ber');
    pending.get('ber')!.resolve([hit('Berlin')]);
    pending.get('be')!.resolve([hit('Belgium'), hit('Berlin')]);
    expect(await second).toEqual({ results: [hit('Berlin')] });
    expect(await first).toBeNull();
  });

  it('drops an answer still out once the query is cleared', async () => {
    const { search, pending } = controlled();
    const latest = new LatestSearch(search);
    const out = latest.run('ber');
    latest.supersede();
    pending.get('ber')!.resolve([hit('Berlin')]);
    expect(await out).toBeNull();
  });

  it('answers a failure with an empty list, logged, unless a newer search is out', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { search, pending } = controlled();
    const latest = new LatestSearch(search);
    const failed = latest.run('ber');
    pending.get('ber')!.reject('No vault opened');
    expect(await failed).toEqual({ results: [] });
    expect(error).toHaveBeenCalledWith('Search failed:', 'No vault opened');
    const old = latest.run('xy');
    const fresh = latest.run('xyz');
    pending.get('xy')!.reject('boom');
    pending.get('xyz')!.resolve([]);
    expect(await old).toBeNull();
    expect(await fresh).toEqual({ results: [] });
    error.mockRestore();
  });
});

describe('the rows drawn for a view of the list', () => {
  // Ten rows of an estimated 100 px; rows 2 and 3 drawn at 50 and 150 px.
  function rows() {
    const h = new RowHeights(10, 100);
    h.set(2, 50);
    h.set(3, 150);
    return h;
  }

  it('places each row below the heights drawn and estimated above it', () => {
    const h = rows();
    expect([0, 1, 2, 3, 4, 10].map((i) => h.top(i))).toEqual([0, 100, 200, 250, 400, 1000]);
    expect(h.total()).toBe(1000);
  });

  it.each([
    [0, 0],
    [99, 0],
    [100, 1],
    [249, 2],
    [250, 3],
    [399, 3],
    [400, 4],
    [-50, 0],
    [5000, 9],
  ])('finds the row under y = %i: %i', (y, row) => {
    expect(rows().at(y)).toBe(row);
  });

  it.each([
    // offset, size, extra: start, end
    [0, 300, 0, { start: 0, end: 4 }],
    [0, 300, 2, { start: 0, end: 6 }],
    [260, 100, 1, { start: 2, end: 5 }],
    [900, 300, 2, { start: 7, end: 10 }],
  ])('view from %i of %i with %i more: %o', (offset, size, extra, want) => {
    expect(rows().range(offset, size, extra)).toEqual(want);
  });

  it('draws nothing of an empty list', () => {
    expect(new RowHeights(0, 100).range(0, 500, 3)).toEqual({ start: 0, end: 0 });
  });

  it.each([
    // row, offset, size: new offset (null: in view already)
    [3, 0, 300, 100],
    [3, 250, 150, null],
    [1, 250, 150, 100],
    [9, 0, 300, 700],
    [0, 0, 300, null],
  ])('brings row %i into the view at %i of %i: %o', (row, offset, size, want) => {
    expect(rows().reveal(row, offset, size)).toBe(want);
  });

  it('reports only a height that moves the rows below, and ignores rows outside the list', () => {
    const h = rows();
    expect(h.set(2, 50.2)).toBe(false);
    expect(h.set(2, 60)).toBe(true);
    expect(h.top(3)).toBe(260);
    expect(h.set(10, 80)).toBe(false);
    expect(h.set(-1, 80)).toBe(false);
    expect(h.total()).toBe(1010);
  });

  it('estimates the next list by the rows drawn so far', () => {
    expect(rows().average()).toBe(100);
    expect(new RowHeights(5, 90).average()).toBe(90);
    const h = new RowHeights(5, 90);
    h.set(0, 80);
    expect(h.average()).toBe(80);
  });
});
