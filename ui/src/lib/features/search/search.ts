// The search window's rules apart from the page: when a query is sent, how the
// selection moves, which answer may be shown, and the result count.
import { searchNotes, type SearchResult } from '$lib/api';
import { LoadCounter } from '$lib/shared/errors';
import { countLabel } from '$lib/shared/counts';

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
