// The country page's filters: by tag (any selected tag is enough) and by
// time range. The order is the back end's (newest first, equal dates in the
// order gathered), which the store keeps; nothing here sorts again.
import type { Note } from '$lib/api';
import { DAY_MS, dayStart } from '$lib/shared/dates';

export type TimeRange = 'all' | '7d' | '30d';

// Every distinct tag, in code-unit order.
export function allTags(notes: readonly Pick<Note, 'tags'>[]): string[] {
  return [...new Set(notes.flatMap((n) => n.tags))].sort();
}

export function isFilterActive(selectedTags: readonly string[], timeRange: TimeRange): boolean {
  return selectedTags.length > 0 || timeRange !== 'all';
}

export function visibleNotes<T extends Pick<Note, 'tags' | 'date'>>(
  notes: readonly T[],
  selectedTags: readonly string[],
  timeRange: TimeRange,
  now: number = Date.now(),
): T[] {
  let kept = notes.slice();
  if (selectedTags.length > 0) {
    const selected = new Set(selectedTags);
    kept = kept.filter((n) => n.tags.some((t) => selected.has(t)));
  }
  if (timeRange !== 'all') {
    const cutOff = now - (timeRange === '7d' ? 7 : 30) * DAY_MS;
    // A note's date names midnight UTC of its day, whatever the local zone.
    kept = kept.filter((n) => {
      const at = dayStart(n.date ?? '');
      return at !== null && at >= cutOff;
    });
  }
  return kept;
}
