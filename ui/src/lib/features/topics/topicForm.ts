// The topic form (title, summary, colour) as each of its three places draws
// it: the create window, the promote window's new topic and the topic page's
// edit form. What differs between them is data here; the form draws it.
import { colorProblem, colorToStore } from '$lib/shared/color';

export type TopicFormKind = 'create' | 'promote' | 'edit';

export interface TopicFormLayout {
  ids: { title: string; summary: string; color: string };
  title: { label: string; starred: boolean; placeholder?: string };
  summary: { label: string; rows: number; placeholder?: string };
  // 'text': the picker with a text field that takes any typed colour;
  // 'picker': the picker alone, which only ever gives a valid colour.
  color: { label: string; input: 'text' | 'picker'; placeholder?: string; maxlength?: number; swatches: readonly string[] };
  pin: boolean;
  // The form's own Cancel and submit buttons; null where the form sits inside
  // a window that has its own.
  submit: { idle: string; busy: string } | null;
}

const SWATCHES = [
  '#3B82F6',
  '#10B981',
  '#F59E0B',
  '#EF4444',
  '#8B5CF6',
  '#EC4899',
  '#14B8A6',
  '#F97316',
  '#06B6D4',
  '#84CC16',
  '#F43F5E',
  '#6366F1',
] as const;

export const TOPIC_FORMS: Record<TopicFormKind, TopicFormLayout> = {
  create: {
    ids: { title: 'create-topic-name', summary: 'create-topic-summary', color: 'create-topic-color' },
    title: { label: 'Title', starred: true, placeholder: 'e.g., EU Expansion, Belt and Road Initiative' },
    summary: { label: 'Summary (optional)', rows: 3, placeholder: 'Brief description of this topic...' },
    color: { label: 'Color', input: 'text', swatches: [] },
    pin: false,
    submit: { idle: 'Create Topic', busy: 'Creating...' },
  },
  promote: {
    ids: { title: 'promote-new-title', summary: 'promote-new-summary', color: 'promote-new-color' },
    title: { label: 'Topic Title *', starred: false, placeholder: 'e.g., USSR Architecture, Cold War Relations' },
    summary: { label: 'Topic Summary (optional)', rows: 2, placeholder: 'Describe what this topic is about...' },
    color: { label: 'Topic Color', input: 'text', placeholder: '#3B82F6', maxlength: 7, swatches: SWATCHES },
    pin: false,
    submit: null,
  },
  edit: {
    ids: { title: 'edit-topic-title', summary: 'edit-topic-summary', color: 'edit-topic-color' },
    title: { label: 'Title', starred: false },
    summary: { label: 'Summary', rows: 3 },
    color: { label: 'Color', input: 'picker', swatches: [] },
    pin: true,
    submit: { idle: 'Save Changes', busy: 'Saving...' },
  },
};

// A topic can be sent once it has a title and a colour that can be stored
// (an emptied colour field means "no colour").
export function canSubmitTopic(title: string, color: string): boolean {
  return title.trim() !== '' && colorProblem(color) === null;
}

// What the form sends: the trimmed title, the trimmed summary or null when
// none is left, and the colour or null for "no colour".
export function topicToSend(
  title: string,
  summary: string,
  color: string,
): { title: string; summary: string | null; color: string | null } {
  return { title: title.trim(), summary: summary.trim() || null, color: colorToStore(color) };
}
