import { describe, expect, test, vi } from 'vitest';
import { extensionOf, firstImageItem, holdsFocus, imageMarkdown, pastedImage, storedName, uploadErrorText } from './upload';

describe('stored names', () => {
  test.each([
    ['photo.JPG', 'JPG'], // capitals kept
    ['archive.tar.gz', 'gz'],
    ['README', 'README'], // no "." at all: the whole name
    ['trailing.', 'png'],
    ['', 'png'],
    ['image.png', 'png'], // what the clipboard calls a pasted image
    ['.hidden', 'hidden'],
  ])('extensionOf(%j) = %j', (name, ext) => expect(extensionOf(name)).toBe(ext));

  test('the name is the time in milliseconds and the extension', () => {
    expect(storedName('Holiday.JPEG', 1734350000000)).toBe('1734350000000.JPEG');
    expect(storedName('scan', 1734350000001)).toBe('1734350000001.scan');
  });

  test('a name already used in this page gets a suffix, so two uploads in one millisecond keep both files', () => {
    const t = 1734350000500;
    expect([storedName('a.png', t), storedName('b.png', t), storedName('c.png', t)]).toEqual([
      `${t}.png`,
      `${t}-1.png`,
      `${t}-2.png`,
    ]);
    // Another extension in the same millisecond is another name.
    expect(storedName('d.gif', t)).toBe(`${t}.gif`);
    expect(storedName('e.png', t + 1)).toBe(`${t + 1}.png`);
  });

  test('the Markdown of a stored image', () => {
    expect(imageMarkdown('assets/1.png')).toBe('![Image](assets/1.png)');
  });
});

describe('paste', () => {
  test('the first image item of the clipboard is taken, whatever comes before or after it', () => {
    const items = [{ type: 'text/plain' }, { type: 'image/jpeg', n: 1 }, { type: 'image/png', n: 2 }];
    expect(firstImageItem(items)).toBe(items[1]);
    expect(firstImageItem([{ type: 'text/html' }])).toBeNull();
    expect(firstImageItem(null)).toBeNull();
  });

  const fileItem = (name: string, type: string) => ({ type, getAsFile: () => new File(['x'], name, { type }) });
  const entry = (...types: string[]) => ({ types, getType: async (t: string) => new Blob(['png bytes'], { type: t }) });

  test('an image item of the paste is taken at once and the paste is cancelled; the clipboard is not read', async () => {
    const cancel = vi.fn();
    const read = vi.fn();
    const paste = pastedImage({ items: [{ type: 'text/plain', getAsFile: () => null }, fileItem('Screenshot.PNG', 'image/png')], types: ['text/plain', 'Files'] }, cancel, read);
    // Cancelled while the event is still being dispatched.
    expect(cancel).toHaveBeenCalledOnce();
    expect((await paste)?.name).toBe('Screenshot.PNG');
    expect(read).not.toHaveBeenCalled();
  });

  test('a paste of text alone passes through untouched', async () => {
    const cancel = vi.fn();
    const read = vi.fn();
    expect(await pastedImage({ items: [{ type: 'text/plain', getAsFile: () => null }], types: ['text/plain'] }, cancel, read)).toBeNull();
    expect(cancel).not.toHaveBeenCalled();
    expect(read).not.toHaveBeenCalled();
  });

  test.each([
    ['an image on the clipboard becomes image.<subtype>', [entry('text/html', 'image/jpeg', 'image/png')], 'image.jpeg', 'image/jpeg'],
    ['the first entry with an image wins', [entry('text/plain'), entry('image/png')], 'image.png', 'image/png'],
    ['no image on the clipboard', [entry('text/plain')], null, null],
    ['an empty clipboard', [], null, null],
  ])('an empty paste (as WebKitGTK sends it) reads the clipboard: %s', async (_name, entries, name, type) => {
    const cancel = vi.fn();
    const file = await pastedImage({ items: [], types: [] }, cancel, async () => entries);
    expect(file?.name ?? null).toBe(name);
    expect(file?.type ?? null).toBe(type);
    if (file) expect(await file.text()).toBe('png bytes');
    expect(cancel).not.toHaveBeenCalled();
  });

  test('a refused clipboard read, or none at all, gives no image', async () => {
    expect(await pastedImage({ items: [], types: [] }, () => {}, () => Promise.reject(new Error('NotAllowedError')))).toBeNull();
    expect(await pastedImage(null, () => {})).toBeNull();
  });

  // Two editors, each with its form; the focus is in the first one's field.
  class FakeNode {
    constructor(public parent: FakeNode | null = null) {}
    contains(other: FakeNode | null): boolean {
      for (let n = other; n; n = n.parent) if (n === this) return true;
      return false;
    }
  }
  const page = new FakeNode();
  const formA = new FakeNode(page);
  const formB = new FakeNode(page);
  const fieldA = new FakeNode(formA);
  const asNode = (n: FakeNode | null) => n as unknown as Node & Element;

  test.each([
    ['the form that holds the focus', formA, fieldA, true],
    ['another form on the page', formB, fieldA, false],
    ['a form whose own element is focused', formA, formA, true],
    ['nothing focused', formA, null, false],
    ['an uploader without a form', null, fieldA, false],
  ])('holdsFocus: %s', (_name, scope, active, owns) => {
    expect(holdsFocus(asNode(scope), asNode(active))).toBe(owns);
  });
});

test('the uploader shows an error object by its message and a command failure text unchanged', () => {
  expect(uploadErrorText(new Error('No country or topic specified'))).toBe('No country or topic specified');
  expect(uploadErrorText('Failed to decode image data: Invalid padding')).toBe('Failed to decode image data: Invalid padding');
});
