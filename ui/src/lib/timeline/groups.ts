// The timeline's grouping: by day, by the week (Sunday to Saturday) or by the
// month of each note's date, newest group first. Every date is read as a UTC
// calendar day, so the groups and labels are the same in every time zone.
import { countLabel } from '$lib/topics/filters';

export type GroupMode = 'day' | 'week' | 'month';

// The key of notes whose date names no calendar day. It sorts after every
// real key, so those notes come last.
export const UNDATED = '';
export const UNDATED_LABEL = 'Undated';

export const DAY_MS = 86_400_000;

function isoDay(t: number): string {
  return new Date(t).toISOString().slice(0, 10);
}

// Midnight UTC of the real day that a text beginning "YYYY-MM-DD" names, else null
// ("2024-02-30", "", "yesterday" name none).
export function dayStart(date: string | null | undefined): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date ?? '');
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  // Not Date.UTC, which reads years 0-99 as 1900-1999.
  const t = new Date(0).setUTCFullYear(y, mo - 1, d);
  const back = new Date(t);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  return t;
}

export function groupKey(date: string, mode: GroupMode): string {
  const t = dayStart(date);
  if (t === null) return UNDATED;
  switch (mode) {
    case 'day':
      return isoDay(t);
    case 'week':
      return isoDay(t - new Date(t).getUTCDay() * DAY_MS);
    case 'month':
      return isoDay(t).slice(0, 7);
  }
}

export interface Group<T> {
  key: string;
  rows: T[];
}

// Rows with equal keys form one group in row order; groups by key descending.
export function groupRows<T>(rows: readonly T[], dateOf: (row: T) => string, mode: GroupMode): Group<T>[] {
  const byKey = new Map<string, T[]>();
  for (const row of rows) {
    const key = groupKey(dateOf(row), mode);
    const list = byKey.get(key);
    if (list) list.push(row);
    else byKey.set(key, [row]);
  }
  return [...byKey]
    .map(([key, rows]) => ({ key, rows }))
    .sort((a, b) => (a.key < b.key ? 1 : a.key > b.key ? -1 : 0));
}

const longDay = new Intl.DateTimeFormat('en-US', {
  weekday: 'long',
  month: 'long',
  day: 'numeric',
  year: 'numeric',
  timeZone: 'UTC',
});
const shortDay = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });
const monthYear = new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric', timeZone: 'UTC' });

export function groupLabel(key: string, mode: GroupMode, now: number = Date.now()): string {
  if (key === UNDATED) return UNDATED_LABEL;
  if (mode === 'month') {
    const t = dayStart(`${key}-01`);
    return t === null ? UNDATED_LABEL : monthYear.format(t);
  }
  const t = dayStart(key);
  if (t === null) return UNDATED_LABEL;
  if (mode === 'week') return `Week of ${shortDay.format(t)} - ${shortDay.format(t + 6 * DAY_MS)}`;
  const today = isoDay(now);
  if (key === today) return 'Today';
  if (key === isoDay(Date.parse(`${today}T00:00:00Z`) - DAY_MS)) return 'Yesterday';
  return longDay.format(t);
}

export function noteCountLabel(k: number): string {
  return countLabel(k, 'note', 'notes');
}
