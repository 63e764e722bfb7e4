// The notes feature as the other features and the pages use it: the note
// editor of both pages.
export { default as NoteEditor } from './NoteEditor.svelte';
export type { TargetChoice } from './editor';
// The country page: its state and sequences, and the pieces it draws with.
export { CountryPageState } from './countryPage.svelte';
export { default as CountryHeader } from './CountryHeader.svelte';
export { default as SeenInTopics } from './SeenInTopics.svelte';
export { default as NoteFilters } from './NoteFilters.svelte';
export { default as CountryNotes } from './CountryNotes.svelte';
export { default as AlsoSeenIn } from './AlsoSeenIn.svelte';
