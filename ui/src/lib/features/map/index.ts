// The world map as the dashboard uses it: the component, and the wait until
// it is on screen.
export { default as WorldMap } from './WorldMap.svelte';
export { whenMapDrawn } from './worldMap';
