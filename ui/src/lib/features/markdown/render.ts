// Turns a note's Markdown into HTML with a fixed list of text substitutions
// (no Markdown library). The note text is escaped first, so every tag in the
// output is one that this module writes.
//
// Markup that holds note text in attributes (an image's alt text, a link's
// address) is kept out of reach of the later substitutions: it goes into the
// text as a placeholder and is put back at the very end, so `==x==` in an alt
// text or `_x_` in an address can never break a tag.

import { LoadCounter } from '$lib/shared/errors';

/** Fetches a stored image by its file name; resolves with its Base64 text. */
export type ImageFetcher = (imageFilename: string) => Promise<string>;

// Placeholder brackets: control characters, so that an ASCII note stays a
// one-byte string all the way (copying megabytes of image data into a
// two-byte string is measurably slower). The note's own copies of these
// characters are escaped in the first step, so a note can never forge a
// placeholder.
const MARK_OPEN = '\x01'; // stands for finished markup
const MARK_CLOSE = '\x02';
const ADDR_OPEN = '\x03'; // stands for a link's address until links are made
const ADDR_CLOSE = '\x04';

const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
  [MARK_OPEN]: '&#x1;',
  [MARK_CLOSE]: '&#x2;',
  [ADDR_OPEN]: '&#x3;',
  [ADDR_CLOSE]: '&#x4;',
};
const UNESCAPES: Record<string, string> = Object.fromEntries(Object.entries(ESCAPES).map(([k, v]) => [v, k]));

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"'\x01-\x04]/g, (c) => ESCAPES[c]);
}

/** Undoes escapeHtml exactly (and nothing else: other entities stay text). */
export function unescapeHtml(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39|#x[1-4]);/g, (e) => UNESCAPES[e]);
}

/** The type of an image by the extension of its file name. */
export function imageType(filename: string): string {
  const dot = filename.lastIndexOf('.');
  const ext = dot < 0 ? '' : filename.slice(dot + 1).toLowerCase();
  if (ext === 'jpg' || ext === 'jpeg') return 'image/jpeg';
  if (ext === 'gif') return 'image/gif';
  return 'image/png';
}

export type LinkAction = { kind: 'external'; url: string } | { kind: 'internal'; path: string } | null;

// A link address as the browser reads it: tabs and line ends inside are
// dropped, control characters and spaces at both ends are trimmed.
// (The trim is a loop: a pattern anchored at the end retries at every space
// of a long run of them.)
function asBrowserReadsIt(address: string): string {
  const a = address.replace(/[\t\n\r]/g, '');
  let from = 0;
  let to = a.length;
  while (from < to && a.charCodeAt(from) <= 0x20) from++;
  while (to > from && a.charCodeAt(to - 1) <= 0x20) to--;
  return a.slice(from, to);
}

/**
 * Whether a link address (decoded, as in the page) may become a link:
 * "external" for http and https, "internal" for an address without a scheme
 * inside the app, null for everything else (other schemes, and `//host`,
 * which names another host).
 */
