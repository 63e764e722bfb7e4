// One typed function per back-end command: the only code that names commands.
// Each sends exactly the argument object shown; a failure rejects with the
// command's own error text (a plain string).
import { invoke } from './invoke';
import type {
  ActivityItem,
  CountryMetadata,
  CountryStatsWithSlug,
  CountryWithCounts,
  Note,
  NoteWithSource,
  SearchResult,
  Topic,
  TopicWithCountries,
  VaultManifest,
} from './types';

// A note's own fields, as the editors send them: one object from the form
// down to here, where its keys become the command's arguments.
export interface NoteFields {
  title: string;
  content: string;
  tags: string[];
}
// A topic note's fields: a note's, and the countries it is about.
export interface TopicNoteFields extends NoteFields {
  countryTargets: string[];
}
// Only these keys are sent, whatever else the object carries.
const noteArgs = ({ title, content, tags }: NoteFields) => ({ title, content, tags });
const topicNoteArgs = ({ title, content, tags, countryTargets }: TopicNoteFields) => ({ title, content, tags, countryTargets });
// A change of a note may name the fields the page was shown (`expected`: the
// tags as the listing gave them, still quoted in a country note): the back
// end then writes only while the file still holds them, and otherwise fails
// with the text that isChangedOnDisk tells. Without it the change is unconditional.
const expectedArg = <T>(expected: T | undefined, pick: (f: T) => object) =>
  expected === undefined ? {} : { expected: pick(expected) };

// Vault folder
export const openVault = (path: string) => invoke<string>('open_vault', { path });
export const createMinimalVault = (destination: string, vaultName: string) =>
  invoke<string>('create_minimal_vault', { destination, vaultName });

// Country table
export const getCountryMetadata = (slug: string) => invoke<CountryMetadata>('get_country_metadata', { slug });
export const getAllCountriesMetadata = () => invoke<CountryMetadata[]>('get_all_countries_metadata');

// Country notes and the vault manifest
export const listCountries = () => invoke<string[]>('list_countries');
export const getCountryNotes = (slug: string) => invoke<Note[]>('get_country_notes', { slug });
export const getVaultManifest = () => invoke<VaultManifest>('get_vault_manifest');
export const getAllCountryStats = () => invoke<CountryStatsWithSlug[]>('get_all_country_stats');
export const addNote = (countrySlug: string, note: NoteFields) => invoke<Note>('add_note', { countrySlug, ...noteArgs(note) });
export const updateNote = (countrySlug: string, noteId: string, note: NoteFields, expected?: NoteFields) =>
  invoke<null>('update_note', { countrySlug, noteId, ...noteArgs(note), ...expectedArg(expected, noteArgs) });
export const deleteNote = (countrySlug: string, noteId: string, expected?: NoteFields) =>
  invoke<null>('delete_note', { countrySlug, noteId, ...expectedArg(expected, noteArgs) });
export const searchNotes = (query: string) => invoke<SearchResult[]>('search_notes', { query });

// Topics
export const getAllTopics = () => invoke<TopicWithCountries[]>('get_all_topics');
export const getTopic = (topicId: string) => invoke<TopicWithCountries>('get_topic', { topicId });
export const createTopic = (title: string, summary: string | null, color: string | null, countrySlugs: string[]) =>
  invoke<Topic>('create_topic', { title, summary, color, countrySlugs });
export const updateTopic = (topicId: string, title: string, summary: string | null, color: string | null, pinned: boolean) =>
  invoke<null>('update_topic', { topicId, title, summary, color, pinned });
export const deleteTopic = (topicId: string) => invoke<null>('delete_topic', { topicId });
export const addCountryToTopic = (topicId: string, countrySlug: string) =>
  invoke<null>('add_country_to_topic', { topicId, countrySlug });
export const removeCountryFromTopic = (topicId: string, countrySlug: string) =>
  invoke<null>('remove_country_from_topic', { topicId, countrySlug });
export const getTopicsForCountry = (countrySlug: string) => invoke<Topic[]>('get_topics_for_country', { countrySlug });

// Topic notes
export const addTopicNote = (topicId: string, note: TopicNoteFields) =>
  invoke<Note>('add_topic_note', { topicId, ...topicNoteArgs(note) });
export const getTopicNotes = (topicId: string) => invoke<Note[]>('get_topic_notes', { topicId });
export const updateTopicNote = (topicId: string, noteId: string, note: TopicNoteFields, expected?: TopicNoteFields) =>
  invoke<null>('update_topic_note', { topicId, noteId, ...topicNoteArgs(note), ...expectedArg(expected, topicNoteArgs) });
export const deleteTopicNote = (topicId: string, noteId: string, expected?: TopicNoteFields) =>
  invoke<null>('delete_topic_note', { topicId, noteId, ...expectedArg(expected, topicNoteArgs) });
export const getCountryNotesWithTopics = (slug: string) =>
  invoke<NoteWithSource[]>('get_country_notes_with_topics', { slug });

// Combined counts and recent activity
export const getAllCountriesWithCombinedCounts = () =>
  invoke<CountryWithCounts[]>('get_all_countries_with_combined_counts');
export const getRecentActivity = (limit: number) => invoke<ActivityItem[]>('get_recent_activity', { limit });

// Images: Base64 text in, stored path ("assets/<name>") out
export const saveNoteImage = (countrySlug: string, imageData: string, filename: string) =>
  invoke<string>('save_note_image', { countrySlug, imageData, filename });
export const saveTopicImage = (topicId: string, imageData: string, filename: string) =>
  invoke<string>('save_topic_image', { topicId, imageData, filename });
export const deleteNoteImage = (countrySlug: string, imageFilename: string) =>
  invoke<null>('delete_note_image', { countrySlug, imageFilename });
export const getNoteImage = (countrySlug: string, imageFilename: string) =>
  invoke<string>('get_note_image', { countrySlug, imageFilename });
export const getTopicImage = (topicId: string, imageFilename: string) =>
  invoke<string>('get_topic_image', { topicId, imageFilename });
