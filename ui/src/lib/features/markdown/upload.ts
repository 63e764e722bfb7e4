// Naming and routing of the images that the uploader stores in a vault.

import { errorText } from '$lib/shared/errors';

/**
 * The extension of a chosen file: the part of its name after the last ".",
 * in its own letter case (the whole name when it has no "."), or "png" when
 * that part is empty.
 */
export function extensionOf(fileName: string): string {
  const ext = fileName.slice(fileName.lastIndexOf('.') + 1);
  return ext === '' ? 'png' : ext;
}

// Names handed out in this page. The store command replaces a file of the
// same name, so two uploads within one millisecond must not share one.
const issued = new Set<string>();

/**
 * The name to store a chosen file under: the time in milliseconds, ".", and
 * the file's extension; "-1", "-2", ... before the "." when this page has
 * already used that name.
 */
export function storedName(fileName: string, now: number = Date.now()): string {
  const ext = extensionOf(fileName);
  let name = `${now}.${ext}`;
  for (let n = 1; issued.has(name); n++) name = `${now}-${n}.${ext}`;
  issued.add(name);
  return name;
}

/** The Markdown that shows a stored image. */
export const imageMarkdown = (path: string) => `![Image](${path})`;

/** The clipboard's first image, if any of its items is one. */
export function firstImageItem<T extends { type: string }>(items: ArrayLike<T> | null | undefined): T | null {
  for (const item of Array.from(items ?? [])) if (item.type.startsWith('image/')) return item;
  return null;
}

interface PasteData {
  items?: ArrayLike<{ type: string; getAsFile(): File | null }>;
  types?: ArrayLike<string>;
}
interface ClipboardEntry {
  types: readonly string[];
  getType(type: string): Promise<Blob>;
}

/**
 * The image that a paste brings, if any. An image item of the paste is taken
 * at once and `cancel` is called, so the field does not paste it too.
 *
 * WebKitGTK hands the page paste events whose data is always empty (text
 * pastes still work by default); only then is the clipboard read through
 * `read` (the asynchronous clipboard API), and its first image is named
 * "image.<subtype>", as other engines name a pasted image.
 */
export async function pastedImage(
  data: PasteData | null | undefined,
  cancel: () => void,
  read?: () => Promise<readonly ClipboardEntry[]>,
): Promise<File | null> {
  const item = firstImageItem(data?.items);
  if (item) {
    cancel();
    return item.getAsFile();
  }
  const empty = (data?.items?.length ?? 0) === 0 && (data?.types?.length ?? 0) === 0;
  if (!empty || !read) return null;
  let entries: readonly ClipboardEntry[];
  try {
    entries = await read();
  } catch {
    return null;
  }
  for (const entry of entries) {
    const type = entry.types.find((t) => t.startsWith('image/'));
    if (type) return new File([await entry.getType(type)], `image.${type.slice('image/'.length)}`, { type });
  }
  return null;
}

/**
 * Whether a paste belongs to the uploader of this form: the focus is inside
 * it. Of several uploaders shown at once, only the one whose form has the
 * focus takes a pasted image.
 */
export function holdsFocus(scope: Node | null | undefined, active: Element | null | undefined): boolean {
  return !!scope && !!active && scope.contains(active);
}

/** The uploader shows a command's own failure text unchanged. */
export const uploadErrorText = (e: unknown) => errorText(e, String(e));
