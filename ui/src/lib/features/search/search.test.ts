import { describe, expect, it, vi } from 'vitest';
import type { SearchResult } from '$lib/api';
import { LatestSearch, moveSelection, queryStep, resultCount, revealRow, rowRange, rowTags, snippetLines } from './search';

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

describe('the tags of a result', () => {
  it('read as the user wrote them, not quoted as the note file stores them', () => {
    const stored = { ...hit('Berlin'), tags: ['"politics"', '"say \\"no\\""', '"a\\\\b"', 'plain'] };
    expect(rowTags(stored)).toEqual(['politics', 'say "no"', 'a\\b', 'plain']);
  });
});

describe('the lines of a snippet', () => {
  it.each([
    ['', { first: '', rest: [] }],
    ['one line', { first: 'one line', rest: [] }],
    ['عقدت المحادثات.\n\nThe summary.\r\nשלום.', { first: 'عقدت المحادثات.', rest: ['The summary.', 'שלום.'] }],
    ['\n  \nAfter blank lines\rand a lone CR', { first: 'After blank lines', rest: ['and a lone CR'] }],
  ])('%j', (snippet, want) => {
    expect(snippetLines(snippet)).toEqual(want);
  });
});

describe('the rows drawn for a view of the list', () => {
  // Rows of 100 px.
  it.each([
    // offset, size, count, extra: start, end
    [0, 300, 10, 0, { start: 0, end: 3 }],
    [0, 300, 10, 2, { start: 0, end: 5 }],
    [250, 100, 10, 1, { start: 1, end: 5 }],
    [900, 300, 10, 2, { start: 7, end: 10 }],
    [-40, 300, 10, 0, { start: 0, end: 3 }],
    [0, 500, 0, 3, { start: 0, end: 0 }],
    [100000, 300, 10, 2, { start: 10, end: 10 }],
  ])('view from %i of %i over %i rows with %i more: %o', (offset, size, count, extra, want) => {
    expect(rowRange(offset, size, 100, count, extra)).toEqual(want);
  });

  it.each([
    // row, offset, size: new offset (null: in view already)
    [3, 0, 300, 100],
    [3, 250, 150, null],
    [1, 250, 150, 100],
    [9, 0, 300, 700],
    [0, 0, 300, null],
    [0, 40, 300, 0],
  ])('brings row %i into the view at %i of %i: %o', (row, offset, size, want) => {
    expect(revealRow(row, offset, size, 100)).toBe(want);
  });
});
