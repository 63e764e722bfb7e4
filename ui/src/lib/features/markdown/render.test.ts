import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  escapeHtml,
  htmlSlices,
  imageType,
  latestRender,
  linkAction,
  linkKind,
  renderMarkdown,
  unescapeHtml,
  type ImageFetcher,
} from './render';

const P = '<p class="text-gray-700 dark:text-gray-300 leading-relaxed">';
const BR = '</p><p class="text-gray-700 dark:text-gray-300 leading-relaxed my-2">';
const UL = '<ul class="list-disc list-inside text-gray-700 dark:text-gray-300 my-2">';
const OL = '<ol class="list-decimal list-inside text-gray-700 dark:text-gray-300 my-2">';
const LI = '<li class="ml-4">';
const MARK = '<mark class="bg-yellow-200 dark:bg-yellow-800 px-1 rounded">';
const CODE = '<code class="bg-gray-100 dark:bg-gray-800 px-1.5 py-0.5 rounded text-sm font-mono text-red-600 dark:text-red-400">';
const A = (href: string) =>
  `<a href="${href}" target="_blank" rel="noopener noreferrer" class="text-verdalis-blue-600 dark:text-verdalis-blue-400 hover:underline">`;
const H = (n: 1 | 2 | 3) =>
  `<h${n} class="${{ 1: 'text-2xl', 2: 'text-xl', 3: 'text-lg' }[n]} font-bold text-gray-900 dark:text-gray-100 mt-4 mb-2">`;
const IMG = (type: string, data: string, alt: string) =>
  `<div class="my-4"><img src="data:${type};base64,${data}" alt="${alt}" class="max-w-full h-auto rounded-lg border border-gray-200 dark:border-gray-700" loading="lazy" />` +
  (alt ? `<p class="text-sm text-gray-500 dark:text-gray-400 mt-1 italic">${alt}</p>` : '') +
  '</div>';
const MISSING = (target: string) => `<span class="text-red-500">[Image not found: ${target}]</span>`;
// The page a note is shown on: relative links are read from here.
const HERE = 'verdalis://localhost/country/fr';

// A fake image folder: a name it knows answers "B64(<name>)", any other fails
// the way the back end does.
function folder(...names: string[]): ImageFetcher & { calls: string[] } {
  const calls: string[] = [];
  const f = async (name: string) => {
    calls.push(name);
    if (names.includes(name)) return `B64(${name})`;
    throw `Image not found: ${name}`;
  };
  return Object.assign(f, { calls });
}

let log: ReturnType<typeof vi.spyOn>;
let err: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  err = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('renderMarkdown without images', () => {
  test.each([
    ['plain words get the outer paragraph', 'hello world', `${P}hello world</p>`],
    ['a text that begins with a bold word gets none', '**Bold** start', '<strong>Bold</strong> start'],
    ['bold with underscores, across a line end', '__a\nb__', '<strong>a<br>b</strong>'],
    ['italic with * and _', 'x *a* _b_', `${P}x <em>a</em> <em>b</em></p>`],
    ['bold before italic', '***a***', '<em><strong>a</strong></em>'],
    ['highlight', 'a ==b== c', `${P}a ${MARK}b</mark> c</p>`],
    ['inline code keeps what the steps before made of it', 'a `x*y*z`', `${P}a ${CODE}x<em>y</em>z</code></p>`],
    ['empty delimiters are left alone', '**** __ == ``', `${P}**** __ == \`\`</p>`],
    ['headings, each at the start of a line only', '# One\n## Two\n### Three\na # not',
      `${H(1)}One</h1><br>${H(2)}Two</h2><br>${H(3)}Three</h3><br>a # not`],
    ['"### " alone is no heading; four hashes neither', '### \n#### x', `${P}### <br>#### x</p>`],
    ['two "- " lines are one list, the line end between them stays', '- one\n- two',
      `${UL}${LI}one</li><br>${LI}two</li></ul>`],
    ['plain, bullet, empty line, plain, numbered', 'intro\n- item\n\nmore\n1. first',
      `${P}intro<br>${UL}${LI}item</li></ul>${BR}more<br>${OL}${LI}first</li></ol></p>`],
    ['a bullet run and a numbered run next to each other stay two lists', '- a\n- b\n1. c\n22. d',
      `${UL}${LI}a</li><br>${LI}b</li></ul><br>${OL}${LI}c</li><br>${LI}d</li></ol>`],
    ['an empty line splits a run', '- a\n\n- b', `${UL}${LI}a</li></ul>${BR}${UL}${LI}b</li></ul>`],
    ['"- " with nothing after it is no item', '- \n1.x', `${P}- <br>1.x</p>`],
    ['two "* " lines are taken by the italic step first', '* a\n* b', '<em> a\n</em> b'.replace('\n', '<br>')],
    ['pairs of line ends left to right, the rest are line breaks', 'a\n\n\nb', `${P}a${BR}<br>b</p>`],
    ['the empty text', '', `${P}</p>`],
  ])('%s', async (_name, input, output) => {
    expect(await renderMarkdown(input, null)).toBe(output);
  });
});

