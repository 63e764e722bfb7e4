import { describe, expect, test } from 'vitest';
import { joinTags, splitTags, unquoteTag, withStoredTagsRead, withUnquotedTags } from './tags';

// The back end's quoted list item, for the round trips below.
function quoted(tag: string): string {
  const table: Record<string, string> = { '\\': '\\\\', '"': '\\"', '\t': '\\t', '\r': '\\r', '\n': '\\n', '\0': '\\0' };
  let out = '';
  for (const ch of tag) {
    if (table[ch]) out += table[ch];
    else if (/[\p{Cc}\p{Cf}\p{Mn}\p{Me}]|[\u00a0\u2028\u2029]/u.test(ch)) out += `\\u{${ch.codePointAt(0)!.toString(16)}}`;
    else out += ch;
  }
  return `"${out}"`;
}

describe('splitTags', () => {
  test.each([
    [' a, ,b ,', ['a', 'b']],
    ['', []],
    ['   ', []],
    [',,,', []],
    ['politics, sports, history', ['politics', 'sports', 'history']],
    ['b, a, b', ['b', 'a', 'b']],
    ['\ta\n,  two words  ', ['a', 'two words']],
  ])('%j gives %j', (text, tags) => {
    expect(splitTags(text)).toEqual(tags);
  });

  test('joinTags and splitTags give the tags back', () => {
    const tags = ['C:\\x', 'say "hi"', 'a'];
    expect(joinTags(tags)).toBe('C:\\x, say "hi", a');
    expect(splitTags(joinTags(tags))).toEqual(tags);
  });
});

describe('unquoteTag', () => {
  test.each([
    ['"a"', 'a'],
    ['"C:\\\\x"', 'C:\\x'],
    ['"say \\"hi\\""', 'say "hi"'],
    ['"a\\\\\\""', 'a\\"'],
    ["'a'", 'a'],
    // Plain tags (topic notes) stay as they are.
    ['a', 'a'],
    ['C:\\x', 'C:\\x'],
    ["'90s", "'90s"],
    ['"', '"'],
    ['"a', '"a'],
    ['a"', 'a"'],
    ['""', ''],
    // An escape the writer never makes stays as written.
    ['"\\q\\u{110000}"', '\\q\\u{110000}'],
  ])('%j reads as %j', (stored, tag) => {
    expect(unquoteTag(stored)).toBe(tag);
  });

  test.each([
    'a',
    'C:\\x',
    'say "hi"',
    '"typed with quotes"',
    '\\"',
    'tab\there',
    'line\nend\r',
    'nul\0',
    'e\u0301',
    'nbsp\u00a0x',
    'ctl\u0001',
    "it's",
    '日本',
    '🙂',
  ])('the quoted form of %j reads back as written', (tag) => {
    expect(unquoteTag(quoted(tag))).toBe(tag);
  });

  test('withUnquotedTags changes only the tags, on a copy', () => {
    const note = { id: 'N', title: 't', tags: ['"a"', 'b'] };
    const read = withUnquotedTags(note);
    expect(read).toEqual({ id: 'N', title: 't', tags: ['a', 'b'] });
    expect(note.tags).toEqual(['"a"', 'b']);
  });
});

describe('withStoredTagsRead', () => {
  // A tag typed as "x" and one typed as x, in the form each source stores.
  test.each([
    ['country', ['"x"', '"\\"x\\""'], ['x', '"x"']],
    ['topic', ['"x"', 'x', "'90s'"], ['"x"', 'x', "'90s'"]],
  ])('a %s note reads its tags %j as %j', (source_type, stored, read) => {
    expect(withStoredTagsRead({ id: 'N', source_type, tags: stored }).tags).toEqual(read);
  });

  test('a topic tag typed with quotes stays apart from the country tag without them', () => {
    const notes = [
      { source_type: 'country', tags: ['"x"'] },
      { source_type: 'topic', tags: ['"x"'] },
    ].map(withStoredTagsRead);
    expect(new Set(notes.flatMap((n) => n.tags))).toEqual(new Set(['x', '"x"']));
  });
});
