// Topic colours: only a `#rrggbb` text is ever stored or drawn. Anything
// else a topic carries (absent, empty, a colour name, an injection attempt)
// is drawn in the default blue.
export const DEFAULT_TOPIC_COLOR = '#3B82F6';

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export function isHexColor(text: string | null | undefined): text is string {
  return typeof text === 'string' && HEX_COLOR.test(text);
}

// The colour to draw for a topic's stored colour.
export function topicColor(text: string | null | undefined): string {
  return isHexColor(text) ? text : DEFAULT_TOPIC_COLOR;
}

export const COLOR_REFUSED = 'Colour must be written as # followed by six hex digits, e.g. #3B82F6';

// The check on entry: the message to show when a typed colour cannot be
// stored, or null when it can. An emptied field means "no colour".
export function colorProblem(text: string): string | null {
  return text === '' || isHexColor(text) ? null : COLOR_REFUSED;
}

// What a form sends: null for "no colour", else the checked text.
export function colorToStore(text: string): string | null {
  return isHexColor(text) ? text : null;
}