describe('renderMarkdown links', () => {
  test.each([
    ['http', '[site](http://example.com/a?b=1#c)', `${A('http://example.com/a?b=1#c')}site</a>`],
    ['https in capitals', 'go [x](HTTPS://example.com)', `${P}go ${A('HTTPS://example.com')}x</a></p>`],
    ['a relative target', '[t](/topics)', `${A('/topics')}t</a>`],
    ['a relative target with a colon after its first slash', '[t](../topic/b:c)', `${A('../topic/b:c')}t</a>`],
    ['mailto shows the text only', 'x [mail](mailto:a@b.c)', `${P}x mail</p>`],
    ['javascript shows the text only', '[click](javascript:alert(1))', `${P}click)</p>`],
    ['JavaScript in mixed case with spaces in front', '[c]( JaVaScRiPt:alert`1`)', `${P}c</p>`],
    ['data shows the text only', '[d](data:text/html;base64,PHNjcmlwdD4=)', `${P}d</p>`],
    ['//host names another host and shows the text only', '[h](//evil.example/x)', `${P}h</p>`],
    ['so does \\\\host', '[h](\\\\evil.example)', `${P}h</p>`],
    ['an escaped quote in front no longer hides the scheme', `[q]('javascript:x)`, `${P}q</p>`],
    ['a tab inside the scheme is seen through', '[t](java\tscript:x)', `${P}t</p>`],
    // The page reads &#x6A; in the attribute as the text "&#x6A;", never as "j".
    ['an entity written in the note stays text in the address', '[e](&#x6A;avascript:x)',
      `${A('&amp;#x6A;avascript:x')}e</a>`],
    ['a quote in an address cannot leave the attribute', '[q](a"onmouseover="x)', `${A('a&quot;onmouseover=&quot;x')}q</a>`],
    ['underscores and stars inside the address are not formatting', '[u](http://x.com/_a_/**b**/==c==)',
      `${A('http://x.com/_a_/**b**/==c==')}u</a>`],
    ['but the link text is formatted', '[**b** _i_](http://x.com)', `${A('http://x.com')}<strong>b</strong> <em>i</em></a>`],
    ['italic around a link keeps the link whole', '*see [a](http://x.com/*y) now*',
      `<em>see ${A('http://x.com/*y')}a</a> now</em>`],
    ['a line end in the address cannot make a heading in it', '[a](http://x\n# y)', `${A('http://x\n# y')}a</a>`],
    ['a link at the start of a later line', 'a\n[b](c)', `${P}a<br>${A('c')}b</a></p>`],
    ['a non-stored image becomes "!" and a link', '![alt](http://x.com/p.png)', `${P}!${A('http://x.com/p.png')}alt</a></p>`],
  ])('%s', async (_name, input, output) => {
    expect(await renderMarkdown(input, null, HERE)).toBe(output);
  });
});

