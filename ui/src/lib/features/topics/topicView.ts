// What the topic page shows for its id, and how it takes a reload after a
// change that was saved.
import type { TopicWithCountries } from '$lib/api';
import { SAVED_NOT_REFRESHED } from '$lib/shared/errors';
import { loadTopic } from '$lib/stores/topics.svelte';

// "missing" only when no topic has the id; "failed" when it could not be read.
export type TopicView =
  | { kind: 'loading' }
  | { kind: 'shown'; topic: TopicWithCountries }
  | { kind: 'missing' }
  | { kind: 'failed' };

export async function openTopic(id: string): Promise<TopicView> {
  const found = await loadTopic(id);
  if (found.topic) return { kind: 'shown', topic: found.topic };
  return { kind: found.missing ? 'missing' : 'failed' };
}

// The reload after a saved change. When it fails, the page keeps the topic it
// shows and says that the view lags: the change is on disk, so it is never
// reported as failed, nor the topic as gone.
export async function refreshTopic(
  id: string,
  shown: TopicWithCountries,
): Promise<{ topic: TopicWithCountries; notice: string }> {
  const found = await loadTopic(id);
  return found.topic ? { topic: found.topic, notice: '' } : { topic: shown, notice: SAVED_NOT_REFRESHED };
}
