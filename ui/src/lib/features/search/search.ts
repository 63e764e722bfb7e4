// The search window's rules apart from the page: when a query is sent, how the
// selection moves, which answer may be shown, and the result count.
import { searchNotes, type SearchResult } from '$lib/api';
import { LoadCounter } from '$lib/shared/errors';
import { countLabel } from '$lib/shared/counts';
import { unquoteTag } from '$lib/shared/tags';

export type QueryStep = { kind: 'clear' } | { kind: 'keep' } | { kind: 'send'; text: string };

// Under 2 characters as typed clears the list; under 2 once trimmed sends
// nothing and leaves the list; otherwise the trimmed text is sent.
export function queryStep(query: string): QueryStep {
  if (query.length < 2) return { kind: 'clear' };
  const text = query.trim();
  if (text.length < 2) return { kind: 'keep' };
  return { kind: 'send', text };
}

export function moveSelection(key: 'ArrowDown' | 'ArrowUp', index: number, count: number): number {
  if (key === 'ArrowDown') return Math.max(0, Math.min(index + 1, count - 1));
  return Math.max(index - 1, 0);
}

export function resultCount(n: number): string {
  return countLabel(n, 'result', 'results');
}

// A snippet runs its lines together on one line. Each line keeps the
// direction of its own text (an Arabic line beside an English one), as the
// note's lines do on its card: the first line sets the row's direction, each
// later one is set apart within it. Empty lines are dropped.
export function snippetLines(snippet: string): { first: string; rest: string[] } {
  const [first = '', ...rest] = snippet.split(/\r?\n|\r/).filter((line) => line.trim() !== '');
  return { first, rest };
}

// The results are country notes, whose tags come back quoted as their files
// store them: a row shows them as written, as the country page does. Read
// for the rows drawn only, not for the whole reply.
export function rowTags(result: SearchResult): string[] {
  return result.tags.map(unquoteTag);
}

export type Answer = { results: SearchResult[] } | null;

// Requests are neither delayed nor cancelled, so answers can arrive out of
// order: each search (and each clearing) supersedes the ones before it, and a
// superseded answer comes back as null so it is never shown.
export class LatestSearch {
  private loads = new LoadCounter();
  constructor(private search: (text: string) => Promise<SearchResult[]> = searchNotes) {}

  // Drops every answer still out, as when the query is cleared.
  supersede(): void {
    this.loads.start();
  }

  async run(text: string): Promise<Answer> {
    const current = this.loads.start();
    try {
      const results = await this.search(text);
      return current() ? { results } : null;
    } catch (e) {
      console.error('Search failed:', e);
      return current() ? { results: [] } : null;
    }
  }
}

// The result rows all have one height (the snippet keeps two lines, the chips
// one), so the rows that a view of the list shows follow from its scroll
// offset alone, and nothing drawn has to be measured.

// The rows [start, end) to draw for a view of `size` from `offset`, with
// `extra` rows more on either side.
export function rowRange(
  offset: number,
  size: number,
  row: number,
  count: number,
  extra: number,
): { start: number; end: number } {
  const first = Math.floor(Math.max(0, offset) / row);
  const last = Math.ceil((Math.max(0, offset) + Math.max(0, size)) / row);
  return { start: Math.min(count, Math.max(0, first - extra)), end: Math.min(count, last + extra) };
}

// The offset that brings row `index` wholly into a view of `size` at
// `offset`, moving as little as possible; null when it is in view.
export function revealRow(index: number, offset: number, size: number, row: number): number | null {
  const top = index * row;
  if (top < offset) return top;
  if (top + row > offset + size) return Math.max(0, top + row - size);
  return null;
}