// A text runs to the first "]", a target to the first ")"; a failed form is
// text, and the search goes on at the next character.
describe('renderMarkdown: where bracket forms begin and end', () => {
  test.each([
    ['[a](b [c](d)', `${A('b [c](d')}a</a>`],
    ['[a]](b)', `${P}[a]](b)</p>`],
    ['[[a](b)', `${A('b')}[a</a>`],
    ['[a](b)c)', `${A('b')}a</a>c)`],
    ['[a](b)(c)', `${A('b')}a</a>(c)`],
    ['[](b) [a](b)', `${P}[](b) ${A('b')}a</a></p>`],
    ['[a] (b) [a](b (', `${P}[a] (b) [a](b (</p>`],
    ['[a](b ()', `${A('b (')}a</a>`],
    ['[a]() [a](b', `${P}[a]() [a](b</p>`],
    ['[a\n](b\n)', `${A('b\n')}a<br></a>`],
    ['![x](y) [z](w)', `${P}!${A('y')}x</a> ${A('w')}z</a></p>`],
    ['![a](assets/a.png) [b](![c](assets/a.png))', `${IMG('image/png', 'B64(a.png)', 'a')} b`],
    ['![![a](assets/a.png)', IMG('image/png', 'B64(a.png)', '![a')],
    ['![a]](assets/a.png) ![a](assets/a.png', `${P}![a]](assets/a.png) ![a](assets/a.png</p>`],
  ])('%j', async (input, output) => {
    expect(await renderMarkdown(input, folder('a.png'), HERE)).toBe(output);
  });
});

describe('renderMarkdown: note text never becomes markup', () => {
  test.each([
    ['<script>alert(1)</script>', `${P}&lt;script&gt;alert(1)&lt;/script&gt;</p>`],
    ['<img src=x onerror="alert(1)">', `${P}&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</p>`],
    [`<a href='javascript:x'>y</a>`, `${P}&lt;a href=&#39;javascript:x&#39;&gt;y&lt;/a&gt;</p>`],
    ['&lt;b&gt; & &amp;', `${P}&amp;lt;b&amp;gt; &amp; &amp;amp;</p>`],
    ['**<b>**', '<strong>&lt;b&gt;</strong>'],
    ['[<img src=x onerror=alert(1)>](http://x.com)', `${A('http://x.com')}&lt;img src=x onerror=alert(1)&gt;</a>`],
    ['[x](http://x.com"><script>alert(1)</script>)', `${A('http://x.com&quot;&gt;&lt;script&gt;alert(1')}x</a>&lt;/script&gt;)`],
    ['`<script>`', `${CODE}&lt;script&gt;</code>`],
    ['# <svg onload=alert(1)>', `${H(1)}&lt;svg onload=alert(1)&gt;</h1>`],
    // The placeholder characters in a note are escaped, so they forge nothing.
    ['\x010\x02 \x030\x04', `${P}&#x1;0&#x2; &#x3;0&#x4;</p>`],
    ['[x](\x010\x02)', `${A('&#x1;0&#x2;')}x</a>`],
  ])('%j', async (input, output) => {
    expect(await renderMarkdown(input, null, HERE)).toBe(output);
  });

  test('with an image folder: an alt text that carries an event handler stays inside its attribute', async () => {
    const out = await renderMarkdown('![" onerror="alert(1)](assets/a.png)', folder('a.png'));
    expect(out).toBe(IMG('image/png', 'B64(a.png)', '&quot; onerror=&quot;alert(1)'));
  });

  test('with an image folder: a target that carries an event handler is a file name, and not found', async () => {
    const f = folder('a.png');
    const out = await renderMarkdown('![x](assets/a.png" onerror="alert`1`)', f);
    expect(f.calls).toEqual(['a.png" onerror="alert`1`']);
    expect(out).toBe(MISSING('assets/a.png&quot; onerror=&quot;alert`1`'));
  });

  test('a reply that is not Base64 cannot leave the src attribute', async () => {
    const out = await renderMarkdown('![](assets/a.png)', async () => '" onload="alert(1)');
    expect(out).toBe(IMG('image/png', '&quot; onload=&quot;alert(1)', ''));
  });
});

