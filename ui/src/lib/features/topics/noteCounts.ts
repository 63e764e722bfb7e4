// The topics' real numbers of notes. The counts stored with a topic's country
// links are never raised, so the list counts each topic's notes itself: one
// `get_topic_notes` per topic, all at once.
import type { Note } from '$lib/api';

export async function countTopicNotes(
  topicIds: readonly string[],
  getTopicNotes: (topicId: string) => Promise<Note[]>,
): Promise<Map<string, number>> {
  const unique = [...new Set(topicIds)];
  const answers = await Promise.allSettled(unique.map((id) => getTopicNotes(id)));
  const counts = new Map<string, number>();
  answers.forEach((answer, i) => {
    // A topic whose notes cannot be read shows no count rather than a wrong one.
    if (answer.status === 'fulfilled') counts.set(unique[i], answer.value.length);
    else console.error('Failed to load topic notes:', answer.reason);
  });
  return counts;
}