export function linkKind(address: string): 'external' | 'internal' | null {
  const a = asBrowserReadsIt(address);
  if (/^https?:\/\//i.test(a)) return 'external';
  if (a === '' || /^[/\\]{2}/.test(a)) return null;
  const cut = a.search(/[/?#]/);
  return (cut < 0 ? a : a.slice(0, cut)).includes(':') ? null : 'internal';
}

// The app's routes, matched as the router matches a path: decoded as it
// decodes it (every escape but %25 and those of reserved characters). The
// router answers any other path by loading a new document, which starts the
// interface afresh with every store empty, so a note may not link there.
const ROUTES = [/^\/$/, /^\/country\/[^/]+$/, /^\/topics$/, /^\/topic\/[^/]+$/, /^\/timeline$/];

function isRoute(pathname: string): boolean {
  let path: string;
  try {
    path = pathname.split('%25').map(decodeURI).join('%25');
  } catch {
    return false; // a broken escape: the router would fail on it
  }
  // "//host" would be read as another host.
  return !path.startsWith('//') && ROUTES.some((route) => route.test(path));
}

/**
 * What a click on a rendered link does: open an http(s) address in the
 * user's browser, or move the app's router to a route of the app; null when
 * the link leads nowhere (no route of the app included). `base` is the
 * page's current address.
 */
export function linkAction(href: string, base: string | URL): LinkAction {
  const kind = linkKind(href);
  if (kind === 'external') return { kind, url: asBrowserReadsIt(href) };
  if (kind === null) return null;
  let target: URL;
  let here: URL;
  try {
    here = typeof base === 'string' ? new URL(base) : base;
    target = new URL(asBrowserReadsIt(href), here);
  } catch {
    return null;
  }
  // URL.origin is "null" for the app's own scheme; compare the parts instead.
  if (target.protocol !== here.protocol || target.host !== here.host || !isRoute(target.pathname)) return null;
  return { kind: 'internal', path: target.pathname + target.search + target.hash };
}

const IMAGE_CLASS = 'max-w-full h-auto rounded-lg border border-gray-200 dark:border-gray-700';
const CAPTION_CLASS = 'text-sm text-gray-500 dark:text-gray-400 mt-1 italic';
const MARK_CLASS = 'bg-yellow-200 dark:bg-yellow-800 px-1 rounded';
const CODE_CLASS = 'bg-gray-100 dark:bg-gray-800 px-1.5 py-0.5 rounded text-sm font-mono text-red-600 dark:text-red-400';
const LINK_CLASS = 'text-verdalis-blue-600 dark:text-verdalis-blue-400 hover:underline';
const HEADING_CLASS = {
  3: 'text-lg font-bold text-gray-900 dark:text-gray-100 mt-4 mb-2',
  2: 'text-xl font-bold text-gray-900 dark:text-gray-100 mt-4 mb-2',
  1: 'text-2xl font-bold text-gray-900 dark:text-gray-100 mt-4 mb-2',
};
const ITEM_OPEN = '<li class="ml-4">';
const BULLET_LIST_OPEN = '<ul class="list-disc list-inside text-gray-700 dark:text-gray-300 my-2">';
const NUMBERED_LIST_OPEN = '<ol class="list-decimal list-inside text-gray-700 dark:text-gray-300 my-2">';
const PARAGRAPH_BREAK = '</p><p class="text-gray-700 dark:text-gray-300 leading-relaxed my-2">';
const OUTER_OPEN = '<p class="text-gray-700 dark:text-gray-300 leading-relaxed">';

// The folder prefix of a stored image's target.
export const STORED_PREFIX = 'assets/';
const MARKUP = /\x01(\d+)\x02/g;
const ADDRESS = /\x03(\d+)\x04/g;
const ADDRESS_ONLY = /^\x03\d+\x04$/;

/** One bracket form in a text: `open`, text, "](", target, ")". */
export interface Bracketed {
  start: number; // where `open` begins
  end: number; // just after the ")"
  text: string;
  target: string;
}

// Image references and links are found by a scan rather than by patterns: a
// pattern like /\[([^\]]+)\]\(([^)]+)\)/g retries at every "[" and reads on
// to the next "]" or ")" each time, so a note of many "[" and no closing
// bracket took time in the square of its length and froze the window. The
// scan finds the same forms, left to right and without overlap: the text
// runs to the first "]" after the opening and must hold at least `minText`
// characters, the target to the first ")" after "](" and must not be empty
// (neither may hold its closing character, so they can end nowhere else).
// Where the next "]" and ")" lie is remembered, since a later opening finds
// them at the same place or further on: every character is read a bounded
// number of times. A target that `accept` refuses is no form, and the scan
// goes on at the next character, as a pattern would.
function* bracketed(
  s: string,
  open: string,
  minText: number,
  accept: (target: string) => boolean = () => true,
): Generator<Bracketed> {
  let bracket = -1; // the first "]" at or after the last place asked; s.length when none
  let paren = -1;
  const closing = (c: string, from: number, last: number) => {
    if (last >= from) return last;
    const at = s.indexOf(c, from);
    return at < 0 ? s.length : at;
  };
  for (let i = s.indexOf(open); i >= 0; ) {
    const textStart = i + open.length;
    bracket = closing(']', textStart, bracket);
    if (bracket >= s.length) return; // no "]" left: nothing further can close
    if (bracket - textStart >= minText && s.charCodeAt(bracket + 1) === 0x28 /* ( */) {
      paren = closing(')', bracket + 2, paren);
      if (paren >= s.length) return;
      const target = s.slice(bracket + 2, paren);
      if (paren > bracket + 2 && accept(target)) {
        yield { start: i, end: paren + 1, text: s.slice(textStart, bracket), target };
        i = s.indexOf(open, paren + 1);
        continue;
      }
    }
    i = s.indexOf(open, i + 1);
  }
}

// The text with every form that `bracketed` finds replaced.
function replaceBracketed(
  s: string,
  forms: Iterable<Bracketed>,
  replace: (form: Bracketed) => string,
): string {
  let out = '';
  let copied = 0;
  for (const form of forms) {
    out += s.slice(copied, form.start) + replace(form);
    copied = form.end;
  }
  return copied === 0 ? s : out + s.slice(copied);
}

/**
 * Every image reference, "![alt](target)", in a text, left to right; the
 * promote sequence reads notes by the same rule.
 */
export function imageRefs(text: string): Generator<Bracketed> {
  return bracketed(text, '![', 0);
}

/** The text with each image reference replaced by `replace(ref, alt, target)`. */
export function replaceImageRefs(text: string, replace: (ref: string, alt: string, target: string) => string): string {
  return replaceBracketed(text, imageRefs(text), (f) => replace(text.slice(f.start, f.end), f.text, f.target));
}

function imageMarkup(alt: string, target: string, filename: string, reply: PromiseSettledResult<string>): string {
  if (reply.status === 'rejected') {
    return `<span class="text-red-500">[Image not found: ${target}]</span>`;
  }
  const src = `data:${imageType(filename)};base64,${escapeHtml(String(reply.value))}`;
  const caption = alt === '' ? '' : `<p class="${CAPTION_CLASS}">${alt}</p>`;
  return `<div class="my-4"><img src="${src}" alt="${alt}" class="${IMAGE_CLASS}" loading="lazy" />${caption}</div>`;
}

// Each maximal run of item lines, lines that begin with `marker` and hold
// at least one character after it (lines joined by single line ends),
// becomes one list; the line ends between its items stay. Taken line by
// line: a pattern that repeats over the whole run keeps a backtracking entry
// for each of its lines and runs out of stack on a long enough list.
function wrapRuns(text: string, marker: RegExp, open: string, close: string): string {
  const lines = text.split('\n');
  let inRun = false;
  for (let i = 0; i < lines.length; i++) {
    const m = marker.exec(lines[i]);
    const item = m !== null && lines[i].length > m[0].length;
    if (item) lines[i] = `${inRun ? '' : open}${ITEM_OPEN}${lines[i].slice(m[0].length)}</li>`;
    else if (inRun) lines[i - 1] += close;
    inRun = item;
  }
  if (inRun) lines[lines.length - 1] += close;
  return lines.join('\n');
}

// Where relative links are read from when no page address is at hand.
const APP_ROOT = 'verdalis://localhost/';

// A step of a render: a promise the render waits for (the image fetches,
// whose results it is handed back), or nothing where it may pause.
type Step = Promise<unknown> | undefined;

/** Where a long render may let the page draw a frame before it goes on. */
export type Pause = () => Promise<void>;

// The render steps, each over the whole text as the one before left it. A
// step that runs long on a long note is one of them only, so a render can
// give the page its frames in between (see `Pause`).
function* renderSteps(content: string, fetchImage: ImageFetcher | null, base: string): Generator<Step, string, unknown> {
  const markup: string[] = [];
  const hold = (html: string) => `${MARK_OPEN}${markup.push(html) - 1}${MARK_CLOSE}`;

  let html = escapeHtml(content);

  // Stored images: every fetch starts at once; each reference gets its own.
  const pending: { slot: number; alt: string; target: string; filename: string; reply: Promise<string> }[] = [];
  html = replaceImageRefs(html, (ref, alt, target) => {
    if (!target.startsWith(STORED_PREFIX)) return ref;
    if (!fetchImage) {
      console.log('No country or topic specified for image');
      return ref;
    }
    const filename = unescapeHtml(target.slice(STORED_PREFIX.length));
    const slot = markup.push('') - 1;
    // A fetcher that throws at once counts as a failed fetch.
    const reply = Promise.resolve().then(() => fetchImage(filename));
    pending.push({ slot, alt, target, filename, reply });
    return `${MARK_OPEN}${slot}${MARK_CLOSE}`;
  });
  const replies = (yield Promise.allSettled(pending.map((p) => p.reply))) as PromiseSettledResult<string>[];
  pending.forEach((p, i) => {
    const reply = replies[i];
    if (reply.status === 'rejected') console.error('Failed to load image:', reply.reason);
    markup[p.slot] = imageMarkup(p.alt, p.target, p.filename, reply);
  });

  // Link addresses are set aside before the inline formatting, which must
  // not reach into them; the links themselves are made after it.
  const addresses: string[] = [];
  html = replaceBracketed(html, bracketed(html, '[', 1), (f) => `[${f.text}](${ADDR_OPEN}${addresses.push(f.target) - 1}${ADDR_CLOSE})`);
  yield;

  html = html.replace(/\*\*([^*]+)\*\*/g, (_m, t) => `<strong>${t}</strong>`);
  yield;
  html = html.replace(/__([^_]+)__/g, (_m, t) => `<strong>${t}</strong>`);
  yield;
  html = html.replace(/\*([^*]+)\*/g, (_m, t) => `<em>${t}</em>`);
  yield;
  html = html.replace(/_([^_]+)_/g, (_m, t) => `<em>${t}</em>`);
  yield;
  html = html.replace(/==([^=]+)==/g, (_m, t) => `<mark class="${MARK_CLASS}">${t}</mark>`);
  yield;
  html = html.replace(/`([^`]+)`/g, (_m, t) => `<code class="${CODE_CLASS}">${t}</code>`);
  yield;

  let here: string | URL = base;
  try {
    here = new URL(base); // read once for all the links
  } catch {
    // linkAction refuses every link inside the app then
  }
  const held = bracketed(html, '[', 1, (target) => ADDRESS_ONLY.test(target));
  html = replaceBracketed(html, held, ({ text, target }) => {
    const address = addresses[Number(target.slice(1, -1))];
    // The rule judges the address as the page will read it from the
    // attribute, as a click will; an address holding an image is never one.
    if (address.includes(MARK_OPEN) || linkAction(unescapeHtml(address), here) === null) return text;
    return `${hold(`<a href="${address}" target="_blank" rel="noopener noreferrer" class="${LINK_CLASS}">`)}${text}</a>`;
  });
  // Every address belongs to a link made above; this is only a safety net.
  html = html.replace(ADDRESS, (_m, n: string) => addresses[Number(n)]);
  yield;

  html = html
    .replace(/(^|\n)### ([^\n]+)/g, (_m, lead, t) => `${lead}<h3 class="${HEADING_CLASS[3]}">${t}</h3>`)
    .replace(/(^|\n)## ([^\n]*)/g, (_m, lead, t) => `${lead}<h2 class="${HEADING_CLASS[2]}">${t}</h2>`)
    .replace(/(^|\n)# ([^\n]*)/g, (_m, lead, t) => `${lead}<h1 class="${HEADING_CLASS[1]}">${t}</h1>`);
  yield;

  html = wrapRuns(html, /^[-*] /, BULLET_LIST_OPEN, '</ul>');
  html = wrapRuns(html, /^\d+\. /, NUMBERED_LIST_OPEN, '</ol>');
  yield;

  html = html.replace(/\n\n/g, PARAGRAPH_BREAK).replace(/\n/g, '<br>');

  // A placeholder stands for markup, which begins with a tag.
  if (!html.startsWith('<') && !html.startsWith(MARK_OPEN)) html = `${OUTER_OPEN}${html}</p>`;
  yield;

  return html.replace(MARKUP, (_m, n: string) => markup[Number(n)]);
}

// Runs the steps to their end, waiting for what they wait for, and between
// two steps for `pause` when there is one.
async function runSteps<T>(steps: Generator<Step, T, unknown>, pause?: Pause): Promise<T> {
  let answer: unknown;
  for (;;) {
    const step = steps.next(answer);
    if (step.done) return step.value;
    answer = step.value ? await step.value : undefined;
    if (!step.value && pause) await pause();
  }
}

/**
 * Renders a note's Markdown. `fetchImage` reads a stored image of the note's
 * own folder; without one, image references stay as written. `base` is the
 * address of the page that shows the result: a link inside the app is made
 * only when, read from there, it leads to a route. Never fails: an image
 * that cannot be fetched is shown as a red notice.
 */
export function renderMarkdown(
  content: string,
  fetchImage: ImageFetcher | null,
  base: string = globalThis.location?.href ?? APP_ROOT,
  pause?: Pause,
): Promise<string> {
  return runSteps(renderSteps(content, fetchImage, base), pause);
}

// A slice of a rendered note holds at least this much HTML (unless it is the
// last): a long note is put into the page a few slices per frame.
export const SLICE_MIN = 8192;

const TAG = /<(\/?)([a-z][a-z0-9]*)[^>]*>/g;

/**
 * The rendered HTML cut into slices that the page's parser reads, one by
 * one, into exactly the elements it makes of the whole: a cut follows a
 * paragraph's end tag where every element opened before it has been closed,
 * in order. (Every "<" in the HTML begins a tag of the renderer: the note's
 * own are escaped.) Once tags cross, such as bold and italic that overlap,
 * or a paragraph breaks inside bold or a highlight, the parser may keep an
 * element open past its end tag, so the rest stays one slice.
 */
export function htmlSlices(html: string, min: number = SLICE_MIN): string[] {
  if (html.length < 2 * min) return [html];
  const slices: string[] = [];
  const open: string[] = [];
  let from = 0;
  TAG.lastIndex = 0;
  for (let m = TAG.exec(html); m !== null; m = TAG.exec(html)) {
    const [, close, name] = m;
    if (name === 'p') {
      // A paragraph inside another element (but an image's caption) may
      // make the parser ignore that element's end tag and keep it open.
      if (open.length > 0 && open.at(-1) !== 'div') break;
      if (close && open.length === 0 && TAG.lastIndex - from >= min && html.length - TAG.lastIndex >= min) {
        slices.push(html.slice(from, TAG.lastIndex));
        from = TAG.lastIndex;
      }
    } else if (name === 'br' || name === 'img') {
      // void
    } else if (!close) {
      open.push(name);
    } else if (open.at(-1) === name) {
      open.pop();
    } else {
      break;
    }
  }
  slices.push(html.slice(from));
  return slices;
}

/**
 * A renderer for one view: renders may overlap when the note or its folder
 * changes quickly, and only the latest one started reaches `show`, as
 * slices of HTML (see `htmlSlices`) with the test whether it is still the
 * latest (a view that puts slices in over several frames stops when it is
 * not). `pause` lets a long render give the page its frames.
 */
export function latestRender(show: (slices: string[], current: () => boolean) => void, pause?: Pause) {
  const renders = new LoadCounter();
  const dropped = Symbol('dropped');
  return (content: string, fetchImage: ImageFetcher | null, base?: string): Promise<void> => {
    const current = renders.start();
    // A render that is no longer the latest stops at its next pause.
    const paused =
      pause &&
      (async () => {
        await pause();
        if (!current()) throw dropped;
      });
    return renderMarkdown(content, fetchImage, base, paused).then(
      (html) => {
        if (current()) show(htmlSlices(html), current);
      },
      (e) => {
        if (e !== dropped) throw e;
      },
    );
  };
}
