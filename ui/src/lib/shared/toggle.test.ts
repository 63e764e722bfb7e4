import { expect, test } from 'vitest';
import { toggle } from './toggle';

test('toggling removes a selected tag and appends any other', () => {
  expect(toggle([], 'a')).toEqual(['a']);
  expect(toggle(['a', 'b'], 'c')).toEqual(['a', 'b', 'c']);
  expect(toggle(['a', 'b', 'c'], 'b')).toEqual(['a', 'c']);
});

test('toggling keeps the order in which slugs were picked', () => {
  let picked: string[] = [];
  for (const slug of ['de', 'es', 'fr', 'de', 'de']) picked = toggle(picked, slug);
  expect(picked).toEqual(['es', 'fr', 'de']);
});
