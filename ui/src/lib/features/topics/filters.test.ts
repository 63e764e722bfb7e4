import { describe, expect, it } from 'vitest';
import { filterTopics } from './filters';

const topic = (id: string, pinned: boolean, updated_at: string) => ({ id, pinned, updated_at });

describe('filterTopics', () => {
  const topics = [
    topic('a', false, '2024-05-01T10:00:00+00:00'),
    topic('b', true, '2024-05-03T10:00:00+00:00'),
    topic('c', false, '2024-05-02T10:00:00+00:00'),
    topic('d', true, '2024-05-03T10:00:00+00:00'),
  ];
  const ids = (list: { id: string }[]) => list.map((t) => t.id).join('');

  it.each([
    ['all', 'abcd'],
    ['pinned', 'bd'],
    // Newest first; equal timestamps keep store order.
    ['recent', 'bdca'],
  ] as const)('%s', (filter, expected) => {
    expect(ids(filterTopics(topics, filter))).toBe(expected);
  });

  it('"pinned" is empty until a topic is pinned', () => {
    expect(filterTopics([topic('a', false, 'x')], 'pinned')).toEqual([]);
  });

  it('"recent" keeps the 10 latest of 12, and all of 3', () => {
    const twelve = Array.from({ length: 12 }, (_, i) => topic(`t${i}`, false, `2024-01-${String(i + 1).padStart(2, '0')}T00:00:00+00:00`));
    expect(filterTopics(twelve, 'recent').map((t) => t.id)).toEqual(['t11', 't10', 't9', 't8', 't7', 't6', 't5', 't4', 't3', 't2']);
    expect(filterTopics(twelve.slice(0, 3), 'recent').map((t) => t.id)).toEqual(['t2', 't1', 't0']);
  });

  it('never reorders the store list itself', () => {
    const list = [topic('a', false, '1'), topic('b', false, '2')];
    filterTopics(list, 'recent');
    expect(ids(list)).toBe('ab');
  });
});
