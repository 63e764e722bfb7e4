// What the note editor decides: the draft it starts from, when it may save,
// what it sends and where, how a failure reads, and when it asks before
// unsaved edits are dropped. One editor serves both pages; a `NotePlace`
// holds what differs between a country's notes and a topic's.
import {
  addTopicNote,
  isChangedOnDisk,
  isNoteGone,
  type CountryMetadata,
  type Note,
  type NoteWithSource,
  type TopicNoteFields,
} from '$lib/api';
import { errorText, reloadAfterSave, SavedButNotRefreshed } from '$lib/shared/errors';
import { countryNoteKey, expectedOf, inNoteQueue, topicNoteKey } from '$lib/shared/noteWrites';
import { joinTags, splitTags, unquoteTag } from '$lib/shared/tags';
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

/** How a save over a note ended: written over it, or kept as a new note beside it. */
export type Saved = 'saved' | 'kept';

/**
 * `asRead` below is the note as its listing gave it (a country note's tags
 * still quoted): the back end writes only while the note's file holds it.
 */
export interface NotePlace {
  /** False while there is nowhere to save to: no country loaded. */
  ready(): boolean;
  add(note: SentNote): Promise<unknown>;
  /** Saves over the note; when its file changed since, adds `note` beside it instead. */
  update(asRead: Note, note: SentNote): Promise<Saved>;
  /** Deletes the note unless its file changed since; then reads the list again and rejects. */
  remove(asRead: Note | NoteWithSource): Promise<unknown>;
  /** A note's tags as the tags field shows them. */
  tagsText(tags: readonly string[]): string;
  images(): ImageFolder;
  /** The country page logs its editors' failures; the topic page does not. */
  logsFailures: boolean;
}

export const isTopicNote = (note: Note | NoteWithSource): boolean => 'source_type' in note && note.source_type === 'topic';

// The change was refused because the note's file is no longer what the page
// was shown: changed, or gone (removed, or moved by a sync tool).
const refusedAsChanged = (e: unknown, noteId: string) => isChangedOnDisk(e, noteId) || isNoteGone(e, noteId);

// A save over a note whose file changed since the editor opened keeps the
// typed text as a new note beside it (`keep`; the list is read again after
// it, by the store or by the page as the editor closes): what was typed is
// not lost and the other writer's text stays, with no second try needed. A
// kept note whose list could not be read again is still kept.
async function saveOrKeep(save: () => Promise<unknown>, noteId: string, keep: () => Promise<unknown>): Promise<Saved> {
  try {
    await save();
    return 'saved';
  } catch (e) {
    if (!refusedAsChanged(e, noteId)) throw e;
  }
  try {
    await keep();
  } catch (e) {
    if (!(e instanceof SavedButNotRefreshed)) throw e;
  }
  return 'kept';
}

// A delete refused because the note changed shows the list as it is now.
async function reloadWhenRefused(remove: Promise<unknown>, noteId: string, reload: () => Promise<unknown>): Promise<void> {
  try {
    await remove;
  } catch (e) {
    if (isChangedOnDisk(e, noteId)) await reload().catch(() => {});
    throw e;
  }
}

