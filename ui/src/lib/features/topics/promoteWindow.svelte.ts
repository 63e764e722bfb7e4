// The promote window's own state: whether a chain runs, the failure shown,
// and whether the form is bound to an earlier attempt's topic. The chain
// outlives the window: a window opened again for the same note while it runs
// shows it running and waits for it, and never starts a second one.
import * as api from '$lib/api';
import type { Note } from '$lib/api';
import { errorText, SavedButNotRefreshed } from '$lib/shared/errors';
import { loadTopics, updateTopicNote } from '$lib/stores/topics.svelte';
import { deleteNote, reloadCountry } from '$lib/stores/vault.svelte';
import {
  checkProgress,
  isBound,
  progressFor,
  promoteNote,
  runningPromotion,
  startPromotion,
  type PromoteApi,
  type PromoteProgress,
  type PromoteTarget,
} from './promote';

export const PROMOTE_FAILED = 'Failed to promote note';

// The commands and store operations the chain runs in the window.
export const livePromoteApi: PromoteApi = {
  createTopic: api.createTopic,
  getTopic: api.getTopic,
  addCountryToTopic: api.addCountryToTopic,
  getNoteImage: api.getNoteImage,
  getTopicImage: api.getTopicImage,
  saveTopicImage: api.saveTopicImage,
  addTopicNote: api.addTopicNote,
  updateTopicNote,
  getTopicNotes: api.getTopicNotes,
  getCountryNotes: api.getCountryNotes,
  deleteNote,
  loadTopics,
  loadCountry: reloadCountry,
  pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export class PromoteWindow {
  promoting = $state(false);
  error = $state('');
  // The topic of an earlier attempt binds the form.
  bound = $state(false);
  // The earlier attempt is being checked against the vault.
  checking = $state(false);

  private readonly progress: PromoteProgress | null;
  private open = true;

  /**
   * `countrySlug`: the loaded country (null: nothing can be promoted).
   * `restore` shows the choice an earlier attempt is bound to.
   * `onClose(notice?)`: called once the move is complete, with a notice when
   * the page could not be refreshed; never after `closed()`.
   */
  constructor(
    private readonly api: PromoteApi,
    private readonly countrySlug: string | null,
    private readonly note: Note,
    private readonly restore: (target: PromoteTarget) => void,
    private readonly onClose: (notice?: string) => void,
  ) {
    this.progress = countrySlug ? progressFor(countrySlug, note.id) : null;
    const progress = this.progress;
    if (!countrySlug || !progress) return;
    this.bound = isBound(progress);
    // A chain that failed after its window was closed is reported here.
    if (progress.failure !== null) {
      this.error = errorText(progress.failure, PROMOTE_FAILED);
      progress.failure = null;
    }
    const run = runningPromotion(countrySlug, note.id);
    if (run) {
      // Its record is in use: it is checked by the chain itself, not here.
      // The form shows the choice it runs with; whether a retry is bound to
      // it is known once it has ended.
      const chosen = progress.target;
      if (this.bound && chosen) restore(chosen);
      this.bound = false;
      void this.follow(run);
    } else if (this.bound) {
      // Between two attempts the topic may have been deleted or lost the
      // country, or the note been edited: then the record is dropped and the
      // form is free again. While it holds, the form shows the choice the
      // retry goes on with.
      this.checking = true;
      checkProgress(api, progress, note, countrySlug)
        .catch((e) => console.error('Failed to check the earlier promotion:', e))
        .finally(() => {
          this.showBinding();
          this.checking = false;
        });
    }
  }

  get canStart(): boolean {
    return !!this.progress && !this.promoting && !this.checking;
  }

  promote(target: PromoteTarget): void {
    const { countrySlug, progress, note } = this;
    if (!countrySlug || !progress || !this.canStart) return;
    this.error = '';
    void this.follow(startPromotion(countrySlug, note.id, () => promoteNote(this.api, note, countrySlug, target, progress)));
  }

  // The window is gone; a chain that ends later must not close another one.
  closed(): void {
    this.open = false;
  }

  private showBinding() {
    if (!this.progress) return;
    this.bound = isBound(this.progress);
    const chosen = this.progress.target;
    if (this.bound && chosen) this.restore(chosen);
  }

  private async follow(run: Promise<void>) {
    this.promoting = true;
    try {
      await run;
      if (this.open) this.onClose();
    } catch (err) {
      if (!this.open) return;
      if (err instanceof SavedButNotRefreshed) {
        this.onClose(err.message);
        return;
      }
      this.error = errorText(err, PROMOTE_FAILED);
      if (this.progress) this.progress.failure = null;
      this.showBinding();
    } finally {
      this.promoting = false;
    }
  }
}
