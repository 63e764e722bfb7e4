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

function place(field: EditorField, start: number, end: number) {
  setTimeout(() => {
    field.focus();
    field.setSelectionRange(start, end);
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
  if (!field) {
    if (!options.requireField) setContent(content + template);
    return;
  }
  const { selectionStart: start, selectionEnd: end } = field;
  const selected = content.slice(start, end);
  // A function as replacement, so that "$&" in the selection stays as typed.
  const text = selected !== '' ? template.replace('text', () => selected) : template;
  setContent(content.slice(0, start) + text + content.slice(end));
  const after = start + text.length;
  const select = selected !== '' && !options.caretAfterSelection;
  place(field, select ? start : after, after);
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
  if (!field) {
    if (!options.requireField) setContent(`${content}\n${markdown}`);
    return;
  }
  const { selectionStart: start, selectionEnd: end } = field;
  const text = `\n${markdown}\n`;
  setContent(content.slice(0, start) + text + content.slice(end));
  const after = start + text.length;
  place(field, after, after);
}
