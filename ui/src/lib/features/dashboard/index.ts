// The dashboard as the home page composes it: the topic strip, the
// statistics and the Recent Activity card (the map comes from its feature).
export { default as TopicStrip } from './TopicStrip.svelte';
export { default as Statistics } from './Statistics.svelte';
export { default as RecentActivity } from './RecentActivity.svelte';