/** The country page's notes, for the country loaded when the editor acts. */
export const countryNotes: NotePlace = {
  ready: () => !!vault.currentCountry?.slug,
  add: (n) => addNote(vault.currentCountry!.slug, n),
  update(asRead, n) {
    const slug = vault.currentCountry!.slug;
    const save = () => inNoteQueue(countryNoteKey(slug, asRead.id), () => updateNote(slug, asRead.id, n, expectedOf(asRead)));
    return saveOrKeep(save, asRead.id, () => addNote(slug, n));
  },
  async remove(note) {
    const slug = vault.currentCountry?.slug;
    const reload = () => (slug ? loadCountry(slug) : Promise.resolve());
    if (isTopicNote(note) && note.topic_id) {
      const topicId = note.topic_id;
      const remove = inNoteQueue(topicNoteKey(topicId, note.id), async () => {
        await deleteTopicNote(topicId, note.id, expectedOf(note));
        // The topic store does not reload the country: drop the note from its list.
        if (slug) await reloadAfterSave(() => loadCountry(slug));
      });
      await reloadWhenRefused(remove, note.id, reload);
    } else if (slug) {
      const remove = inNoteQueue(countryNoteKey(slug, note.id), () => deleteNote(slug, note.id, expectedOf(note)));
      await reloadWhenRefused(remove, note.id, reload);
    }
  },
  // The country's notes were read as written when they loaded.
  tagsText: (tags) => joinTags(tags),
  images: () => ({ countrySlug: vault.currentCountry?.slug }),
  logsFailures: true,
};

/**
 * One topic's notes; `reload` reads the page's list of them again after a
 * refused delete (the page reads it again when the editor closes).
 */
export function topicNotes(topicId: string, reload: () => Promise<unknown> = async () => {}): NotePlace {
  return {
    ready: () => true,
    add: (n) => addTopicNote(topicId, n),
    update(asRead, n) {
      const save = () => inNoteQueue(topicNoteKey(topicId, asRead.id), () => updateTopicNote(topicId, asRead.id, n, expectedOf(asRead)));
      return saveOrKeep(save, asRead.id, () => addTopicNote(topicId, n));
    },
    remove(note) {
      const remove = inNoteQueue(topicNoteKey(topicId, note.id), () => deleteTopicNote(topicId, note.id, expectedOf(note)));
      return reloadWhenRefused(remove, note.id, reload);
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

/** What the page says when an editor's save went in as a new note beside one changed elsewhere. */
export const KEPT_BESIDE = 'This note was changed elsewhere since you opened it. Your version was saved as a new note beside it.';
/** What a delete refused for the same reason says. */
export const NOT_DELETED = 'This note was changed elsewhere since you opened it, so it was not deleted.';

/**
 * `done`: the change is on disk; `notice` is a text for the page to show
 * once the editor has closed: the change went in as a new note beside the
 * one opened, or the page could not be reloaded after it (the editor then
 * counts it as done, never inviting a second copy). Otherwise `error` is the
 * text to show.
 */
export type Outcome = { done: true; notice?: string } | { done: false; error: string };

const FAILURES = {
  add: { fallback: 'Failed to add note', log: 'Error adding note:' },
  update: { fallback: 'Failed to update note', log: 'Error updating note:' },
  remove: { fallback: 'Failed to delete note', log: 'Error deleting note:' },
};

async function attempt(place: NotePlace, kind: keyof typeof FAILURES, run: () => Promise<unknown>, noteId = ''): Promise<Outcome> {
  try {
    return (await run()) === 'kept' ? { done: true, notice: KEPT_BESIDE } : { done: true };
  } catch (e) {
    if (e instanceof SavedButNotRefreshed) return { done: true, notice: e.message };
    if (place.logsFailures) console.error(FAILURES[kind].log, e);
    if (kind === 'remove' && isChangedOnDisk(e, noteId)) return { done: false, error: NOT_DELETED };
    return { done: false, error: errorText(e, FAILURES[kind].fallback) };
  }
}

/** Adds the draft as a new note, or saves it over `asRead`, the note the editor opened with as its listing gave it. */
export function saveDraft(place: NotePlace, asRead: Note | undefined, draft: Draft): Promise<Outcome> {
  const sent = toSend(draft);
  return asRead === undefined ? attempt(place, 'add', () => place.add(sent)) : attempt(place, 'update', () => place.update(asRead, sent));
}

/** Deletes `asRead`, the note as its listing gave it. */
export function removeNote(place: NotePlace, asRead: Note | NoteWithSource): Promise<Outcome> {
  return attempt(place, 'remove', () => place.remove(asRead), asRead.id);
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
