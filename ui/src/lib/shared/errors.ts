// The error rule: a script error shows its own message; anything else (a
// command's failure text arrives as a plain string) shows the page's fallback.
export function errorText(e: unknown, fallback: string): string {
  return e instanceof Error ? e.message : fallback;
}

// What a page says when a change was saved but its view could not be reloaded.
export const SAVED_NOT_REFRESHED = 'Saved, but the view could not be refreshed.';

// A mutation whose command succeeded but whose reload afterwards failed: the
// change is on disk, so the page must not invite the user to repeat it.
export class SavedButNotRefreshed extends Error {
  readonly cause: unknown;
  constructor(cause: unknown) {
    super(SAVED_NOT_REFRESHED);
    this.name = 'SavedButNotRefreshed';
    this.cause = cause;
  }
}

// Runs the reload that follows a successful command; its failure becomes
// SavedButNotRefreshed so that callers can tell "saved" from "failed".
export async function reloadAfterSave(reload: () => Promise<unknown>): Promise<void> {
  try {
    await reload();
  } catch (e) {
    throw new SavedButNotRefreshed(e);
  }
}

// Counts the loads of one store: only the latest load started may write it,
// so a slow older answer never replaces a newer one.
export class LoadCounter {
  private latest = 0;
  start(): () => boolean {
    const mine = ++this.latest;
    return () => mine === this.latest;
  }
}
