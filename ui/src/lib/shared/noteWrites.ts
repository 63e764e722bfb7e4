// Writes that go only over what the page showed. A vault has more than one
// writer (a sync tool replaces files while a window is open; a promotion runs
// on after its window closed). A change of a note names the note's fields as
// the page was shown them (`expectedOf`), and the back end writes only while
// the file still holds them, checked under its lock right before the write.
// The note's queue keeps one page's changes of one note in order (a save
// from an editor and a promotion's delete of the same note among them).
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
