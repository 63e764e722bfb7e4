// Render time of a 20 KB note with ten stored images, with a fetcher that
// answers at once: the cost of the page's own work, the bridge left out.
import { bench } from 'vitest';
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