describe('renderMarkdown stored images', () => {
  test('a found image with and without alt text', async () => {
    const f = folder('a.png', 'b.JPG');
    const out = await renderMarkdown('![A cat](assets/a.png)\n![](assets/b.JPG)', f);
    expect(out).toBe(`${IMG('image/png', 'B64(a.png)', 'A cat')}<br>${IMG('image/jpeg', 'B64(b.JPG)', '')}`);
    expect(f.calls).toEqual(['a.png', 'b.JPG']);
  });

  test('a missing image shows its whole target in red and logs the failure; the rest renders', async () => {
    const out = await renderMarkdown('Look: ![x](assets/gone.png) **still**', folder());
    expect(out).toBe(`${P}Look: ${MISSING('assets/gone.png')} <strong>still</strong></p>`);
    expect(err).toHaveBeenCalledWith('Failed to load image:', 'Image not found: gone.png');
  });

  test('a fetcher that throws at once counts as a failed fetch', async () => {
    const out = await renderMarkdown('![x](assets/a.png)', () => {
      throw new Error('no bridge');
    });
    expect(out).toBe(MISSING('assets/a.png'));
  });

  test('the command receives the name as written in the note, escapes undone', async () => {
    const f = folder(`Tom & "Jerry's".gif`);
    const out = await renderMarkdown(`![](assets/Tom & "Jerry's".gif)`, f);
    expect(f.calls).toEqual([`Tom & "Jerry's".gif`]);
    expect(out).toBe(IMG('image/gif', `B64(Tom &amp; &quot;Jerry&#39;s&quot;.gif)`, ''));
  });

  test('without a country or topic the reference stays as written; its bracketed part leads to no route and shows as text', async () => {
    expect(await renderMarkdown('![pic](assets/a.png)', null, HERE)).toBe(`${P}!pic</p>`);
    expect(log).toHaveBeenCalledWith('No country or topic specified for image');
  });

  test('a target that does not begin with "assets/" is not fetched', async () => {
    const f = folder();
    await renderMarkdown('![a](./assets/x.png) ![b](Assets/x.png)', f);
    expect(f.calls).toEqual([]);
  });

  test.each([
    ['==x== in an alt text', '![==x==](assets/a.png) ==y==', `${IMG('image/png', 'B64(a.png)', '==x==')} ${MARK}y</mark>`],
    ['_x_ and ** in a file name', '![_a_](assets/_b_**c**.png)', IMG('image/png', 'B64(_b_**c**.png)', '_a_')],
    ['a missing file name with underscores', '![](assets/_x_.png)', MISSING('assets/_x_.png')],
    ['a link shape in an alt text', '![[a](http://x.com)](assets/a.png)', `${P}!${A('http://x.com')}[a</a>](assets/a.png)</p>`],
    ['brackets and parentheses in an alt text', '![a(b) [c](assets/a.png)', IMG('image/png', 'B64(a.png)', 'a(b) [c')],
    ['a line end in an alt text makes no line break in the attribute', '![a\n# b](assets/a.png)',
      IMG('image/png', 'B64(a.png)', 'a\n# b')],
    ['an image inside a link', '[![](assets/a.png)](http://x.com)', `${A('http://x.com')}${IMG('image/png', 'B64(a.png)', '')}</a>`],
    ['an image as a link address shows the text only', '[t](![](assets/a.png))', `${P}t</p>`],
  ])('markup made for images is never rewritten: %s', async (_name, input, output) => {
    expect(await renderMarkdown(input, folder('a.png', '_b_**c**.png'))).toBe(output);
  });

  test.each([
    ['a text that begins with an image', '![](assets/a.png) after', `${IMG('image/png', 'B64(a.png)', '')} after`],
    ['a text that begins with a missing image', '![](assets/z.png)', MISSING('assets/z.png')],
    ['a text that begins with a link', '[a](b) after', `${A('b')}a</a> after`],
    ['a text with an image later on', 'before ![](assets/a.png)', `${P}before ${IMG('image/png', 'B64(a.png)', '')}</p>`],
  ])('the outer paragraph sees markup where the image or link stands: %s', async (_name, input, output) => {
    expect(await renderMarkdown(input, folder('a.png'), HERE)).toBe(output);
  });

  test('all fetches of one render run at once, and each reference gets its own reply', async () => {
    const started: string[] = [];
    const answer: ((v: string) => void)[] = [];
    const fetcher: ImageFetcher = (name) => {
      started.push(name);
      return new Promise((resolve) => answer.push(resolve));
    };
    const done = renderMarkdown('![1](assets/a.png) ![2](assets/b.png) ![3](assets/a.png)', fetcher);
    await new Promise((r) => setTimeout(r, 0));
    // All three are asked for before any has answered.
    expect(started).toEqual(['a.png', 'b.png', 'a.png']);
    answer[2]('CC');
    answer[0]('AA');
    answer[1]('BB');
    expect(await done).toBe(`${IMG('image/png', 'AA', '1')} ${IMG('image/png', 'BB', '2')} ${IMG('image/png', 'CC', '3')}`);
  });
});

