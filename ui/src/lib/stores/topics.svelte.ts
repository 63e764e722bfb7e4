// Topics as the pages see them: the list, the topic page's topic, and the
// operations that change them (each reloads the list afterwards).
import * as api from '$lib/api';
import type { Topic, TopicWithCountries } from '$lib/api';
import { LoadCounter } from '$lib/shared/errors';

class TopicsState {
  topics = $state.raw<TopicWithCountries[]>([]);
  currentTopic = $state.raw<TopicWithCountries | null>(null);
  isLoadingTopics = $state(false);
}

export const topicsState = new TopicsState();

const listLoads = new LoadCounter();
const topicLoads = new LoadCounter();
const loadingFlag = new LoadCounter();

// The list is for display: a failure leaves it empty instead of rethrowing.
export async function loadTopics(): Promise<void> {
  const current = listLoads.start();
  const flag = loadingFlag.start();
  topicsState.isLoadingTopics = true;
  try {
    const list = await api.getAllTopics();
    if (current()) topicsState.topics = list;
  } catch (e) {
    console.error('Failed to load topics:', e);
    if (current()) topicsState.topics = [];
  } finally {
    if (flag()) topicsState.isLoadingTopics = false;
  }
}

// What one load of a topic found, for the page that asked; the store holds
// only the topic or null. `missing` is true only when the back end has no
// topic with that id, not when reading the topics failed.
export type TopicLoad = { topic: TopicWithCountries } | { topic: null; missing: boolean };

export async function loadTopic(topicId: string): Promise<TopicLoad> {
  const current = topicLoads.start();
  const flag = loadingFlag.start();
  topicsState.isLoadingTopics = true;
  try {
    const topic = await api.getTopic(topicId);
    if (current()) topicsState.currentTopic = topic;
    return { topic };
  } catch (e) {
    console.error('Failed to load topic:', e);
    if (current()) topicsState.currentTopic = null;
    return { topic: null, missing: e === `Topic ${topicId} not found` };
  } finally {
    if (flag()) topicsState.isLoadingTopics = false;
  }
}

// Runs a topic command, then reloads the list; `action` names the console prefix.
// The reload never throws (a failed list load leaves the list empty), so a
// topic mutation fails only when its command does.
async function mutate<T>(action: string, command: () => Promise<T>): Promise<T> {
  try {
    const result = await command();
    await loadTopics();
    return result;
  } catch (e) {
    console.error(`Failed to ${action}:`, e);
    throw e;
  }
}

const orNull = (text: string | null | undefined) => (text ? text : null);

export function createTopic(title: string, summary: string | null, color: string | null, countrySlugs: string[]): Promise<Topic> {
  return mutate('create topic', () => api.createTopic(title, orNull(summary), orNull(color), countrySlugs));
}

export function updateTopic(
  topicId: string,
  title: string,
  summary: string | null,
  color: string | null,
  pinned: boolean,
): Promise<void> {
  return mutate('update topic', async () => {
    await api.updateTopic(topicId, title, orNull(summary), orNull(color), pinned);
  });
}

export function deleteTopic(topicId: string): Promise<void> {
  return mutate('delete topic', async () => {
    await api.deleteTopic(topicId);
  });
}

export function removeCountryFromTopic(topicId: string, countrySlug: string): Promise<void> {
  return mutate('remove country from topic', async () => {
    await api.removeCountryFromTopic(topicId, countrySlug);
  });
}

export async function topicsForCountry(countrySlug: string): Promise<Topic[]> {
  try {
    return await api.getTopicsForCountry(countrySlug);
  } catch (e) {
    console.error('Failed to get topics for country:', e);
    return [];
  }
}

// The command's own arguments, handed on as they are.
export function updateTopicNote(...args: Parameters<typeof api.updateTopicNote>): Promise<void> {
  return mutate('update topic note', async () => {
    await api.updateTopicNote(...args);
  });
}

export function deleteTopicNote(...args: Parameters<typeof api.deleteTopicNote>): Promise<void> {
  return mutate('delete topic note', async () => {
    await api.deleteTopicNote(...args);
  });
}
