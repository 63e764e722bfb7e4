// How a fake vault gives note fields back, as the back end's note files do:
// a country note's tags in the quoted form of its file (quotes and
// backslashes escaped), a topic note's lists by the plain list's rule.

/** A tag as a country note's file stores it and its listing gives it back. */
export const quoted = (tag: string) => `"${tag.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

/** A plain list as written and read back: brackets off both ends of "[a, b]", the pieces between commas trimmed, empty ones dropped. */
export const plainRead = (items: string[]) =>
  `[${items.join(', ')}]`
    .replace(/^[[\]]+|[[\]]+$/g, '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
