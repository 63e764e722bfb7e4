// Writes that go only over what the page showed. A vault has more than one
// writer (a sync tool replaces files while a window is open; a promotion runs
// on after its window closed). A change of a note names the note's fields as
// the page was shown them (`expectedOf`), and the back end writes only while
// the file still holds them, checked under its lock right before the write.
// Where a change is decided from a listing read first (writeOverShown), the
// read and the write go through the note's queue, so that no other change of
// it from this page lands between the two; the queue also keeps one page's
// changes of one note in order.
import type { Note, TopicNoteFields } from '$lib/api';

export type NoteText = Pick<Note, 'title' | 'content' | 'tags'>;

export const sameText = (a: NoteText, b: NoteText): boolean =>
  a.title === b.title && a.content === b.content && a.tags.length === b.tags.length && a.tags.every((t, i) => t === b.tags[i]);

/**
 * What a change of `note` is checked against: its fields as its listing gave
 * them (a country note's tags in their stored quoted form, as read), with a
 * topic note's countries. A country note's command sends no countries.
 */
export const expectedOf = (note: Note): TopicNoteFields => ({
  title: note.title,
  content: note.content,
  tags: [...note.tags],
  countryTargets: [...(note.country_targets ?? [])],
});

// A note of a country's folder, or of a topic's: ids are unique only within one.
export const countryNoteKey = (countrySlug: string, noteId: string) => `country/${countrySlug}/${noteId}`;
export const topicNoteKey = (topicId: string, noteId: string) => `topic/${topicId}/${noteId}`;

// The tail of each note's queue: settles (never rejects) once its last task has.
const queues = new Map<string, Promise<void>>();

/** Runs `task` once every task queued before it for the same note has settled. */
export function inNoteQueue<T>(key: string, task: () => Promise<T>): Promise<T> {
  const before = queues.get(key) ?? Promise.resolve();
  const run = before.then(task);
  const tail = run.then(
    () => {},
    () => {},
  );
  queues.set(key, tail);
  void tail.then(() => {
    if (queues.get(key) === tail) queues.delete(key);
  });
  return run;
}

// Why a change was not written: a plain text, as a command's failure is, so
// that the form shows its own fallback.
export const NOTE_CHANGED_SINCE_SHOWN = 'The note changed since the page showed it; nothing was written';

/**
 * In the note's queue: reads the listing that holds the note (`reread`, tags
 * read as the page holds them) and runs `write` only when it lists the note
 * exactly once (a sync conflict copy keeps the id) with the text `shown`.
 * Otherwise writes nothing and rejects with NOTE_CHANGED_SINCE_SHOWN.
 */
export function writeOverShown<T>(
  key: string,
  noteId: string,
  shown: NoteText,
  reread: () => Promise<(NoteText & { id: string })[]>,
  write: () => Promise<T>,
): Promise<T> {
  return inNoteQueue(key, async () => {
    const now = (await reread()).filter((n) => n.id === noteId);
    if (now.length !== 1 || !sameText(now[0], shown)) throw NOTE_CHANGED_SINCE_SHOWN;
    return write();
  });
}
