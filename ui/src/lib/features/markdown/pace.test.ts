import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { putSlices } from './pace';

// A small stand-in for the page's elements: HTML is parsed into `<br>` and
// text nodes, and the calls that put parsed nodes into an element behave as
// the page's do (an element's nodes move when they are appended elsewhere).
type FakeNode = { html: string; parent: FakeElement | null };

function parse(html: string, parent: FakeElement): FakeNode[] {
  return html
    .split(/(<br>)/)
    .filter((piece) => piece !== '')
    .map((piece) => ({ html: piece, parent }));
}

class FakeElement {
  childNodes: FakeNode[] = [];
  constructor(readonly tagName: string) {}
  set innerHTML(html: string) {
    this.childNodes = parse(html, this);
  }
  get innerHTML(): string {
    return this.childNodes.map((node) => node.html).join('');
  }
  replaceChildren() {
    this.childNodes = [];
  }
  append(...nodes: FakeNode[]) {
    const moved = new Set(nodes);
    for (const from of new Set(nodes.map((node) => node.parent))) {
      if (from) from.childNodes = from.childNodes.filter((node) => !moved.has(node));
    }
    for (const node of nodes) node.parent = this;
    for (const node of nodes) this.childNodes.push(node);
  }
  insertAdjacentHTML(where: string, html: string) {
    if (where !== 'beforeend') throw new Error(`not faked: ${where}`);
    for (const node of parse(html, this)) this.childNodes.push(node);
  }
}

beforeEach(() => {
  vi.stubGlobal('document', { createElement: (tag: string) => new FakeElement(tag.toUpperCase()) });
  vi.stubGlobal('requestAnimationFrame', (go: () => void) => setTimeout(go, 0));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

test('a slice of 700,000 nodes is put into the page whole, in order, after what came before it', async () => {
  // A note of short lines: one text node and one line break per line.
  const long = 'line<br>'.repeat(350_000);
  const slices = ['<p>first</p>', long, '<p>last</p>'];
  const box = new FakeElement('DIV');
  box.innerHTML = 'the text of an earlier render';

  await putSlices(box as unknown as HTMLElement, slices, () => true);

  expect(box.childNodes.length).toBe(1 + 700_000 + 1);
  expect(box.innerHTML).toBe(slices.join(''));
});
