// Moving a country note into a topic. The move is a chain of commands with
// no transaction around it, so the chain records each step as it finishes
// and a retry (after any failure, even from a reopened window) carries on
// after the last finished step: it never makes a second topic, never adds
// the note twice, and deletes the country note only once its copy exists.
// What was done can be undone by the user between two attempts (the topic
// deleted, the country unlinked), so a retry checks the record against the
// vault first and starts again when it no longer holds; a note edited in
// between is carried on into the same topic, its copy brought up to date.
// The chain goes on when its window is closed, and the note can be edited
// meanwhile: the country note is deleted only while it still holds the text
// that was copied (read and delete in the note's queue, so that no save of
// it from this page lands in between), and one note has at most one chain
// running.
import type { Note, Topic, TopicNoteFields, TopicWithCountries } from '$lib/api';
import { SavedButNotRefreshed } from '$lib/shared/errors';
import { countryNoteKey, inNoteQueue, sameText, topicNoteKey, writeOverShown, type NoteText } from '$lib/shared/noteWrites';
import { withUnquotedTags } from '$lib/shared/tags';
import { imageRefs, replaceImageRefs, STORED_PREFIX } from '$lib/features/markdown';

// What the chain needs: the commands and the store operations it runs.
export interface PromoteApi {
  createTopic(title: string, summary: string | null, color: string | null, countrySlugs: string[]): Promise<Topic>;
  getTopic(topicId: string): Promise<TopicWithCountries>;
  addCountryToTopic(topicId: string, countrySlug: string): Promise<unknown>;
  getNoteImage(countrySlug: string, imageFilename: string): Promise<string>;
  getTopicImage(topicId: string, imageFilename: string): Promise<string>;
  saveTopicImage(topicId: string, imageData: string, filename: string): Promise<string>;
  addTopicNote(topicId: string, note: TopicNoteFields): Promise<Note>;
  updateTopicNote(topicId: string, noteId: string, note: TopicNoteFields): Promise<void>;
  getTopicNotes(topicId: string): Promise<Note[]>;
  // The country's own notes as stored (tags in their quoted form).
  getCountryNotes(countrySlug: string): Promise<Note[]>;
  // The store operation: the command, then the reloads of the country and map.
  deleteNote(countrySlug: string, noteId: string): Promise<void>;
  loadTopics(): Promise<void>;
  // Reloads the country while it is the one the page shows: the chain may
  // end after the user went on to another.
  loadCountry(countrySlug: string): Promise<void>;
  pause(ms: number): Promise<void>;
}

export type PromoteTarget =
  | { mode: 'existing'; topicId: string }
  | { mode: 'new'; title: string; summary: string; color: string | null };

// The finished steps of one note's promotion.
export interface PromoteProgress {
  topicId: string | null; // the topic created or chosen, once anything was done to it
  target: PromoteTarget | null; // the choice that bound it
  text: NoteText | null; // the note's text the steps were made for
  countryLinked: boolean;
  // Images already in the topic's folder, by their name in the note, with
  // the name they have there.
  copiedImages: Map<string, string>;
  imagesCopied: boolean;
  noteAdded: boolean;
  topicNoteId: string | null; // the copy's id, once written
  // The copy holds an earlier text of the note (`written`, as the chain
  // wrote it): it is to be brought up to date, keeping the countries it names.
  staleCopy: { countryTargets: string[]; written: NoteText } | null;
  countryNoteDeleted: boolean;
  // How the last chain failed, until a window has shown it: the chain may
  // end after its window was closed.
  failure: unknown;
}

export function newProgress(): PromoteProgress {
  return {
    topicId: null,
    target: null,
    text: null,
    countryLinked: false,
    copiedImages: new Map(),
    imagesCopied: false,
    noteAdded: false,
    topicNoteId: null,
    staleCopy: null,
    countryNoteDeleted: false,
    failure: null,
  };
}

// Progress outlives the window: closing it after a failure and promoting the
// same note again resumes instead of starting over.
const pending = new Map<string, PromoteProgress>();

export function progressFor(countrySlug: string, noteId: string): PromoteProgress {
  const key = `${countrySlug}/${noteId}`;
  let progress = pending.get(key);
  if (!progress) {
    progress = newProgress();
    pending.set(key, progress);
  }
  return progress;
}

// Once a topic has been created or changed, a retry must go on with that
// topic whatever the form now shows.
export function isBound(progress: PromoteProgress): boolean {
  return progress.topicId !== null;
}

