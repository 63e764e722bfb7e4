// The open vault as the pages see it: the map statistics, the country page's
// country and notes, and the operations that fill and change them.
import * as api from '$lib/api';
import { NOTE_KEYS, type CountryMetadata, type Note, type NoteFields, type NoteWithSource } from '$lib/api';
import { withStoredTagsRead } from '$lib/shared/tags';
import { DAY_MS, dayStart } from '$lib/shared/dates';
import { LoadCounter, reloadAfterSave } from '$lib/shared/errors';
import { loadTopics } from './topics.svelte';

export interface MapStat {
  slug: string;
  noteCount: number;
  lastUpdated: string | null;
  tags: string[];
}

class VaultState {
  mapStats = $state.raw(new Map<string, MapStat>());
  vaultOpened = $state(false);
  currentCountry = $state.raw<CountryMetadata | null>(null);
  currentNotesWithSource = $state.raw<NoteWithSource[]>([]);
  currentNotes = $state.raw<Note[]>([]);
  // The same notes as the listing gave them (a country note's tags still in
  // their stored quoted form): what a change of one is checked against.
  currentNotesAsRead = $state.raw<NoteWithSource[]>([]);
  isLoading = $state(false);
}

export const vault = new VaultState();

const mapStatsLoads = new LoadCounter();
const countryLoads = new LoadCounter();
// `isLoading` belongs to whichever of openVault and loadCountry started last.
const loadingFlag = new LoadCounter();
// The country of the latest load: the one the page shows, or is about to.
let requestedSlug: string | null = null;

export async function openVault(path: string): Promise<void> {
  const current = loadingFlag.start();
  vault.isLoading = true;
  try {
    const reply = await api.openVault(path);
    console.log('Vault opened:', reply);
    // Only has to succeed: the vault is readable before the page says it is open.
    await api.getAllCountriesWithCombinedCounts();
    vault.vaultOpened = true;
    console.log('Loading initial map stats...');
    await loadMapStats();
    console.log('Map stats preloaded');
    console.log('Loading topics...');
    await loadTopics();
    console.log('Topics loaded');
  } catch (e) {
    console.error('Failed to open vault:', e);
    throw e;
  } finally {
    if (current()) vault.isLoading = false;
  }
}

export async function loadMapStats(): Promise<void> {
  const current = mapStatsLoads.start();
  try {
    const list = await api.getAllCountriesWithCombinedCounts();
    if (!current()) return;
    const stats = new Map<string, MapStat>();
    for (const c of list) {
      stats.set(c.slug, { slug: c.slug, noteCount: c.note_count, lastUpdated: c.last_updated ?? null, tags: c.tags });
    }
    vault.mapStats = stats;
    console.log(`✅ Loaded COMBINED stats for ${stats.size} countries`);
  } catch (e) {
    console.error('Failed to load map stats:', e);
    if (current()) throw e;
  }
}

// The note without its source: the keys of `Note` that it carries.
function cutToNote(n: NoteWithSource): Note {
  const note: Partial<Record<keyof Note, unknown>> = {};
  for (const key of NOTE_KEYS) if (n[key] !== undefined) note[key] = n[key];
  return note as Note;
}

export async function loadCountry(slug: string): Promise<void> {
  const current = countryLoads.start();
  requestedSlug = slug;
  const flag = loadingFlag.start();
  vault.isLoading = true;
  try {
    const country = await api.getCountryMetadata(slug);
    if (!current()) return;
    vault.currentCountry = country;
    const notes = await api.getCountryNotesWithTopics(slug);
    if (!current()) return;
    // Country notes' tags arrive in their stored quoted form; read them once
    // as written, so every view of the notes shows the same tags. Topic
    // notes' tags are plain and stay as received.
    vault.currentNotesWithSource = notes.map(withStoredTagsRead);
    vault.currentNotes = vault.currentNotesWithSource.map(cutToNote);
    vault.currentNotesAsRead = notes;
  } catch (e) {
    console.error('Failed to load country:', e);
    if (!current()) return;
    vault.currentCountry = null;
    vault.currentNotesWithSource = [];
    vault.currentNotes = [];
    vault.currentNotesAsRead = [];
    throw e;
  } finally {
    if (flag()) vault.isLoading = false;
  }
}

/**
 * Loads the country again after a change of its notes, unless the page has
 * gone on to another country since: a change that ends late (a promotion
 * that outlived its window) never puts its country in place of the one the
 * page shows.
 */
export async function reloadCountry(slug: string): Promise<void> {
  if (requestedSlug !== null && requestedSlug !== slug) return;
  await loadCountry(slug);
}

async function reloadCountryAndMap(slug: string): Promise<void> {
  await reloadAfterSave(async () => {
    await reloadCountry(slug);
    await loadMapStats();
  });
}

export async function addNote(countrySlug: string, fields: NoteFields): Promise<Note> {
  try {
    const note = await api.addNote(countrySlug, fields);
    await reloadCountryAndMap(countrySlug);
    return note;
  } catch (e) {
    console.error('Failed to add note:', e);
    throw e;
  }
}

export async function updateNote(countrySlug: string, noteId: string, fields: NoteFields, expected?: NoteFields): Promise<void> {
  try {
    await api.updateNote(countrySlug, noteId, fields, expected);
    await reloadCountryAndMap(countrySlug);
  } catch (e) {
    console.error('Failed to update note:', e);
    throw e;
  }
}

export async function deleteNote(countrySlug: string, noteId: string, expected?: NoteFields): Promise<void> {
  try {
    await api.deleteNote(countrySlug, noteId, expected);
    await reloadCountryAndMap(countrySlug);
  } catch (e) {
    console.error('Failed to delete note:', e);
    throw e;
  }
}

export type ActivityLevel = 'none' | 'low' | 'medium' | 'high' | 'very-high';

export function activityLevel(count: number): ActivityLevel {
  if (count === 0) return 'none';
  if (count <= 5) return 'low';
  if (count <= 20) return 'medium';
  if (count <= 50) return 'high';
  return 'very-high';
}

// A date alone names midnight UTC of its day (a day that does not exist is no
// date); a longer text, a timestamp, is read as written. A future date counts
// as recent.
export function isRecent(date: string | null | undefined, now: number = Date.now()): boolean {
  if (!date) return false;
  const at = date.length === 10 ? dayStart(date) : Date.parse(date);
  if (at === null || Number.isNaN(at)) return false;
  return (now - at) / DAY_MS <= 7;
}
