// The topics list's three filters.
import type { TopicWithCountries } from '$lib/api';

export type TopicFilter = 'all' | 'pinned' | 'recent';

export const RECENT_LIMIT = 10;

// Texts compared by UTF-16 code units, as the rest of the interface does;
// timestamps written in the same form order correctly this way.
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function filterTopics<T extends Pick<TopicWithCountries, 'pinned' | 'updated_at'>>(
  topics: readonly T[],
  filter: TopicFilter,
): T[] {
  switch (filter) {
    case 'pinned':
      return topics.filter((t) => t.pinned);
    case 'recent':
      // Array.prototype.sort is stable: equal timestamps keep store order.
      return [...topics].sort((a, b) => byText(b.updated_at, a.updated_at)).slice(0, RECENT_LIMIT);
    default:
      return [...topics];
  }
}
