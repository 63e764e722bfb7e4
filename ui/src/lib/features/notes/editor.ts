// What the note editor decides: the draft it starts from, when it may save,
// what it sends and where, how a failure reads, and when it asks before
// unsaved edits are dropped. One editor serves both pages; a `NotePlace`
// holds what differs between a country's notes and a topic's.
import {
  addTopicNote,
  getCountryNotesWithTopics,
  getTopicNotes,
  type CountryMetadata,
  type Note,
  type NoteWithSource,
  type TopicNoteFields,
} from '$lib/api';
import { errorText, reloadAfterSave, SavedButNotRefreshed } from '$lib/shared/errors';
import { countryNoteKey, NOTE_CHANGED_SINCE_SHOWN, topicNoteKey, writeOverShown } from '$lib/shared/noteWrites';
import { joinTags, splitTags, unquoteTag, withUnquotedTags } from '$lib/shared/tags';
import { deleteTopicNote, updateTopicNote } from '$lib/stores/topics.svelte';
import { addNote, deleteNote, loadCountry, updateNote, vault } from '$lib/stores/vault.svelte';

/** The editor's fields as typed. `targets`: the chosen country slugs, in the order chosen. */
export interface Draft {
  title: string;
  content: string;
  tagsText: string;
  targets: string[];
}

/** What a save sends: the same fields on both pages (a country note's command reads no targets). */
export type SentNote = TopicNoteFields;

/** The countries a topic note may be about, and their names. */
export interface TargetChoice {
  topicCountries: string[];
  countriesBySlug: ReadonlyMap<string, CountryMetadata>;
}

/** Where the images of the notes go: the uploader's props. */
export type ImageFolder = { countrySlug: string | undefined } | { topicId: string };

export interface NotePlace {
  /** False while there is nowhere to save to: no country loaded. */
  ready(): boolean;
  add(note: SentNote): Promise<unknown>;
  /** Saves over `opened` (the note as the editor opened with it) while the note still holds its text. */
  update(opened: Note, note: SentNote): Promise<unknown>;
  /** Deletes the note while it still holds the text the card showed. */
  remove(note: Note | NoteWithSource): Promise<unknown>;
  /** A note's tags as the tags field shows them. */
  tagsText(tags: readonly string[]): string;
  images(): ImageFolder;
  /** The country page logs its editors' failures; the topic page does not. */
  logsFailures: boolean;
}

export const isTopicNote = (note: Note | NoteWithSource): boolean => 'source_type' in note && note.source_type === 'topic';

// A change refused because the note changed since it was shown leaves the
// editor as typed; the list behind it is read again, so that it shows the
// note as it is now.
async function showingNowWhenRefused(change: Promise<unknown>, reload: () => Promise<unknown>): Promise<void> {
  try {
    await change;
  } catch (e) {
    if (e === NOTE_CHANGED_SINCE_SHOWN) await reload().catch(() => {});
    throw e;
  }
}

// A country's own notes as the page holds them, from the listing the page
// shows: tags read as written.
const countryListing = (slug: string) => async () =>
  (await getCountryNotesWithTopics(slug)).filter((n) => n.source_type === 'country').map(withUnquotedTags);

/** The country page's notes, for the country loaded when the editor acts. */
export const countryNotes: NotePlace = {
  ready: () => !!vault.currentCountry?.slug,
  add: (n) => addNote(vault.currentCountry!.slug, n),
  update(opened, n) {
    const slug = vault.currentCountry!.slug;
    const save = () => updateNote(slug, opened.id, n);
    return showingNowWhenRefused(writeOverShown(countryNoteKey(slug, opened.id), opened.id, opened, countryListing(slug), save), () =>
      loadCountry(slug),
    );
  },
  async remove(note) {
    const slug = vault.currentCountry?.slug;
    if (isTopicNote(note) && note.topic_id) {
      const topicId = note.topic_id;
      const remove = async () => {
        await deleteTopicNote(topicId, note.id);
        // The topic store does not reload the country: drop the note from its list.
        if (slug) await reloadAfterSave(() => loadCountry(slug));
      };
      const refused = writeOverShown(topicNoteKey(topicId, note.id), note.id, note, () => getTopicNotes(topicId), remove);
      await showingNowWhenRefused(refused, () => (slug ? loadCountry(slug) : Promise.resolve()));
    } else if (slug) {
      const remove = () => deleteNote(slug, note.id);
      await showingNowWhenRefused(writeOverShown(countryNoteKey(slug, note.id), note.id, note, countryListing(slug), remove), () =>
        loadCountry(slug),
      );
    }
  },
  // The country's notes were read as written when they loaded.
  tagsText: (tags) => joinTags(tags),
  images: () => ({ countrySlug: vault.currentCountry?.slug }),
  logsFailures: true,
};

