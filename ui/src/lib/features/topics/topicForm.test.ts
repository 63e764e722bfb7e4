import { describe, expect, it } from 'vitest';
import { canSubmitTopic, topicToSend } from './topicForm';

describe('canSubmitTopic', () => {
  it.each([
    ['EU', '#3B82F6', true],
    ['EU', '#abcdef', true],
    ['EU', '', true], // an emptied colour field: no colour
    ['', '#3B82F6', false],
    ['   ', '#3B82F6', false],
    ['\t\n', '#3B82F6', false],
    ['EU', 'red', false],
    ['EU', '#FFF', false],
  ])('title %j, colour %j: %s', (title, color, ok) => {
    expect(canSubmitTopic(title, color)).toBe(ok);
  });
});

describe('topicToSend', () => {
  it.each([
    [[' EU Expansion ', '  Enlargement  ', '#10B981'], { title: 'EU Expansion', summary: 'Enlargement', color: '#10B981' }],
    [['EU', '   ', '#10B981'], { title: 'EU', summary: null, color: '#10B981' }],
    [['EU', '', ''], { title: 'EU', summary: null, color: null }],
    // Case is kept: a swatch sends its own upper-case text, the picker lower case.
    [['EU', '', '#ef4444'], { title: 'EU', summary: null, color: '#ef4444' }],
    [['EU', ' a \n b ', '#EF4444'], { title: 'EU', summary: 'a \n b', color: '#EF4444' }],
  ] as const)('%j', ([title, summary, color], sent) => {
    expect(topicToSend(title, summary, color)).toEqual(sent);
  });
});