test('of overlapping renders only the latest started is shown, whichever finishes last', async () => {
  const shown: string[] = [];
  const render = latestRender((slices) => shown.push(slices.join('')));
  let answerOld: (v: string) => void = () => {};
  const slow: ImageFetcher = () => new Promise((resolve) => (answerOld = resolve));
  const old = render('![](assets/a.png) old', slow);
  await render('new', null);
  answerOld('AA');
  await old;
  expect(shown).toEqual([`${P}new</p>`]);
  // A later render is shown again.
  await render('newer', null);
  expect(shown).toEqual([`${P}new</p>`, `${P}newer</p>`]);
});

describe('helpers', () => {
  test.each([
    ['a.jpg', 'image/jpeg'], ['a.JPG', 'image/jpeg'], ['a.jpeg', 'image/jpeg'], ['a.Gif', 'image/gif'],
    ['a.webp', 'image/png'], ['a.png', 'image/png'], ['noext', 'image/png'], ['a.gif.png', 'image/png'], ['a.', 'image/png'],
  ])('imageType(%s) = %s', (name, type) => expect(imageType(name)).toBe(type));

  test('escapeHtml and unescapeHtml undo each other, and unescape touches no other entity', () => {
    const s = `a&b<c>d"e'f\x01\x04\uE000&#x41;&nbsp;`;
    expect(escapeHtml(s)).toBe('a&amp;b&lt;c&gt;d&quot;e&#39;f&#x1;&#x4;\uE000&amp;#x41;&amp;nbsp;');
    expect(unescapeHtml(escapeHtml(s))).toBe(s);
    expect(unescapeHtml('&#x41;&nbsp;&amp;lt;')).toBe('&#x41;&nbsp;&lt;');
  });

  test.each([
    ['http://a.b', 'external'], ['HtTpS://a.b', 'external'], [' https://a.b ', 'external'],
    ['/country/fr', 'internal'], ['topics', 'internal'], ['#top', 'internal'], ['?q=a:b', 'internal'], ['a/b:c', 'internal'],
    ['http:/a.b', null], ['http:a.b', null], ['ftp://a.b', null], ['javascript:x', null], ['data:,x', null], ['file:///etc', null],
    ['verdalis://localhost/x', null], ['//a.b', null], ['\\\\a.b', null], ['/\\a.b', null], ['\n//a.b', null], ['', null], [' ', null],
  ])('linkKind(%j) = %s', (address, kind) => expect(linkKind(address)).toBe(kind));

  test.each([
    ['https://example.com/x', { kind: 'external', url: 'https://example.com/x' }],
    ['\thttp://exa\nmple.com', { kind: 'external', url: 'http://example.com' }],
    ['/topic/01ABC', { kind: 'internal', path: '/topic/01ABC' }],
    ['../topics', { kind: 'internal', path: '/topics' }],
    ['es', { kind: 'internal', path: '/country/es' }],
    ['#x', { kind: 'internal', path: '/country/fr#x' }],
    ['javascript:alert(1)', null],
    ['//evil.example', null],
    // Only the app's routes: any other path would load a new document.
    ['/', { kind: 'internal', path: '/' }],
    ['/timeline', { kind: 'internal', path: '/timeline' }],
    ['/topics?x=1#y', { kind: 'internal', path: '/topics?x=1#y' }],
    ['/%2e%2e/topics', { kind: 'internal', path: '/topics' }],
    ['/./country/./de', { kind: 'internal', path: '/country/de' }],
    ['/country/%66r', { kind: 'internal', path: '/country/%66r' }],
    ['/foo', null],
    ['docs/a', null],
    ['./', null],
    ['/topics/', null],
    ['/Topics', null],
    ['/topic/', null],
    ['/country/fr/notes', null],
    ['/country//fr', null],
    ['/country%2Ffr', null],
    ['/country/%E0%A4%A', null],
    ['/.//evil.example/x', null],
    ['/%2F/evil.example', null],
  ])('linkAction(%j) from /country/fr', (href, action) => {
    expect(linkAction(href, 'verdalis://localhost/country/fr')).toEqual(action);
  });
});

