import { describe, expect, it } from 'vitest';
import { countryPath, topicPath } from './paths';

// The router takes the path segment and decodes it once: every id must come
// back as it went in, and nothing of it may spill into the query or fragment.
describe('page paths', () => {
  const ids = ['01HZZZZZZZZZZZZZZZZZZZZZZZ', 'Q?1 #x', '100%', '%25', 'a/b', 'ü €', 'x&y=z', "it's (1)"];
  it.each(ids)('%j leads back to itself', (id) => {
    for (const [build, prefix] of [
      [topicPath, '/topic/'],
      [countryPath, '/country/'],
    ] as const) {
      const url = new URL(build(id), 'verdalis://localhost');
      expect(url.search).toBe('');
      expect(url.hash).toBe('');
      expect(url.pathname.startsWith(prefix)).toBe(true);
      const segment = url.pathname.slice(prefix.length);
      expect(segment).not.toContain('/');
      expect(decodeURIComponent(segment)).toBe(id);
    }
  });
});
