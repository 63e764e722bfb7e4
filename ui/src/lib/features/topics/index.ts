// The topic page: its state and sequences, and the pieces it draws with.
export { TopicPageState } from './topicPage.svelte';
export { default as TopicHeader } from './TopicHeader.svelte';
export { default as TopicCountryList } from './TopicCountryList.svelte';
export { default as TopicNoteList } from './TopicNoteList.svelte';
export { default as DeleteTopicDialog } from './DeleteTopicDialog.svelte';
// The end of a promotion, for the country page's lists of topics.
export { onPromotionEnded } from './promote';
