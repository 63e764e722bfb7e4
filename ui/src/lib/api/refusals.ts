// Commands' failure texts that the page tells apart. Kept out of commands.ts,
// whose every export is a command.

/** Whether `e` is the refusal of a change given `expected`: the note's file no longer holds what the page was shown. */
export const isChangedOnDisk = (e: unknown, noteId: string): boolean => e === `Note ${noteId} was changed on disk since it was read`;

/** Whether `e` is the answer to a change of a note whose file is not there (removed, or moved by a sync tool). */
export const isNoteGone = (e: unknown, noteId: string): boolean => e === `Note ${noteId} not found`;
