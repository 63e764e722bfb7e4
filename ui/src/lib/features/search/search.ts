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

// The result rows differ in height (a one- or two-line snippet, chips that may
// wrap), so the list keeps each row's height once it has been drawn and an
// estimate for the rest; from these it finds the rows that a view of the
// list shows, and where a row lies. A plain object: the window redraws when
// told that heights changed, not on every write.
export class RowHeights {
  private heights: Float64Array;
  private tops: Float64Array;
  private measured: Uint8Array;
  private stale = true;

  constructor(
    readonly count: number,
    readonly estimate: number,
  ) {
    this.heights = new Float64Array(count).fill(estimate);
    this.tops = new Float64Array(count + 1);
    this.measured = new Uint8Array(count);
  }

  // Records a drawn row's height; true when that moves the rows below it.
  set(index: number, height: number): boolean {
    if (index < 0 || index >= this.count || height <= 0) return false;
    this.measured[index] = 1;
    if (Math.abs(this.heights[index] - height) < 0.5) return false;
    this.heights[index] = height;
    this.stale = true;
    return true;
  }

  // The mean of the rows drawn so far (the estimate when none was): the
  // estimate for the next list, which is mostly rows of the same kind.
  average(): number {
    let sum = 0;
    let n = 0;
    for (let i = 0; i < this.count; i++) {
      if (this.measured[i]) {
        sum += this.heights[i];
        n++;
      }
    }
    return n > 0 ? sum / n : this.estimate;
  }

  private refresh(): void {
    if (!this.stale) return;
    for (let i = 0; i < this.count; i++) this.tops[i + 1] = this.tops[i] + this.heights[i];
    this.stale = false;
  }

  top(index: number): number {
    this.refresh();
    return this.tops[Math.max(0, Math.min(index, this.count))];
  }

  height(index: number): number {
    return this.heights[index] ?? 0;
  }

  total(): number {
    return this.top(this.count);
  }

  // The row under the offset y from the top of the list (the first or the
  // last row beyond either end).
  at(y: number): number {
    this.refresh();
    let lo = 0;
    let hi = this.count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.tops[mid] <= y) lo = mid;
      else hi = mid - 1;
    }
    return Math.max(0, lo);
  }

  // The rows [start, end) to draw for a view of `size` from `offset`, with
  // `extra` rows more on either side.
  range(offset: number, size: number, extra: number): { start: number; end: number } {
    if (this.count === 0) return { start: 0, end: 0 };
    const first = this.at(offset);
    const last = this.at(offset + Math.max(size, 1) - 0.01);
    return { start: Math.max(0, first - extra), end: Math.min(this.count, last + 1 + extra) };
  }

  // The offset that brings row `index` wholly into a view of `size` at
  // `offset`, moving as little as possible; null when it is in view.
  reveal(index: number, offset: number, size: number): number | null {
    const top = this.top(index);
    const bottom = top + this.height(index);
    if (top < offset) return top;
    if (bottom > offset + size) return Math.max(0, bottom - size);
    return null;
  }
}
