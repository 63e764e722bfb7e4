// Tags as the user types them and as the note files give them back.

// The editors' tags field: split at every comma, trim each piece, drop empty
// pieces; order and repeats stay.
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

// The editors show a note's tags as one text.
export function joinTags(tags: readonly string[]): string {
  return tags.join(', ');
}

const ESCAPES: Record<string, string> = { '\\': '\\', '"': '"', t: '\t', r: '\r', n: '\n', '0': '\0' };

// A country note's tags come back from its file in the quoted form the back
// end writes: a double quote at each end, the characters inside escaped.
// This undoes that form once, so that pills, filters and the edit form show
// the tag as the user typed it. A tag that is not enclosed in quotes (a topic
// note's plain tags, a hand-written file) is returned unchanged. Run it once
// per read: a tag typed with quotes around it keeps them only then.
export function unquoteTag(tag: string): string {
  if (tag.length < 2) return tag;
  const first = tag[0];
  if ((first !== '"' && first !== "'") || tag[tag.length - 1] !== first) return tag;
  const inner = tag.slice(1, -1);
  if (first === "'") return inner;
  return inner.replace(/\\(u\{([0-9a-fA-F]{1,6})\}|.)/gsu, (whole, escape: string, hex: string | undefined) => {
    if (hex !== undefined) {
      const code = parseInt(hex, 16);
      return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ESCAPES[escape] ?? whole;
  });
}

// The same note with its tags unquoted; the note itself is not changed.
export function withUnquotedTags<T extends { tags: string[] }>(note: T): T {
  return { ...note, tags: note.tags.map(unquoteTag) };
}

// A note as read back with its source: only a country note's tags are stored
// quoted, so only they are unquoted. A topic note's tags come back plain and
// are used as received: a topic tag typed as "x" keeps its quotes and stays
// apart from a country tag x.
export function withStoredTagsRead<T extends { tags: string[]; source_type: string }>(note: T): T {
  return note.source_type === 'country' ? withUnquotedTags(note) : note;
}
