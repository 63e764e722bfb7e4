import { describe, expect, it } from 'vitest';
import { groupKey, groupLabel, groupRows, noteCountLabel, UNDATED } from './groups';

// 2024-05-15 10:00 UTC, a Wednesday.
const NOW = Date.parse('2024-05-15T10:00:00Z');

describe('groupKey', () => {
  it.each([
    // The Sunday on or before the date; a Sunday is its own week's start.
    ['2024-05-18', 'week', '2024-05-12'],
    ['2024-05-19', 'week', '2024-05-19'],
    ['2024-05-04', 'week', '2024-04-28'],
    ['2024-03-02', 'week', '2024-02-25'],
    ['2025-01-01', 'week', '2024-12-29'],
    ['2024-05-01', 'month', '2024-05'],
    ['2024-05-31', 'month', '2024-05'],
    ['2024-05-31', 'day', '2024-05-31'],
    ['', 'day', UNDATED],
    ['2024-02-30', 'week', UNDATED],
    ['garbage', 'month', UNDATED],
    ['2023-02-29', 'day', UNDATED],
    ['2024-13-01', 'month', UNDATED],
    ['2024-5-15', 'day', UNDATED],
    // A date written with its time still names its day.
    ['2024-05-15T23:30:00Z', 'day', '2024-05-15'],
    // Years below 100 are years of the first century, not of the 1900s.
    ['0050-06-15', 'day', '0050-06-15'],
    ['0099-12-31', 'month', '0099-12'],
    ['0001-01-07', 'week', '0001-01-07'],
    // 0001-01-01 is a Monday (1901-01-01 was a Tuesday); its week begins in year 0.
    ['0001-01-01', 'week', '0000-12-31'],
    ['0004-02-29', 'day', '0004-02-29'],
    ['0001-02-29', 'day', UNDATED],
  ] as const)('%s by %s', (date, mode, key) => {
    expect(groupKey(date, mode)).toBe(key);
  });
});

describe('groupLabel', () => {
  it.each([
    ['2024-05-15', 'day', 'Today'],
    ['2024-05-14', 'day', 'Yesterday'],
    ['2024-05-16', 'day', 'Thursday, May 16, 2024'],
    ['2024-05-13', 'day', 'Monday, May 13, 2024'],
    ['2024-05-12', 'week', 'Week of May 12 - May 18'],
    ['2024-05-19', 'week', 'Week of May 19 - May 25'],
    ['2024-04-28', 'week', 'Week of Apr 28 - May 4'],
    ['2024-05', 'month', 'May 2024'],
    ['2024-04', 'month', 'April 2024'],
    [UNDATED, 'day', 'Undated'],
    [UNDATED, 'week', 'Undated'],
    [UNDATED, 'month', 'Undated'],
    ['0001-01-01', 'day', 'Monday, January 1, 1'],
    ['0000-12-31', 'week', 'Week of Dec 31 - Jan 6'],
    ['0099-12', 'month', 'December 99'],
  ] as const)('%j by %s', (key, mode, label) => {
    expect(groupLabel(key, mode, NOW)).toBe(label);
  });

  it('takes "today" from the UTC date just before and after midnight UTC', () => {
    expect(groupLabel('2024-05-15', 'day', Date.parse('2024-05-15T23:59:59Z'))).toBe('Today');
    expect(groupLabel('2024-05-15', 'day', Date.parse('2024-05-16T00:00:00Z'))).toBe('Yesterday');
    // Across a month end.
    expect(groupLabel('2024-02-29', 'day', Date.parse('2024-03-01T08:00:00Z'))).toBe('Yesterday');
  });
});

describe('groupRows', () => {
  const row = (id: string, date: string) => ({ id, date });
  const rows = [
    row('a', '2024-05-19'),
    row('b', '2024-05-18'),
    row('bad', 'soon'),
    row('c', '2024-05-18'),
    row('d', '2024-05-04'),
    row('e', '2024-04-30'),
    row('none', ''),
  ];
  const shape = (mode: 'day' | 'week' | 'month') =>
    groupRows(rows, (r) => r.date, mode).map((g) => [g.key, g.rows.map((r) => r.id).join('')]);

  it('groups by day, newest first, keeping row order inside a group; undated last', () => {
    expect(shape('day')).toEqual([
      ['2024-05-19', 'a'],
      ['2024-05-18', 'bc'],
      ['2024-05-04', 'd'],
      ['2024-04-30', 'e'],
      [UNDATED, 'badnone'],
    ]);
  });

  it('splits Saturday and Sunday into two weeks', () => {
    expect(shape('week')).toEqual([
      ['2024-05-19', 'a'],
      ['2024-05-12', 'bc'],
      ['2024-04-28', 'de'],
      [UNDATED, 'badnone'],
    ]);
  });

  it('puts a month before the month preceding it', () => {
    expect(shape('month')).toEqual([
      ['2024-05', 'abcd'],
      ['2024-04', 'e'],
      [UNDATED, 'badnone'],
    ]);
  });

  it('sorts first-century dates below later ones and above the undated', () => {
    const old = [row('x', '0099-01-10'), row('y', '2024-05-19'), row('z', 'soon'), row('w', '0012-03-04')];
    expect(groupRows(old, (r) => r.date, 'month').map((g) => g.key)).toEqual(['2024-05', '0099-01', '0012-03', UNDATED]);
  });
});

it('counts notes with the singular for one', () => {
  expect([0, 1, 2, 3].map(noteCountLabel)).toEqual(['0 notes', '1 note', '2 notes', '3 notes']);
});
