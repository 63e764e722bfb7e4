// The topic page's state and the sequences that load and change it; the page
// component only draws it and forwards the user's actions here.
import { getAllCountriesMetadata, getTopicNotes, type CountryMetadata, type Note } from '$lib/api';
import { DEFAULT_TOPIC_COLOR, topicColor } from '$lib/shared/color';
import { countLabel } from '$lib/shared/counts';
import { errorText, LoadCounter } from '$lib/shared/errors';
import { deleteTopic, removeCountryFromTopic, updateTopic } from '$lib/stores/topics.svelte';
import { countriesBySlug as bySlug } from '$lib/shared/countryNames';
import { openTopic, refreshTopic, type TopicView } from './topicView';

export class TopicPageState {
  // The id the page is shown with; empty means there is nothing to act on.
  id = '';
  // The page's own view of its id, so that a topic left in the store by an
  // earlier visit is never shown for this one, and a failed reload after a
  // saved change does not take the topic off the page.
  view = $state.raw<TopicView>({ kind: 'loading' });
  // A change that was saved but could not be shown yet.
  notice = $state('');
  topicNotes = $state.raw<Note[]>([]);
  notesLoaded = $state(false);
  notesError = $state('');
  isEditing = $state(false);
  editTitle = $state('');
  editSummary = $state('');
  editColor = $state(DEFAULT_TOPIC_COLOR);
  editPinned = $state(false);
  isSaving = $state(false);
  saveError = $state('');
  showDeleteConfirm = $state(false);
  isDeleting = $state(false);
  deleteError = $state('');
  pageError = $state('');
  showAddForm = $state(false);
  selectedNote = $state.raw<Note | null>(null);
  countriesBySlug = $state.raw(new Map<string, CountryMetadata>());

  readonly topic = $derived(this.view.kind === 'shown' ? this.view.topic : null);
  readonly color = $derived(topicColor(this.topic?.color));

  // The note count is shown only once the notes are known.
  readonly counts = $derived(
    `${this.topic?.countries.length ?? 0} countries${this.notesLoaded ? ` • ${this.topicNotes.length} notes` : ''}`,
  );

  // The topic's notes vanish from every country page, the map and the
  // activity list with the topic, though their files stay.
  readonly deleteConsequence = $derived(
    `${this.notesLoaded ? `Its ${countLabel(this.topicNotes.length, 'note', 'notes')}` : 'Its notes'} ` +
      `will no longer be shown on any country page, the map or the activity list.`,
  );

  private readonly noteLoads = new LoadCounter();
  private readonly pageLoads = new LoadCounter();

  // Loads the page for an id: the topic, then its notes, then the country names.
  async open(topicId: string): Promise<void> {
    this.id = topicId;
    if (!topicId) return;
    const current = this.pageLoads.start();
    this.view = { kind: 'loading' };
    this.notice = '';
    this.topicNotes = [];
    this.notesLoaded = false;
    this.notesError = '';
    this.isEditing = false;
    this.showAddForm = false;
    this.selectedNote = null;
    const opened = await openTopic(topicId);
    if (!current()) return;
    this.view = opened;
    if (opened.kind !== 'shown') return;
    await this.loadNotes();
    try {
      const table = await getAllCountriesMetadata();
      if (current()) this.countriesBySlug = bySlug(table);
    } catch (e) {
      console.error('Failed to load countries metadata:', e);
    }
  }

  async loadNotes(): Promise<void> {
    const topicId = this.topic?.id;
    if (!topicId) return;
    const current = this.noteLoads.start();
    try {
      const notes = await getTopicNotes(topicId);
      if (!current()) return;
      this.topicNotes = notes;
      this.notesLoaded = true;
      this.notesError = '';
    } catch (e) {
      console.error('Failed to load topic notes:', e);
      if (current()) this.notesError = errorText(e, 'Failed to load topic notes');
    }
  }

  // Reloads the topic after a change that was saved (never throws).
  private async refresh(): Promise<void> {
    const shown = this.topic;
    if (!shown) return;
    const refreshed = await refreshTopic(shown.id, shown);
    if (this.topic?.id !== shown.id) return;
    this.view = { kind: 'shown', topic: refreshed.topic };
    this.notice = refreshed.notice;
  }

  startEdit(): void {
    const topic = this.topic;
    if (!topic) return;
    this.editTitle = topic.title;
    this.editSummary = topic.summary ?? '';
    this.editColor = this.color;
    this.editPinned = topic.pinned;
    this.saveError = '';
    this.isEditing = true;
  }

  // A failure keeps the form open with what was typed.
  async saveEdit(): Promise<void> {
    if (!this.topic || !this.editTitle.trim() || !this.id) return;
    this.isSaving = true;
    this.saveError = '';
    try {
      await updateTopic(this.id, this.editTitle.trim(), this.editSummary.trim() || null, this.editColor, this.editPinned);
      this.isEditing = false;
      await this.refresh();
    } catch (err) {
      console.error('Failed to update topic:', err);
      this.saveError = errorText(err, 'Failed to update topic');
    } finally {
      this.isSaving = false;
    }
  }

  askDelete(): void {
    this.deleteError = '';
    this.showDeleteConfirm = true;
  }

  // `onDeleted` leaves the page; a failure keeps the dialog open with its message.
  async confirmDelete(onDeleted: () => void): Promise<void> {
    if (!this.topic) return;
    this.isDeleting = true;
    this.deleteError = '';
    try {
      await deleteTopic(this.topic.id);
      this.showDeleteConfirm = false;
      onDeleted();
    } catch (err) {
      console.error('Failed to delete topic:', err);
      this.deleteError = errorText(err, 'Failed to delete topic');
    } finally {
      this.isDeleting = false;
    }
  }

  // `ask` puts the question to the user; the question names the slug itself.
  async removeCountry(slug: string, ask: (question: string) => boolean): Promise<void> {
    if (!this.topic || !this.id) return;
    if (!ask(`Remove ${slug} from this topic?`)) return;
    this.pageError = '';
    try {
      await removeCountryFromTopic(this.id, slug);
    } catch (err) {
      console.error('Failed to remove country:', err);
      this.pageError = errorText(err, 'Failed to remove country');
      return;
    }
    await this.refresh();
    await this.loadNotes();
  }

  // The add panel closes only once the list shows the new note.
  async noteAdded(): Promise<void> {
    await this.loadNotes();
    this.showAddForm = false;
  }

  // `notice`: what the editor has to tell as it closes.
  async noteClosed(notice?: string): Promise<void> {
    this.selectedNote = null;
    if (notice) this.notice = notice;
    await this.loadNotes();
  }
}
