// Commands' failure texts that the page tells apart. Kept out of commands.ts,
// whose every export is a command.

/** Whether `e` is the refusal of a change given `expected`: the note's file no longer holds what the page was shown. */
export const isChangedOnDisk = (e: unknown, noteId: string): boolean => e === `Note ${noteId} was changed on disk since it was read`;
