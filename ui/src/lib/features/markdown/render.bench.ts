// Render time of a 20 KB note with ten stored images, with a fetcher that
// answers at once: the cost of the page's own work, the bridge left out.
import { bench, describe } from 'vitest';
import { renderMarkdown } from './render';

const paragraph =
  'The **delta** towns trade _salt_ and ==timber== along the `river road`; see [the survey](https://example.com/survey) ' +
  'and [the notes](/topics) for the older routes.\n';
const parts: string[] = [];
for (let i = 0; parts.join('').length < 20000; i++) {
  parts.push(i % 8 === 0 ? `## Section ${i}\n` : '', paragraph, i % 5 === 0 ? '- one\n- two\n1. first\n\n' : '\n');
  if (i % 4 === 0 && i / 4 < 10) parts.push(`![Figure ${i / 4}](assets/${1734350000000 + i}.png)\n`);
}
const note = parts.join('').slice(0, 20480);
// About 60 KB of Base64 per image, as the bridge hands it over.
let bytes = '';
for (let i = 0, x = 1; i < 45000; i++) bytes += String.fromCharCode((x = (x * 48271) % 2147483647) & 255);
const image = JSON.parse(JSON.stringify(btoa(bytes))) as string;
const fetcher = async () => image;

bench('20 KB note, ten images', async () => {
  await renderMarkdown(note, fetcher);
});

// Time per KB of notes made of one pattern, at three sizes: it must stay
// flat as the note grows. The bracket patterns are the ones a backtracking
// matcher took quadratic time on; prose is the ordinary note above.
const SIZES: [string, number][] = [['20 KB', 20 * 1024], ['200 KB', 200 * 1024], ['1 MB', 1024 * 1024]];
const PATTERNS: [string, string][] = [
  ['[', '['],
  ['![', '!['],
  ['[a](', '[a]('],
  ['![](', '![]('],
  ['[a + line end', '[a\n'],
  ['prose', paragraph],
];
const perKb = new Map<string, number[]>();
const fill = (pattern: string, size: number) => pattern.repeat(Math.ceil(size / pattern.length)).slice(0, size);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;

// The table of medians, once the last case has run (bench files run no
// afterAll hook).
function printTable() {
  const rows = PATTERNS.map(
    ([name]) => `${name.padEnd(16)}${SIZES.map(([s]) => (median(perKb.get(`${name} | ${s}`)!) * 1000).toFixed(1).padStart(10)).join('')}`,
  );
  console.log(`µs per KB       ${SIZES.map(([s]) => s.padStart(10)).join('')}\n${rows.join('\n')}`);
}

describe('time per KB', () => {
  PATTERNS.forEach(([name, pattern], p) => {
    SIZES.forEach(([sizeName, size], s) => {
      const text = fill(pattern, size);
      const key = `${name} | ${sizeName}`;
      perKb.set(key, []);
      const last = p === PATTERNS.length - 1 && s === SIZES.length - 1;
      bench(
        `${name}, ${sizeName}`,
        async () => {
          const t0 = performance.now();
          await renderMarkdown(text, fetcher, 'verdalis://localhost/country/fr');
          perKb.get(key)!.push((performance.now() - t0) / (size / 1024));
        },
        { time: 300, iterations: 5, teardown: (_task, mode) => void (last && mode === 'run' && printTable()) },
      );
    });
  });
});
