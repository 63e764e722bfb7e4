import { expect, it, vi } from 'vitest';
import type { Note } from '$lib/api';
import { countTopicNotes } from './noteCounts';

const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}` }) as Note);

it('asks for every topic at once and counts the notes each answers', async () => {
  const pending: ((v: Note[]) => void)[] = [];
  const get = vi.fn((id: string) =>
    id === 'bad' ? Promise.reject('Failed to read topic notes directory: denied') : new Promise<Note[]>((r) => pending.push(r)),
  );
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const result = countTopicNotes(['a', 'b', 'bad', 'a'], get);
  // Both requests are out before either answers.
  expect(get.mock.calls.map((c) => c[0])).toEqual(['a', 'b', 'bad']);
  pending[1](notes(0));
  pending[0](notes(3));
  const counts = await result;
  expect([...counts]).toEqual([
    ['a', 3],
    ['b', 0],
  ]);
  expect(counts.has('bad')).toBe(false);
});