describe('links inside the app lead only to its routes', () => {
  test.each([
    ['/country/fr', '[x](/foo)', false],
    ['/country/fr', '[x](docs/a)', false],
    ['/country/fr', '[x](/.//host/x)', false],
    ['/country/fr', '[x](/topics/)', false],
    ['/country/fr', '[x](/country/%E0%A4%A)', false],
    ['/country/fr', '[x](es)', true],
    ['/country/fr', '[x](../topics)', true],
    ['/country/fr', '[x](/%2e%2e/timeline)', true],
    ['/country/fr', '[x](#notes)', true],
    ['/topic/01ABC', '[x](01DEF)', true],
    ['/topic/01ABC', '[x](../country/de)', true],
    ['/topic/01ABC', '[x](de/notes)', false],
    ['/topic/01ABC', '[x](./)', false],
  ])('on %s, %s is a link: %s', async (page, input, linked) => {
    const href = input.slice(4, -1);
    expect(await renderMarkdown(input, null, `verdalis://localhost${page}`)).toBe(linked ? `${A(href)}x</a>` : `${P}x</p>`);
  });

  test('the address is judged as the page reads it from the attribute: escapes undone', async () => {
    // The attribute holds "&amp;" for the note's "&": the path is /country/a&b.
    expect(await renderMarkdown('[x](a&b)', null, HERE)).toBe(`${A('a&amp;b')}x</a>`);
    expect(await renderMarkdown('[x](a&b/c)', null, HERE)).toBe(`${P}x</p>`);
  });
});

// Every step takes time in proportion to the note's length. The bracket
// forms are the ones a backtracking pattern made quadratic (a megabyte of
// "[" took hours), the runs of one character the ones other steps could
// stumble over; each renders from a megabyte. Patterns that make a tag every
// few characters spend their time building markup, and a quarter of that
// would already take minutes if it were quadratic.
describe('long notes of one pattern render within the default timeout', () => {
  const MB = 1 << 20;
  const repeat = (pattern: string, size: number) => pattern.repeat(Math.ceil(size / pattern.length)).slice(0, size);
  test.each([
    ['[', MB], ['![', MB], ['[a](', MB], ['![](', MB], ['[a\n', MB], ['![a](assets/', MB], ['[a](b', MB], ['[a](  ', MB],
    ['*', MB], ['_', MB], ['=', MB], ['`', MB], ['#', MB], [' ', MB], ['\t', MB], ['<', MB], ['&', MB], ['12', MB],
    // A line break or a control character per character makes the largest
    // output; a quarter megabyte keeps a loaded machine inside the timeout.
    ['\n', MB / 4], ['\x01', MB / 4], ['[a](b) ', MB / 4], ['![](assets/a.png)', MB / 4], ['**a', MB / 4], ['__a', MB / 4], ['==a', MB / 4], ['`a', MB / 4],
    ['# a\n', MB / 4], ['### a\n', MB / 4], ['- a\n', MB / 4], ['1. a\n', MB / 4],
  ])('%j, %i characters', async (pattern, size) => {
    const html = await renderMarkdown(repeat(pattern, size), async () => 'AA', HERE);
    expect(html.length).toBeGreaterThanOrEqual(size);
  });

  test('a link whose address holds a megabyte of spaces', async () => {
    const note = `[a](b${' '.repeat(MB)}c)`;
    expect(await renderMarkdown(note, null, HERE)).toBe(`${A(`b${' '.repeat(MB)}c`)}a</a>`);
  });
});

