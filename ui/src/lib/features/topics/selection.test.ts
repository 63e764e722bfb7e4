import { describe, expect, it } from 'vitest';
import { searchCountries } from './selection';

const table = ['Algeria', 'Bangladesh', 'Denmark', 'Germany', 'Niger', 'Nigeria', 'Spain', 'Sweden'].map((name) => ({ name }));
const names = (list: { name: string }[]) => list.map((c) => c.name);

describe('searchCountries', () => {
  it.each([
    ['ger', ['Algeria', 'Germany', 'Niger', 'Nigeria']],
    ['de', ['Bangladesh', 'Denmark', 'Sweden']],
    ['SPA', ['Spain']],
    ['', names(table)],
  ])('%j', (text, expected) => {
    expect(names(searchCountries(table, text))).toEqual(expected);
  });
});
