import { expect, test } from 'vitest';
import { keyed } from './keys';

const id = (s: string) => s;

test.each([
  ['no entries', []],
  ['distinct ids', ['A', 'B', 'C']],
  ['one id three times', ['A', 'A', 'A']],
  ['repeats interleaved', ['A', 'B', 'A', 'B', 'A']],
  // Ids that look like the keys of repeats of another id.
  ['ids holding the separator', ['A', 'A', '1:A', '0:A', '0:1:A', '1:A']],
  ['the empty id', ['', '', ':', '0:']],
])('every entry is kept, in order, with a key of its own: %s', (_, ids) => {
  const rows = keyed(ids, id);
  expect(rows.map((r) => r.item)).toEqual(ids);
  expect(new Set(rows.map((r) => r.key)).size).toBe(ids.length);
});

test('an entry keeps its key when entries before it with other ids come and go', () => {
  const key = (ids: string[], at: number) => keyed(ids, id)[at].key;
  expect(key(['A', 'B', 'A'], 2)).toBe(key(['B', 'A', 'C', 'A'], 3));
  expect(key(['X', 'B'], 1)).toBe(key(['B'], 0));
});

test('entries are keyed by what idOf reads, the entries themselves are passed through', () => {
  const notes = [{ id: 'N' }, { id: 'N' }];
  const rows = keyed(notes, (n) => n.id);
  expect(rows[0].item).toBe(notes[0]);
  expect(rows[1].item).toBe(notes[1]);
  expect(rows[0].key).not.toBe(rows[1].key);
});
