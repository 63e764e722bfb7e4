// What the dashboard derives from the stores, and its wording of dates and
// colours, apart from the page.
import { getRecentActivity, type ActivityItem, type TopicWithCountries } from '$lib/api';
import type { MapStat } from '$lib/stores/vault.svelte';
import { DAY_MS, dayStart } from '$lib/shared/dates';
import { DEFAULT_TOPIC_COLOR, topicColor } from '$lib/shared/color';

export interface Statistics {
  countriesTracked: number;
  totalNotes: number;
  // The first entry with the highest count, in the statistics' own order.
  mostActive: { slug: string; count: number } | null;
}

export function statistics(stats: Map<string, MapStat>): Statistics {
  let totalNotes = 0;
  let mostActive: Statistics['mostActive'] = null;
  for (const s of stats.values()) {
    totalNotes += s.noteCount;
    if (mostActive === null || s.noteCount > mostActive.count) mostActive = { slug: s.slug, count: s.noteCount };
  }
  return { countriesTracked: stats.size, totalNotes, mostActive };
}

const RECENT_TOPICS = 5;

// The strip: pinned topics in store order, then the five unpinned ones
// updated most recently (a stable sort, so equal times keep store order).
export function topicStrip(topics: readonly TopicWithCountries[]): {
  pinned: TopicWithCountries[];
  recent: TopicWithCountries[];
} {
  const pinned = topics.filter((t) => t.pinned);
  const time = (t: TopicWithCountries) => {
    const at = Date.parse(t.updated_at);
    return Number.isNaN(at) ? -Infinity : at;
  };
  const recent = topics
    .filter((t) => !t.pinned)
    .map((t) => ({ t, at: time(t) }))
    .sort((a, b) => (b.at > a.at ? 1 : b.at < a.at ? -1 : 0))
    .slice(0, RECENT_TOPICS)
    .map(({ t }) => t);
  return { pinned, recent };
}

// A note date names midnight UTC of its day, so it is shown in UTC too: west
// of UTC a local rendering would show the day before. A date in the future
// reads as a date, never as "-1 days ago".
export function relativeDate(date: string, now: number = Date.now(), locale?: string): string {
  const at = dayStart(date);
  if (at === null) return date;
  const days = Math.floor((now - at) / DAY_MS);
  if (days === 0) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days > 1 && days < 7) return `${days} days ago`;
  return new Date(at).toLocaleDateString(locale, { timeZone: 'UTC' });
}

// A stored colour is used only when it is a plain #rrggbb; anything else
// (which might carry CSS of its own) draws in the default blue. Null means the
// topic has no colour at all, so the caller's own defaults apply.
export function topicColorOrNull(color: string | null | undefined): string | null {
  if (color === null || color === undefined || color === '') return null;
  return topicColor(color);
}

export interface Swatch {
  border: string;
  background: string;
  text: string;
}

// A pinned topic's button: its colour, with "20" (an alpha of 0x20) for the fill.
export function pinnedSwatch(color: string | null | undefined): Swatch {
  const c = topicColorOrNull(color);
  return c === null
    ? { border: DEFAULT_TOPIC_COLOR, background: '#dbeafe', text: '#1e40af' }
    : { border: c, background: `${c}20`, text: c };
}

// A recent topic's button has only a coloured left border.
export function recentBorder(color: string | null | undefined): string {
  return topicColor(color);
}

// The topic badge of a Recent Activity row.
export function badgeSwatch(color: string | null | undefined): { text: string; background: string } {
  const c = topicColorOrNull(color);
  return c === null ? { text: '#4f46e5', background: '#e0e7ff' } : { text: c, background: `${c}20` };
}

export const ACTIVITY_LIMIT = 12;

// The Recent Activity card: the rows it holds, whether a request is scheduled
// or out, and whether the last one failed.
export interface ActivityCard {
  items: ActivityItem[];
  loading: boolean;
  failed: boolean;
}

// A dashboard mounts only on an open vault, whose activity is then asked for:
// the card waits from the first paint, never claiming an empty vault.
export const activityCardAtMount = (vaultOpened: boolean): ActivityCard => ({ items: [], loading: vaultOpened, failed: false });

export type ActivityBody = 'loading' | 'failed' | 'empty' | 'rows';

// What the card's body shows. A failure shows its box with the rows as they
// were; with none it shows only the box, since "no notes yet" is not known.
export function activityBody(card: ActivityCard): ActivityBody {
  if (card.loading) return 'loading';
  if (card.items.length > 0) return 'rows';
  return card.failed ? 'failed' : 'empty';
}

// Loads the activity into the card through `show`. The card waits from the
// moment the load is scheduled, through `before` (the map's first paint),
// until the answer; a failure keeps the rows it had.
export async function loadActivity(
  card: ActivityCard,
  show: (card: ActivityCard) => void,
  before: () => Promise<unknown> = async () => {},
): Promise<void> {
  show({ ...card, loading: true, failed: false });
  try {
    await before();
  } catch {
    // The wait only orders the request after the map; the request still goes.
  }
  try {
    show({ items: await getRecentActivity(ACTIVITY_LIMIT), loading: false, failed: false });
  } catch (e) {
    console.error('Failed to load recent activity:', e);
    show({ items: card.items, loading: false, failed: true });
  }
}