// Checks the finished steps against the vault and the note as they are now:
// the topic still exists and links the country. When not, the record is
// dropped (answers false) and the next run starts again from the current
// state. A copy that alone has gone from a topic that still holds is written
// again; a note whose text changed since the steps were made goes on into
// the same topic with its present text (its images copied, its copy brought
// up to date). A failure to read the topic or its notes is thrown with the
// record left as it was.
export async function checkProgress(
  api: PromoteApi,
  progress: PromoteProgress,
  note: NoteText,
  countrySlug: string,
): Promise<boolean> {
  const topicId = progress.topicId;
  if (topicId === null) return false;
  // Only the reloads are left: nothing of the note can be lost any more.
  if (progress.countryNoteDeleted) return true;
  let holds: boolean;
  try {
    holds = (await api.getTopic(topicId)).countries.includes(countrySlug);
  } catch (e) {
    if (e !== `Topic ${topicId} not found`) throw e;
    holds = false;
  }
  if (!holds) {
    Object.assign(progress, newProgress());
    return false;
  }
  const edited = progress.text === null || !sameText(progress.text, note);
  if (progress.noteAdded) {
    const copy = (await api.getTopicNotes(topicId)).find((n) => n.id === progress.topicNoteId);
    if (!copy) {
      progress.noteAdded = false;
      progress.topicNoteId = null;
      progress.staleCopy = null;
    } else if (edited) {
      // The copy is brought up to date only while it holds what the chain
      // wrote; one changed on its topic's page since is the user's text, and
      // the note goes in beside it as a new copy.
      const written = progress.text && { ...progress.text, content: renameImages(progress.text.content, progress.copiedImages) };
      if (written && sameText(copy, written)) {
        progress.staleCopy = { countryTargets: [...(copy.country_targets ?? [])], written };
      } else {
        progress.noteAdded = false;
        progress.topicNoteId = null;
        progress.staleCopy = null;
      }
    }
  }
  if (edited) {
    progress.text = { title: note.title, content: note.content, tags: [...note.tags] };
    progress.imagesCopied = false;
  }
  return true;
}


// Names of the stored images that the note shows, in order, each once. A name
// the back end could not hold as one file of the folder cannot be shown by
// the note either, and is left alone. Repeats are found in a set: a note can
// hold tens of thousands of references.
export function storedImageNames(content: string): string[] {
  const names = new Set<string>();
  for (const { target } of imageRefs(content)) {
    if (!target.startsWith(STORED_PREFIX)) continue;
    const name = target.slice(STORED_PREFIX.length);
    if (!name || name === '.' || name === '..' || /[/\\:]/.test(name)) continue;
    names.add(name);
  }
  return [...names];
}

// The content with image references renamed (old name to new name).
export function renameImages(content: string, renamed: ReadonlyMap<string, string>): string {
  if ([...renamed].every(([from, to]) => from === to)) return content;
  return replaceImageRefs(content, (ref, alt, target) => {
    if (!target.startsWith(STORED_PREFIX)) return ref;
    const to = renamed.get(target.slice(STORED_PREFIX.length));
    return to === undefined ? ref : `![${alt}](${STORED_PREFIX}${to})`;
  });
}

const isMissingImage = (e: unknown) => typeof e === 'string' && e.startsWith('Image not found: ');

