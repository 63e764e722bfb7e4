// Moving a country note into a topic. The move is a chain of commands with
// no transaction around it, so the chain records each step as it finishes
// and a retry (after any failure, even from a reopened window) carries on
// after the last finished step: it never makes a second topic, never adds
// the note twice, and deletes the country note only once its copy exists.
// What was done can be undone by the user between two attempts (the topic
// deleted, the country unlinked), so a retry checks the record against the
// vault first and starts again when it no longer holds; a note edited in
// between is carried on into the same topic. A retry reads the copy it made
// as it is then: one that still holds what the chain wrote is brought up to
// date, one changed since (on its topic page, on disk) is the user's and
// stays as it is, with the note written beside it.
// The chain goes on when its window is closed, and the note can be edited
// meanwhile: the chain reads the note before it copies it, and its delete
// names what it read, so the back end removes the file only while it still
// holds the text that was copied. One note has at most one chain running.
import { isChangedOnDisk, type Note, type NoteFields, type Topic, type TopicNoteFields, type TopicWithCountries } from '$lib/api';
import { SavedButNotRefreshed } from '$lib/shared/errors';
import { countryNoteKey, expectedOf, inNoteQueue, sameText, topicNoteKey, type NoteText } from '$lib/shared/noteWrites';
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
  // Written only while the file still holds `expected` (as it was read).
  updateTopicNote(topicId: string, noteId: string, note: TopicNoteFields, expected: TopicNoteFields): Promise<void>;
  getTopicNotes(topicId: string): Promise<Note[]>;
  // The country's own notes as stored (tags in their quoted form).
  getCountryNotes(countrySlug: string): Promise<Note[]>;
  // The store operation: the command (removing the file only while it still
  // holds `expected`), then the reloads of the country and map.
  deleteNote(countrySlug: string, noteId: string, expected: NoteFields): Promise<void>;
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
  // The copy as the chain last wrote it, in the form it reads back in.
  written: TopicNoteFields | null;
  // The country note as the listing gave it when it was last read before a
  // copy: what its delete expects the file to hold.
  copiedFrom: NoteFields | null;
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
    written: null,
    copiedFrom: null,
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
// state. A note whose text changed since the steps were made goes on into
// the same topic with its present text (its images copied; what becomes of
// its copy is decided when the copy is read again, right before it is
// written). A failure to read the topic is thrown with the record left as
// it was.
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
  if (progress.text === null || !sameText(progress.text, note)) {
    progress.text = { title: note.title, content: note.content, tags: [...note.tags] };
    progress.imagesCopied = false;
  }
  return true;
}

// Unicode White_Space at either end, which the back end's reader trims.
const OUTER_WHITE_SPACE =
  /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;
const trimWhiteSpace = (text: string) => text.replace(OUTER_WHITE_SPACE, '');

// A list written in the plain form ("[a, b]", items unchanged) as the
// reader gives it back: brackets off both ends of the whole value, then the
// pieces between commas, trimmed, empty ones dropped. So a last item ending
// in "]" loses it, and an item holding a comma comes back as two.
export function plainListReadBack(items: readonly string[]): string[] {
  return `[${items.join(', ')}]`
    .replace(/^[[\]]+|[[\]]+$/g, '')
    .split(',')
    .map(trimWhiteSpace)
    .filter((piece) => piece !== '');
}

// A topic note's fields as they come back from the file they are written to:
// the lists by the plain form's rule, the text trimmed with each CR LF made LF.
export function topicNoteReadBack(fields: TopicNoteFields): TopicNoteFields {
  return {
    title: fields.title,
    content: trimWhiteSpace(fields.content).replace(/\r\n/g, '\n'),
    tags: plainListReadBack(fields.tags),
    countryTargets: plainListReadBack(fields.countryTargets),
  };
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);
const sameFields = (a: TopicNoteFields, b: TopicNoteFields) => sameText(a, b) && sameList(a.countryTargets, b.countryTargets);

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

