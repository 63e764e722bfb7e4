// How the note editors put a toolbar snippet or an uploaded image's Markdown
// into their content field. The editor passes its text area (or null when it
// is not shown), its current content and a setter; the caret and focus are
// set on the next turn, once the editor has drawn the new text.

/** The part of a text area that the insertion uses. */
export interface EditorField {
  selectionStart: number;
  selectionEnd: number;
  focus(): void;
  setSelectionRange(start: number, end: number): void;
}

export interface InsertOptions {
  /** Put the caret after the inserted text even when text was selected. */
  caretAfterSelection?: boolean;
  /** Do nothing while the text area is not there (instead of appending). */
  requireField?: boolean;
}

// Replaces the selection (or inserts at the caret) with what `make` builds
// from the selected text, then, on the next turn, focuses the field and
// selects the new text or puts the caret after it. Without the field,
// `fallback` is appended (unless the form requires its field).
function replaceSelection(
  field: EditorField | null | undefined,
  content: string,
  setContent: (text: string) => void,
  options: InsertOptions,
  fallback: string,
  make: (selected: string) => { text: string; select: boolean },
): void {
  if (!field) {
    if (!options.requireField) setContent(content + fallback);
    return;
  }
  const { selectionStart: start, selectionEnd: end } = field;
  const { text, select } = make(content.slice(start, end));
  setContent(content.slice(0, start) + text + content.slice(end));
  const after = start + text.length;
  setTimeout(() => {
    field.focus();
    field.setSelectionRange(select ? start : after, after);
  }, 0);
}

/**
 * A toolbar template: the selection, when there is one, takes the place of
 * the template's first "text", and the result replaces the selection (or goes
 * in at the caret). Afterwards the result is selected when there was a
 * selection, else the caret stands after it.
 */
export function insertSnippet(
  field: EditorField | null | undefined,
  content: string,
  template: string,
  setContent: (text: string) => void,
  options: InsertOptions = {},
): void {
  replaceSelection(field, content, setContent, options, template, (selected) => ({
    // A function as replacement, so that "$&" in the selection stays as typed.
    text: selected !== '' ? template.replace('text', () => selected) : template,
    select: selected !== '' && !options.caretAfterSelection,
  }));
}

/**
 * An uploaded image's Markdown on a line of its own, in place of the
 * selection (or at the caret); the caret then stands after it.
 */
export function insertImage(
  field: EditorField | null | undefined,
  content: string,
  markdown: string,
  setContent: (text: string) => void,
  options: InsertOptions = {},
): void {
  replaceSelection(field, content, setContent, options, `\n${markdown}`, () => ({ text: `\n${markdown}\n`, select: false }));
}