// "photo.png" -> "photo-1.png", "photo-2.png", ...; "photo" -> "photo-1".
function candidateName(name: string, n: number): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}-${n}${name.slice(dot)}` : `${name}-${n}`;
}

// Copies one image into the topic's folder under a name that holds nothing
// else: the same name when free or already holding these bytes (a retry),
// otherwise the first free numbered name. Answers the name used, or null
// when the note's own image is missing (the note could not show it before).
async function copyImage(api: PromoteApi, countrySlug: string, topicId: string, name: string): Promise<string | null> {
  let data: string;
  try {
    data = await api.getNoteImage(countrySlug, name);
  } catch (e) {
    if (isMissingImage(e)) return null;
    throw e;
  }
  for (let n = 0; ; n++) {
    const candidate = n === 0 ? name : candidateName(name, n);
    let existing: string | null;
    try {
      existing = await api.getTopicImage(topicId, candidate);
    } catch (e) {
      if (!isMissingImage(e)) throw e;
      existing = null;
    }
    if (existing === data) return candidate;
    if (existing === null) {
      await api.saveTopicImage(topicId, data, candidate);
      return candidate;
    }
  }
}

// Runs the chain from the first unfinished step. Throws the first failure;
// `progress` then says what is done. A failure of the reloads after the
// country note was deleted is a SavedButNotRefreshed: the move is complete.
export async function promoteNote(
  api: PromoteApi,
  note: Pick<Note, 'id' | 'title' | 'content' | 'tags'>,
  countrySlug: string,
  target: PromoteTarget,
  progress: PromoteProgress,
): Promise<void> {
  // The topic is bound only once it is linked to the country, so a failure
  // before that leaves nothing to resume: the form's choice may change.
  // Any other record is checked first: the country note is deleted only
  // once its copy is known to be in a topic that exists and links the
  // country, and the copy has the note's present text.
  if (progress.topicId !== null) await checkProgress(api, progress, note, countrySlug);
  let topicId = progress.topicId;
  if (topicId === null) {
    const bind = (id: string) => {
      progress.topicId = id;
      progress.target = target;
      progress.text = { title: note.title, content: note.content, tags: [...note.tags] };
      progress.countryLinked = true;
      return id;
    };
    if (target.mode === 'new') {
      const topic = await api.createTopic(target.title.trim(), target.summary.trim() || null, target.color, [countrySlug]);
      topicId = bind(topic.id);
      await api.loadTopics();
    } else {
      const topic = await api.getTopic(target.topicId);
      if (!topic.countries.includes(countrySlug)) await api.addCountryToTopic(target.topicId, countrySlug);
      topicId = bind(target.topicId);
    }
  }

  // Images first, so that the topic note shows them as soon as it exists.
  if (!progress.imagesCopied) {
    for (const name of storedImageNames(note.content)) {
      if (progress.copiedImages.has(name)) continue;
      const stored = await copyImage(api, countrySlug, topicId, name);
      progress.copiedImages.set(name, stored ?? name);
    }
    progress.imagesCopied = true;
  }

  // The country's notes are read with their tags already unquoted, so the
  // topic note stores them plain, as typed; a second unquoting would strip
  // quotes the user wrote.
  const content = renameImages(note.content, progress.copiedImages);
  if (!progress.noteAdded) {
    const copy = await api.addTopicNote(topicId, { title: note.title, content, tags: [...note.tags], countryTargets: [countrySlug] });
    progress.topicNoteId = copy.id;
    progress.noteAdded = true;
  } else if (progress.staleCopy && progress.topicNoteId !== null) {
    const { countryTargets, written } = progress.staleCopy;
    const copyId = progress.topicNoteId;
    await writeOverShown(topicNoteKey(topicId, copyId), copyId, written, () => api.getTopicNotes(topicId), () =>
      api.updateTopicNote(topicId, copyId, { title: note.title, content, tags: [...note.tags], countryTargets }),
    );
    progress.staleCopy = null;
  }

  // A failed reload after the delete does not undo it: the move is complete
  // and only the view lags.
  let refreshFailure: SavedButNotRefreshed | null = null;
  if (!progress.countryNoteDeleted) {
    // The note may have been edited and saved while the chain ran: read it
    // again and delete it only while every file that holds its id still has
    // the text that was copied. Otherwise both stay.
    const copied = progress.text;
    await inNoteQueue(countryNoteKey(countrySlug, note.id), async () => {
      const now = (await api.getCountryNotes(countrySlug)).filter((n) => n.id === note.id).map(withUnquotedTags);
      if (copied === null || now.length === 0 || !now.every((n) => sameText(n, copied))) throw NOTE_CHANGED;
      try {
        await api.deleteNote(countrySlug, note.id);
      } catch (e) {
        if (!(e instanceof SavedButNotRefreshed)) throw e;
        refreshFailure = e;
      }
      progress.countryNoteDeleted = true;
    });
  }

  await api.pause(100);
  try {
    await api.loadCountry(countrySlug);
  } catch (e) {
    throw e instanceof SavedButNotRefreshed ? e : new SavedButNotRefreshed(e);
  }
  if (refreshFailure) throw refreshFailure;
}

// Why a chain stopped before deleting the country note. A plain text, as a
// command's failure is: the window shows its own fallback for it.
export const NOTE_CHANGED = 'The note no longer holds the text that was copied; it was not deleted';

// Forgets a finished promotion, so that the record does not linger.
export function forgetProgress(countrySlug: string, noteId: string): void {
  pending.delete(`${countrySlug}/${noteId}`);
}

// The chains running now, by note. A second chain beside the first would
// copy the note twice and then fail on the deleted note.
const running = new Map<string, Promise<void>>();

export function runningPromotion(countrySlug: string, noteId: string): Promise<void> | undefined {
  return running.get(`${countrySlug}/${noteId}`);
}

// Runs `chain` for the note unless one runs already, whose promise is then
// answered instead. The chain's end is handled here, once, whether or not a
// window still waits for it: a finished move is forgotten, a failure is
// logged and kept in the record for the next window to show.
export function startPromotion(countrySlug: string, noteId: string, chain: () => Promise<void>): Promise<void> {
  const key = `${countrySlug}/${noteId}`;
  const already = running.get(key);
  if (already) return already;
  const progress = progressFor(countrySlug, noteId);
  progress.failure = null;
  const run = Promise.resolve()
    .then(chain)
    .then(
      () => forgetProgress(countrySlug, noteId),
      (e) => {
        console.error('Error promoting note:', e);
        if (e instanceof SavedButNotRefreshed) forgetProgress(countrySlug, noteId);
        else progress.failure = e;
        throw e;
      },
    )
    .finally(() => running.delete(key));
  running.set(key, run);
  return run;
}