/** One topic's notes; `reload` reads the page's list of them again. */
export function topicNotes(topicId: string, reload: () => Promise<unknown> = async () => {}): NotePlace {
  const listing = () => getTopicNotes(topicId);
  return {
    ready: () => true,
    add: (n) => addTopicNote(topicId, n),
    update(opened, n) {
      const save = () => updateTopicNote(topicId, opened.id, n);
      return showingNowWhenRefused(writeOverShown(topicNoteKey(topicId, opened.id), opened.id, opened, listing, save), reload);
    },
    remove(note) {
      const remove = () => deleteTopicNote(topicId, note.id);
      return showingNowWhenRefused(writeOverShown(topicNoteKey(topicId, note.id), note.id, note, listing, remove), reload);
    },
    // The topic's notes come as stored: a promoted note's tags still carry
    // the quotes of the country file it came from.
    tagsText: (tags) => joinTags(tags.map(unquoteTag)),
    images: () => ({ topicId }),
    logsFailures: false,
  };
}

export function emptyDraft(): Draft {
  return { title: '', content: '', tagsText: '', targets: [] };
}

/** The fields of the edit window, from the note, once. */
export function draftOf(place: NotePlace, note: Note): Draft {
  return { title: note.title, content: note.content, tagsText: place.tagsText(note.tags), targets: [...(note.country_targets ?? [])] };
}

export function isBlank(draft: Draft): boolean {
  return draft.title.trim() === '' || draft.content.trim() === '';
}

/** Title and content are needed, and a country when the editor chooses them. */
export function isComplete(draft: Draft, needsTargets: boolean): boolean {
  return !isBlank(draft) && (!needsTargets || draft.targets.length > 0);
}

export function isEdited(start: Draft, draft: Draft): boolean {
  return (
    draft.title !== start.title ||
    draft.content !== start.content ||
    draft.tagsText !== start.tagsText ||
    draft.targets.join('\n') !== start.targets.join('\n')
  );
}

export function toSend(draft: Draft): SentNote {
  return { title: draft.title.trim(), content: draft.content.trim(), tags: splitTags(draft.tagsText), countryTargets: [...draft.targets] };
}

/** Ctrl+Enter, or Cmd+Enter on a Mac. */
export function isSaveKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === 'Enter' && (event.ctrlKey || event.metaKey);
}

/**
 * `done`: the change is on disk; `warning` when the page could not be
 * reloaded after it (the editor then counts it as done, never inviting a
 * second copy). Otherwise `error` is the text to show.
 */
export type Outcome = { done: true; warning?: string } | { done: false; error: string };

const FAILURES = {
  add: { fallback: 'Failed to add note', log: 'Error adding note:' },
  update: { fallback: 'Failed to update note', log: 'Error updating note:' },
  remove: { fallback: 'Failed to delete note', log: 'Error deleting note:' },
};

async function attempt(place: NotePlace, kind: keyof typeof FAILURES, run: () => Promise<unknown>): Promise<Outcome> {
  try {
    await run();
    return { done: true };
  } catch (e) {
    if (e instanceof SavedButNotRefreshed) return { done: true, warning: e.message };
    if (place.logsFailures) console.error(FAILURES[kind].log, e);
    return { done: false, error: errorText(e, FAILURES[kind].fallback) };
  }
}

/** Adds the draft as a new note, or saves it over `opened`, the note the editor opened with. */
export function saveDraft(place: NotePlace, opened: Note | undefined, draft: Draft): Promise<Outcome> {
  const sent = toSend(draft);
  return opened === undefined ? attempt(place, 'add', () => place.add(sent)) : attempt(place, 'update', () => place.update(opened, sent));
}

export function removeNote(place: NotePlace, note: Note | NoteWithSource): Promise<Outcome> {
  return attempt(place, 'remove', () => place.remove(note));
}

/**
 * The edit window's `confirmClose`: Escape and a click beside the window ask
 * before unsaved edits are lost. The question comes after the key or click
 * has been handled, so that nothing waits on it; one question at a time.
 */
export function discardGuard(
  edited: () => boolean,
  discard: () => void,
  ask: (question: string) => boolean = (q) => window.confirm(q),
): () => boolean {
  let asking = false;
  return () => {
    if (!edited()) return true;
    if (!asking) {
      asking = true;
      setTimeout(() => {
        const yes = ask('Discard your unsaved changes?');
        asking = false;
        if (yes) discard();
      }, 0);
    }
    return false;
  };
}
