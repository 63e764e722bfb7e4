// Enter in a form's field submits the form (implicit submission), so a
// half-filled form would be saved by a stray key. The forms save by their
// button, and by the shortcuts they name; this action, set on the form
// (`use:noImplicitSubmit`), takes Enter away from its fields. Enter and
// Space on a focused button, and Enter on the inputs that it opens (colour,
// file), are a click and stay; a multi-line field keeps Enter for its line
// breaks.
const CLICKED_BY_ENTER = new Set(['button', 'submit', 'reset', 'image', 'color', 'file']);

function onKeydown(event: KeyboardEvent) {
  if (event.key !== 'Enter' || event.isComposing) return;
  const field = event.target;
  if (field instanceof HTMLInputElement && !CLICKED_BY_ENTER.has(field.type)) event.preventDefault();
}

export function noImplicitSubmit(form: HTMLFormElement) {
  form.addEventListener('keydown', onKeydown);
  return { destroy: () => form.removeEventListener('keydown', onKeydown) };
}
