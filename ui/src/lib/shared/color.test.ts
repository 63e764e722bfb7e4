import { describe, expect, it } from 'vitest';
import { colorProblem, colorToStore, topicColor } from './color';

describe('topic colours', () => {
  it.each([
    ['#10B981', '#10B981', null, '#10B981'],
    ['#abcdef', '#abcdef', null, '#abcdef'],
    ['', '#3B82F6', null, null],
    ['#FFF', '#3B82F6', 'refused', null],
    ['red', '#3B82F6', 'refused', null],
    ['#12345g', '#3B82F6', 'refused', null],
    ['#1234567', '#3B82F6', 'refused', null],
    [' #123456', '#3B82F6', 'refused', null],
    ['#123456;background:url(x)', '#3B82F6', 'refused', null],
    ['#123456\n', '#3B82F6', 'refused', null],
  ])('%j draws %s', (text, drawn, problem, stored) => {
    expect(topicColor(text)).toBe(drawn);
    expect(colorProblem(text) === null ? null : 'refused').toBe(problem);
    expect(colorToStore(text)).toBe(stored);
  });

  it('draws an absent colour in the default blue', () => {
    expect(topicColor(undefined)).toBe('#3B82F6');
    expect(topicColor(null)).toBe('#3B82F6');
  });
});
