// The timeline's grouping: by day, by the week (Sunday to Saturday) or by the
// month of each note's date, newest group first. Every date is read as a UTC
// calendar day, so the groups and labels are the same in every time zone.
import { countLabel } from '$lib/shared/counts';
import { DAY_MS, dayStart } from '$lib/shared/dates';

export type GroupMode = 'day' | 'week' | 'month';

// The key of notes whose date names no calendar day. It sorts after every
// real key, so those notes come last.
export const UNDATED = '';
export const UNDATED_LABEL = 'Undated';

function isoDay(t: number): string {
  return new Date(t).toISOString().slice(0, 10);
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