// Long notes are rendered with pauses between the steps and put into the page
// in slices: what the page gets must be what one render of the whole gives.
describe('a long note in slices', () => {
  const sentence = (i: number) =>
    `Delegates of region ${i} met for **long talks** on the _border deal_; see [report ${i}](https://example.com/r/${i}) and \`item-${i}\` now.`;
  const paragraphs = (n: number, from = 0) =>
    Array.from({ length: n }, (_, i) => `${sentence(from + i)} ${sentence(from + i + 1)}`).join('\n\n');
  const KB = 1024;
  const cases: [string, string][] = [
    ['dense paragraphs', paragraphs(1500)],
    ['one long paragraph', Array.from({ length: 400 }, (_, i) => sentence(i)).join('\n')],
    ['headings, lists, images and highlights between paragraphs',
      Array.from({ length: 300 }, (_, i) => `## Part ${i}\n${sentence(i)} ==mark ${i}==\n- a\n- b\n1. c\n\n![fig ${i}](assets/a.png)\n\n${sentence(i + 1)}`).join('\n\n')],
    ['bold across a paragraph break, then more paragraphs', `${paragraphs(200)}\n\n**open\n\nclosed** here\n\n${paragraphs(200, 500)}`],
    ['bold and italic that cross, then more paragraphs', `${paragraphs(200)}\n\n**a _b** c_\n\n${paragraphs(200, 500)}`],
    ['a highlight holding a list, then more paragraphs', `${paragraphs(200)}\n\n==a\n- b==\n\n${paragraphs(200, 500)}`],
    ['a note that begins with a tag', `**Bold** start\n\n${paragraphs(300)}`],
    ['a short note', 'hello *world*'],
  ];

  test.each(cases)('%s: the pieces make the whole', async (_name, note) => {
    const whole = await renderMarkdown(note, folder('a.png'), HERE);
    let pauses = 0;
    const shown: string[][] = [];
    const render = latestRender((slices) => shown.push(slices), async () => {
      pauses++;
      await new Promise((r) => setTimeout(r, 0));
    });
    await render(note, folder('a.png'), HERE);
    expect(pauses).toBeGreaterThan(5);
    expect(shown).toHaveLength(1);
    expect(shown[0].join('')).toBe(whole);
    // Cut finer, too.
    for (const min of [1, 100, 5000]) expect(htmlSlices(whole, min).join('')).toBe(whole);
  });

  test('a long note is cut only right after a paragraph that closes all it opened', async () => {
    const html = await renderMarkdown(paragraphs(1500), null, HERE);
    const slices = htmlSlices(html);
    expect(slices.length).toBeGreaterThan(20);
    slices.slice(0, -1).forEach((slice, i) => {
      expect(slice.length).toBeGreaterThanOrEqual(8 * KB);
      expect(slice.endsWith('</p>')).toBe(true);
      expect(slices[i + 1].startsWith(BR.slice('</p>'.length))).toBe(true);
    });
  });

  test.each([
    ['a short note', 'hello\n\nworld', 1],
    ['one long paragraph', Array.from({ length: 400 }, (_, i) => sentence(i)).join('\n'), 1],
    ['an open bold to the end', `**open\n\n${paragraphs(1500)}`, 1],
  ])('%s stays one slice', async (_name, note, count) => {
    expect(htmlSlices(await renderMarkdown(note, null, HERE))).toHaveLength(count);
  });

  test.each([
    ['tags that cross', '**a _b** c_', '<strong>a <em>b</strong> c</em>'],
    ['a highlight across a paragraph break', '==a\n\nb==', '">a</p><p'],
    ['bold across a paragraph break', '**a\n\nb**', '<strong>a</p>'],
  ])('after %s, the rest of the note stays one slice', async (_name, middle, markup) => {
    const html = await renderMarkdown(`${paragraphs(300)}\n\n${middle}\n\n${paragraphs(300, 500)}`, null, HERE);
    const slices = htmlSlices(html);
    expect(slices.length).toBeGreaterThan(2);
    expect(slices.at(-1)).toContain(markup);
    expect(slices.at(-1)!.length).toBeGreaterThan(html.length / 2 - 8 * KB);
  });

  test('a render that is no longer the latest stops at its next pause', async () => {
    const shown: string[] = [];
    let steps = 0;
    let render: ReturnType<typeof latestRender>;
    render = latestRender((slices) => shown.push(slices.join('')), async () => {
      steps++;
      if (steps === 2) void render('new', null, HERE);
    });
    await render(paragraphs(10), null, HERE);
    await new Promise((r) => setTimeout(r, 0));
    expect(shown).toEqual([`${P}new</p>`]);
  });
});
