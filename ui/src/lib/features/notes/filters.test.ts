import { afterEach, describe, expect, test } from 'vitest';
import { dayStart } from '$lib/shared/dates';
import { allTags, isFilterActive, visibleNotes } from './filters';

const note = (id: string, date: string, tags: string[] = []) => ({ note: { id, date, tags } });
const ids = (list: { note: { id: string } }[]) => list.map((e) => e.note.id);
const at = (iso: string) => Date.parse(iso);

// The time zone of this test process; Node applies a change at once.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const originalTz = env.TZ;
afterEach(() => {
  env.TZ = originalTz;
});

describe('tags', () => {
  const notes = [note('1', '2025-03-01', ['b', '"b"']), note('2', '2025-03-02', ['a', 'b']), note('3', '', ['Z', 'é'])];

  test('allTags: distinct, in code-unit order, quoted and plain apart', () => {
    expect(allTags(notes.map((e) => e.note))).toEqual(['"b"', 'Z', 'a', 'b', 'é']);
    expect(allTags([])).toEqual([]);
  });

  test('any selected tag is enough; the exact text must match', () => {
    expect(ids(visibleNotes(notes, ['a', 'Z'], 'all'))).toEqual(['2', '3']);
    expect(ids(visibleNotes(notes, ['"b"'], 'all'))).toEqual(['1']);
    expect(ids(visibleNotes(notes, ['B'], 'all'))).toEqual([]);
  });

  test('a filter is active with a tag or a time range', () => {
    expect(isFilterActive([], 'all')).toBe(false);
    expect(isFilterActive(['a'], 'all')).toBe(true);
    expect(isFilterActive([], '7d')).toBe(true);
  });
});

describe('time ranges', () => {
  // In the back end's order: by the date text, newest first.
  const notes = [
    note('junk', 'soon'),
    note('future', '2025-03-20'),
    note('d0', '2025-03-10'),
    note('d6', '2025-03-04'),
    note('d7', '2025-03-03'),
    note('feb30', '2025-02-30'),
    note('d29', '2025-02-09'),
    note('d30', '2025-02-08'),
    note('d31', '2025-02-07'),
    note('empty', ''),
  ];

  // Early and late in the UTC day, in zones on both sides of UTC: a date read
  // as local midnight would keep or drop the wrong day in one of these.
  for (const tz of ['UTC', 'America/Los_Angeles', 'Pacific/Pago_Pago', 'Pacific/Kiritimati']) {
    for (const time of ['03:00', '10:00', '20:00']) {
      test(`in ${tz} at ${time} UTC, 7 days keep D-6 and drop D-7; 30 days keep D-29 and drop D-30`, () => {
        env.TZ = tz;
        const now = at(`2025-03-10T${time}:00Z`);
        expect(ids(visibleNotes(notes, [], '7d', now))).toEqual(['future', 'd0', 'd6']);
        expect(ids(visibleNotes(notes, [], '30d', now))).toEqual(['future', 'd0', 'd6', 'd7', 'd29']);
      });
    }
  }

  test('the cut-off is exactly N times 24 hours back from midnight of the day', () => {
    const notes = [note('d7', '2025-03-03'), note('d30', '2025-02-08')];
    expect(ids(visibleNotes(notes, [], '7d', at('2025-03-10T00:00:00Z')))).toEqual(['d7']);
    expect(ids(visibleNotes(notes, [], '7d', at('2025-03-10T00:00:00.001Z')))).toEqual([]);
    expect(ids(visibleNotes(notes, [], '30d', at('2025-03-10T00:00:00Z')))).toEqual(['d7', 'd30']);
    expect(ids(visibleNotes(notes, [], '30d', at('2025-03-10T00:00:00.001Z')))).toEqual(['d7']);
  });

  test('empty and unreadable dates are dropped by the time ranges and shown under all time', () => {
    const now = at('2025-03-10T10:00:00Z');
    expect(ids(visibleNotes(notes, [], 'all', now))).toContain('empty');
    expect(ids(visibleNotes(notes, [], 'all', now))).toContain('junk');
    for (const range of ['7d', '30d'] as const) {
      const kept = ids(visibleNotes(notes, [], range, now));
      expect(kept).not.toContain('empty');
      expect(kept).not.toContain('junk');
      expect(kept).not.toContain('feb30');
    }
  });

  test('a date names midnight UTC of a real calendar day in any zone', () => {
    env.TZ = 'America/New_York';
    expect(dayStart('2025-03-01')).toBe(at('2025-03-01T00:00:00Z'));
    expect(dayStart('2024-02-29')).toBe(at('2024-02-29T00:00:00Z'));
    expect(dayStart('0050-06-15')).toBe(at('0050-06-15T00:00:00Z'));
    expect(dayStart('2025-02-29')).toBeNull();
    expect(dayStart('2025-13-01')).toBeNull();
    expect(dayStart('')).toBeNull();
    expect(dayStart('1 March 2025')).toBeNull();
  });
});

describe('order', () => {
  test('the store order (newest first, as the back end sorts) is kept, equal dates included; filters combine', () => {
    // As the back end gives them: by the date text, newest first, stable.
    const notes = [
      note('b', '2025-03-05', ['y']),
      note('e', '2025-03-05', ['x']),
      note('a', '2025-03-01', ['x']),
      note('c', '2025-03-01', ['y']),
      note('d', '', ['y']),
    ];
    expect(ids(visibleNotes(notes, [], 'all'))).toEqual(['b', 'e', 'a', 'c', 'd']);
    expect(ids(visibleNotes(notes, ['y'], '30d', at('2025-03-06T12:00:00Z')))).toEqual(['b', 'c']);
    // The store's list is left as it was.
    expect(ids(notes)).toEqual(['b', 'e', 'a', 'c', 'd']);
  });
});
