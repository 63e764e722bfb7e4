// The country page's filters: by tag (any selected tag is enough) and by
// time range, then newest first.
import type { Note } from '$lib/api';

export type TimeRange = 'all' | '7d' | '30d';

const DAY_MS = 24 * 60 * 60 * 1000;

// A note's date names midnight UTC of its day, whatever the local time zone;
// null when the text does not begin with a real calendar day.
export function noteDayStart(date: string | null | undefined): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date ?? '');
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const at = Date.UTC(year, month - 1, day);
  const back = new Date(at);
  if (back.getUTCFullYear() !== year || back.getUTCMonth() !== month - 1 || back.getUTCDate() !== day) return null;
  return at;
}

// Every distinct tag, in code-unit order.
export function allTags(notes: readonly Pick<Note, 'tags'>[]): string[] {
  return [...new Set(notes.flatMap((n) => n.tags))].sort();
}

export function isFilterActive(selectedTags: readonly string[], timeRange: TimeRange): boolean {
  return selectedTags.length > 0 || timeRange !== 'all';
}

// A selected tag is removed, any other appended.
export function toggleTag(selectedTags: readonly string[], tag: string): string[] {
  return selectedTags.includes(tag) ? selectedTags.filter((t) => t !== tag) : [...selectedTags, tag];
}

export function visibleNotes<T extends Pick<Note, 'tags' | 'date'>>(
  notes: readonly T[],
  selectedTags: readonly string[],
  timeRange: TimeRange,
  now: number = Date.now(),
): T[] {
  let kept = notes.slice();
  if (selectedTags.length > 0) {
    kept = kept.filter((n) => n.tags.some((t) => selectedTags.includes(t)));
  }
  if (timeRange !== 'all') {
    const cutOff = now - (timeRange === '7d' ? 7 : 30) * DAY_MS;
    kept = kept.filter((n) => {
      const at = noteDayStart(n.date);
      return at !== null && at >= cutOff;
    });
  }
  // Stable: notes of the same date keep the order the store gave them.
  return kept.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}
