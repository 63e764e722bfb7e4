import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { insertSnippet } from './insert';
import { renderMarkdown } from './render';
import { TOOLBAR_BUTTONS } from './toolbar';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('the seven buttons, left to right', () => {
  expect(TOOLBAR_BUTTONS.map((b) => [b.label, b.icon, b.markdown, b.title])).toEqual([
    ['Bold', 'B', '**text**', 'Bold (Ctrl+B)'],
    ['Italic', 'I', '*text*', 'Italic (Ctrl+I)'],
    ['Highlight', 'H', '==text==', 'Highlight'],
    ['Code', '</>', '`text`', 'Inline code'],
    ['Link', '🔗', '[text](url)', 'Insert link'],
    ['List', '•', '- text', 'Bullet list'],
    ['Heading', 'H1', '# text', 'Heading'],
  ]);
});

// Each template, applied to a selected word, gives the markup that the
// renderer makes of it.
test.each([
  ['Bold', '<strong>word</strong>'],
  ['Italic', '<em>word</em>'],
  ['Highlight', '<mark class="bg-yellow-200 dark:bg-yellow-800 px-1 rounded">word</mark>'],
  ['Code', '<code class="bg-gray-100 dark:bg-gray-800 px-1.5 py-0.5 rounded text-sm font-mono text-red-600 dark:text-red-400">word</code>'],
  ['Link', '<a href="url" target="_blank" rel="noopener noreferrer" class="text-verdalis-blue-600 dark:text-verdalis-blue-400 hover:underline">word</a>'],
  ['List', '<ul class="list-disc list-inside text-gray-700 dark:text-gray-300 my-2"><li class="ml-4">word</li></ul>'],
  ['Heading', '<h1 class="text-2xl font-bold text-gray-900 dark:text-gray-100 mt-4 mb-2">word</h1>'],
])('%s on a selected word renders as %s', async (label, html) => {
  const button = TOOLBAR_BUTTONS.find((b) => b.label === label)!;
  let content = 'word';
  const field = { selectionStart: 0, selectionEnd: 4, focus() {}, setSelectionRange() {} };
  insertSnippet(field, content, button.markdown, (t) => (content = t));
  // Shown on a country page, where the link's "url" reads as a route.
  expect(await renderMarkdown(content, null, 'verdalis://localhost/country/fr')).toBe(html);
});
