// The country page's own state and the sequences that fill and change it;
// the page and its panels only draw what this holds. One instance lives as
// long as the page: its state is kept across reloads and slug changes.
import * as api from '$lib/api';
import type { CountryMetadata, Note, NoteWithSource, Topic } from '$lib/api';
import { countriesBySlug as bySlug } from '$lib/shared/countryNames';
import { LoadCounter } from '$lib/shared/errors';
import { toggle } from '$lib/shared/toggle';
import { topicsForCountry } from '$lib/stores/topics.svelte';
import { loadCountry, vault } from '$lib/stores/vault.svelte';
import { allTags, isFilterActive, visibleNotes, type TimeRange } from './filters';

/**
 * A note of the page with its own source record, and that record as the
 * listing gave it (a country note's tags still quoted): what a change of the
 * note is checked against.
 */
export interface PageNote {
  note: Note;
  source: NoteWithSource;
  asRead: NoteWithSource;
}

// One entry per linked topic, in order: two topics of one id are two entries.
export interface RelatedCountries {
  topic: Topic;
  countries: string[];
}

export const TIME_RANGES: { value: TimeRange; label: string }[] = [
  { value: 'all', label: 'All time' },
  { value: '7d', label: 'Last 7 days' },
  { value: '30d', label: 'Last 30 days' },
];

// A long list is built a batch at a time as the user scrolls towards its
// end, so the first cards appear at once however many notes there are.
export const BATCH = 30;

export class CountryPageState {
  selectedTags = $state<string[]>([]);
  timeRange = $state<TimeRange>('all');
  showAddForm = $state(false);
  editingNote = $state.raw<PageNote | null>(null);
  promotingNote = $state<Note | null>(null);
  countryTopics = $state.raw<Topic[]>([]);
  relatedCountries = $state.raw<RelatedCountries[]>([]);
  countriesBySlug = $state.raw(new Map<string, CountryMetadata>());
  // A change that was saved but could not be shown yet.
  notice = $state('');
  // The slug whose page is on screen. A reload of that same country (after
  // a note change) keeps the page, and any draft in it, on screen; only a
  // first load or another country shows the skeleton.
  shownSlug = $state<string | null>(null);
  builtCount = $state(BATCH);

  // The country's notes in the store's order, each with its own source
  // record: a country note and a topic note can share an id, so a card never
  // looks its source up. The store's three lists are made item by item from
  // one reply; they are joined here once.
  readonly entries = $derived(
    vault.currentNotesWithSource.map((source, i): PageNote => ({ note: vault.currentNotes[i], source, asRead: vault.currentNotesAsRead[i] })),
  );
  readonly tags = $derived(allTags(this.entries.map((e) => e.note)));
  readonly visible = $derived(visibleNotes(this.entries, this.selectedTags, this.timeRange));
  readonly built = $derived(this.visible.slice(0, this.builtCount));
  readonly filtering = $derived(isFilterActive(this.selectedTags, this.timeRange));

  private loads = new LoadCounter();
  private topicLoads = new LoadCounter();

  // The country and its notes, then its topics with their other countries,
  // then the country table for the names of those countries.
  async load(target: string): Promise<void> {
    if (!target) {
      console.log('No slug provided');
      return;
    }
    console.log('Slug changed to:', target);
    console.log('Loading country with slug:', target);
    const current = this.loads.start();
    if (this.shownSlug !== target) {
      this.shownSlug = null;
      this.builtCount = BATCH;
      this.notice = '';
    }
    try {
      await loadCountry(target);
      if (!current()) return;
      console.log('Country loaded:', vault.currentCountry);
    } catch (e) {
      console.error('Failed to load country:', e);
      return;
    }
    const country = vault.currentCountry;
    if (!country) return;
    this.shownSlug = target;

    await this.loadTopics(country.slug, current);
    if (!current()) return;

    try {
      const all = await api.getAllCountriesMetadata();
      if (!current()) return;
      this.countriesBySlug = bySlug(all);
    } catch (e) {
      console.error('Failed to load countries metadata:', e);
    }
  }

  // The topics that link the country, then per topic its other countries.
  // Only the latest run of this step writes, and only while `current` holds.
  private async loadTopics(slug: string, current: () => boolean): Promise<void> {
    const latest = this.topicLoads.start();
    const valid = () => current() && latest();
    const topics = await topicsForCountry(slug);
    if (!valid()) return;
    this.countryTopics = topics;
    try {
      const related: RelatedCountries[] = [];
      for (const topic of topics) {
        const full = await api.getTopic(topic.id);
        const others = full.countries.filter((s) => s !== slug);
        if (others.length > 0) related.push({ topic, countries: others });
      }
      if (!valid()) return;
      this.relatedCountries = related;
    } catch (e) {
      console.error('Failed to load country topics:', e);
    }
  }

  // The topic step again, when the country on screen is `slug`: a change
  // made elsewhere than this page's own loads (a promotion, which may end
  // after its window closed) can link the country to a topic.
  topicsChanged = async (slug: string): Promise<void> => {
    if (this.shownSlug !== slug) return;
    await this.loadTopics(slug, () => this.shownSlug === slug);
  };

  // The skeleton stands in for a first load or another country only.
  skeletonShown(slug: string): boolean {
    return vault.isLoading && this.shownSlug !== slug;
  }

  // Arrow functions: the panels take these as callbacks.
  toggleTag = (tag: string) => {
    this.selectedTags = toggle(this.selectedTags, tag);
  };

  clearFilters = () => {
    this.selectedTags = [];
    this.timeRange = 'all';
  };

  buildMore = () => {
    this.builtCount += BATCH;
  };

  // A new note replaces any earlier notice: with no warning it clears it.
  noteAdded(warning?: string) {
    this.notice = warning ?? '';
    this.showAddForm = false;
  }

  editClosed = (warning?: string) => {
    this.editingNote = null;
    if (warning) this.notice = warning;
  };

  promoteClosed = (warning?: string) => {
    this.promotingNote = null;
    if (warning) this.notice = warning;
  };
}