// The note as its listing gives it (tags quoted), read before it is copied:
// the delete goes through only while the file still holds this. Every file
// that holds its id must have the text the page showed (a sync tool's
// conflict copy keeps the id); otherwise nothing is copied and both stay.
async function readNote(api: PromoteApi, countrySlug: string, note: NoteText & { id: string }): Promise<NoteFields> {
  const now = (await api.getCountryNotes(countrySlug)).filter((n) => n.id === note.id);
  if (now.length === 0 || !now.every((n) => sameText(withUnquotedTags(n), note))) throw NOTE_CHANGED;
  const { title, content, tags } = now[0];
  return { title, content, tags: [...tags] };
}

// Makes the topic hold `wanted` in a copy of the chain's. An earlier copy is
// read as it is now: one that already holds that text (and names the
// country) is kept as it is; one that still holds what the chain wrote is
// brought up to date, keeping the countries it names; any other was changed
// since, by the user or on disk, and stays as it is, the note going in
// beside it as a new copy. Only a copy holding what the chain wrote is ever
// written over. The note is read right before a copy is written.
async function writeCopy(
  api: PromoteApi,
  progress: PromoteProgress,
  topicId: string,
  countrySlug: string,
  note: NoteText & { id: string },
  wanted: TopicNoteFields,
): Promise<void> {
  const target = topicNoteReadBack(wanted);
  const earlierId = progress.noteAdded ? progress.topicNoteId : null;
  const earlier = earlierId === null ? undefined : (await api.getTopicNotes(topicId)).find((n) => n.id === earlierId);
  if (earlier && sameText(earlier, target) && (earlier.country_targets ?? []).includes(countrySlug)) return;
  progress.copiedFrom = await readNote(api, countrySlug, note);
  const shown = earlier && expectedOf(earlier);
  if (earlier && shown && progress.written && sameFields(shown, progress.written)) {
    const fields = { ...wanted, countryTargets: shown.countryTargets };
    try {
      await inNoteQueue(topicNoteKey(topicId, earlier.id), () => api.updateTopicNote(topicId, earlier.id, fields, shown));
      progress.written = topicNoteReadBack(fields);
      return;
    } catch (e) {
      // Changed between the read and the write: it stays, as any changed copy.
      if (!isChangedOnDisk(e, earlier.id)) throw e;
    }
  }
  const copy = await api.addTopicNote(topicId, wanted);
  progress.topicNoteId = copy.id;
  progress.noteAdded = true;
  progress.written = target;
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
  if (!progress.countryNoteDeleted) {
    const wanted = { title: note.title, content, tags: [...note.tags], countryTargets: [countrySlug] };
    await writeCopy(api, progress, topicId, countrySlug, note, wanted);
  }

  // A failed reload after the delete does not undo it: the move is complete
  // and only the view lags.
  let refreshFailure: SavedButNotRefreshed | null = null;
  if (!progress.countryNoteDeleted) {
    // The delete names the note as it was read for its copy; it is read
    // again only when that read was of another text (a copy kept as it was).
    if (progress.copiedFrom === null || !sameText(withUnquotedTags(progress.copiedFrom), note)) {
      progress.copiedFrom = await readNote(api, countrySlug, note);
    }
    const expected = progress.copiedFrom;
    // In the note's queue: a save of the note from this page is sent before
    // the delete or after it.
    await inNoteQueue(countryNoteKey(countrySlug, note.id), async () => {
      try {
        await api.deleteNote(countrySlug, note.id, expected);
      } catch (e) {
        // Saved since it was read: both stay.
        if (isChangedOnDisk(e, note.id)) throw NOTE_CHANGED;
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

// Told of each chain's end, however it ended, with the note's country: what
// the chain did to the topics (the country linked) is then in the vault.
const endListeners = new Set<(countrySlug: string) => void>();

/** Calls `listener` at the end of every chain from now on; answers the function that stops it. */
export function onPromotionEnded(listener: (countrySlug: string) => void): () => void {
  endListeners.add(listener);
  return () => {
    endListeners.delete(listener);
  };
}

// Runs `chain` for the note unless one runs already, whose promise is then
// answered instead. The chain's end is handled here, once, whether or not a
// window still waits for it: a finished move is forgotten, a failure is
// logged and kept in the record for the next window to show, and the end
// listeners are told.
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
    .finally(() => {
      running.delete(key);
      for (const listener of endListeners) listener(countrySlug);
    });
  running.set(key, run);
  return run;
}
