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

// The entries whose note the filters keep, in their order.
export function visibleNotes<T extends { note: Pick<Note, 'tags' | 'date'> }>(
  entries: readonly T[],
  selectedTags: readonly string[],
  timeRange: TimeRange,
  now: number = Date.now(),
): T[] {
  let kept = entries.slice();
  if (selectedTags.length > 0) {
    const selected = new Set(selectedTags);
    kept = kept.filter(({ note }) => note.tags.some((t) => selected.has(t)));
  }
  if (timeRange !== 'all') {
    const cutOff = now - (timeRange === '7d' ? 7 : 30) * DAY_MS;
    // A note's date names midnight UTC of its day, whatever the local zone.
    kept = kept.filter(({ note }) => {
      const at = dayStart(note.date ?? '');
      return at !== null && at >= cutOff;
    });
  }
  return kept;
}
