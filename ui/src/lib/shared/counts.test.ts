import { expect, it } from 'vitest';
import { countLabel } from './counts';

it('countLabel uses the singular for exactly one', () => {
  expect([0, 1, 2].map((n) => countLabel(n, 'country', 'countries'))).toEqual(['0 countries', '1 country', '2 countries']);
});
