import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { insertImage, insertSnippet, type InsertOptions } from './insert';

// A text area as the editors bind it: the editor's content is its value, the
// selection is the user's; it records focus and selection as they happen.
function editor(content: string, start: number, end = start) {
  const events: string[] = [];
  const state = { content };
  const field = {
    selectionStart: start,
    selectionEnd: end,
    focused: false,
    focus() {
      this.focused = true;
      events.push('focus');
    },
    setSelectionRange(s: number, e: number) {
      this.selectionStart = s;
      this.selectionEnd = e;
      events.push(`select ${s}-${e} of ${JSON.stringify(state.content)}`);
    },
  };
  const set = (text: string) => {
    state.content = text;
    events.push(`content ${JSON.stringify(text)}`);
  };
  return { field, state, set, events };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('insertSnippet', () => {
  test.each<[string, string, number, number, string, string, [number, number], InsertOptions?]>([
    ['Bold with a word selected: the word is wrapped and stays selected', 'say hello now', 4, 9, '**text**', 'say **hello** now', [4, 13]],
    ['Bold with nothing selected: the template at the caret, caret after it', 'ab', 1, 1, '**text**', 'a**text**b', [9, 9]],
    ['Link: only the first "text" is replaced', 'x', 0, 1, '[text](url) text', '[x](url) text', [0, 13]],
    ['a template without "text" replaces the selection and is selected', 'abc', 0, 3, '---', '---', [0, 3]],
    ['"$&" in the selection is kept as typed', '$&$1', 0, 4, '`text`', '`$&$1`', [0, 6]],
    ['at the end of the content', 'end', 3, 3, '- text', 'end- text', [9, 9]],
    ['topic-note form: the caret goes after the result even with a selection', 'say hello', 4, 9, '*text*', 'say *hello*', [11, 11],
      { caretAfterSelection: true }],
  ])('%s', (_name, content, start, end, template, result, [s, e], options) => {
    const ed = editor(content, start, end);
    insertSnippet(ed.field, ed.state.content, template, ed.set, options);
    expect(ed.state.content).toBe(result);
    // The caret and focus wait for the next turn, after the text is updated.
    expect(ed.field.focused).toBe(false);
    vi.runAllTimers();
    expect(ed.events).toEqual([`content ${JSON.stringify(result)}`, 'focus', `select ${s}-${e} of ${JSON.stringify(result)}`]);
  });

  test('without its text area the template is appended, or nothing happens when the form requires the field', () => {
    const set = vi.fn();
    insertSnippet(null, 'abc', '**text**', set);
    expect(set).toHaveBeenCalledWith('abc**text**');
    set.mockClear();
    insertSnippet(undefined, 'abc', '**text**', set, { requireField: true });
    expect(set).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('insertImage', () => {
  test.each<[string, string, number, number, string, number]>([
    ['at the caret, on a line of its own', 'ab', 1, 1, 'a\n![Image](assets/1.png)\nb', 25],
    ['in place of a selection', 'a SEL b', 2, 5, 'a \n![Image](assets/1.png)\n b', 26],
    ['into an empty editor', '', 0, 0, '\n![Image](assets/1.png)\n', 24],
  ])('%s: the caret then stands after the second line end', (_name, content, start, end, result, caret) => {
    const ed = editor(content, start, end);
    insertImage(ed.field, ed.state.content, '![Image](assets/1.png)', ed.set);
    expect(ed.state.content).toBe(result);
    expect(ed.events).toHaveLength(1);
    vi.runAllTimers();
    expect(ed.events.slice(1)).toEqual(['focus', `select ${caret}-${caret} of ${JSON.stringify(result)}`]);
  });

  test('without its text area a line end and the Markdown are appended', () => {
    const set = vi.fn();
    insertImage(null, 'text', '![Image](assets/1.png)', set);
    expect(set).toHaveBeenCalledWith('text\n![Image](assets/1.png)');
  });
});
