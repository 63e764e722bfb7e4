import { describe, expect, it, vi } from 'vitest';
import type { TopicWithCountries } from '$lib/api';
import type { MapStat } from '$lib/stores/vault.svelte';
import { bridge, fakeBridge } from '$test/fake-bridge';
import {
  activityBody,
  activityCardAtMount,
  badgeSwatch,
  loadActivity,
  pinnedSwatch,
  recentBorder,
  relativeDate,
  statistics,
  topicColorOrNull,
  topicStrip,
  type ActivityCard,
} from './dashboard';

const stat = (slug: string, noteCount: number): [string, MapStat] => [
  slug,
  { slug, noteCount, lastUpdated: '2026-12-16', tags: [] },
];

describe('statistics', () => {
  it('counts the countries and sums the notes; the first of the highest counts is most active', () => {
    // In the order of the combined counts: country names ascending (Germany before Japan).
    const stats = new Map([stat('de', 3), stat('jp', 3), stat('br', 1)]);
    expect(statistics(stats)).toEqual({ countriesTracked: 3, totalNotes: 7, mostActive: { slug: 'de', count: 3 } });
  });

  it('reads 0, 0 and no most active country with no statistics', () => {
    expect(statistics(new Map())).toEqual({ countriesTracked: 0, totalNotes: 0, mostActive: null });
  });

  it('counts a topic note that targets three countries once in each', () => {
    const stats = new Map([stat('de', 1), stat('fr', 1), stat('it', 1)]);
    expect(statistics(stats).totalNotes).toBe(3);
  });
});

describe('topic strip', () => {
  let n = 0;
  const topic = (title: string, pinned: boolean, updated_at: string): TopicWithCountries => ({
    id: `T${n++}`,
    title,
    pinned,
    created_at: '2026-01-01T00:00:00+00:00',
    updated_at,
    countries: [],
    note_count: 0,
  });

  it('shows pinned topics in store order, then the five unpinned ones updated last, newest first', () => {
    const topics = [
      topic('old', false, '2026-01-01T00:00:00+00:00'),
      topic('pin b', true, '2020-01-01T00:00:00+00:00'),
      topic('d3', false, '2026-03-03T00:00:00+00:00'),
      topic('d7', false, '2026-07-07T00:00:00+00:00'),
      topic('pin a', true, '2026-12-01T00:00:00+00:00'),
      topic('d5', false, '2026-05-05T00:00:00+00:00'),
      // An hour later than d5 in absolute time, though it reads earlier as text.
      topic('d5 later', false, '2026-05-05T00:30:00-01:00'),
      topic('d6', false, '2026-06-06T00:00:00+00:00'),
      topic('d2', false, '2026-02-02T00:00:00+00:00'),
    ];
    const { pinned, recent } = topicStrip(topics);
    expect(pinned.map((t) => t.title)).toEqual(['pin b', 'pin a']);
    expect(recent.map((t) => t.title)).toEqual(['d7', 'd6', 'd5 later', 'd5', 'd3']);
  });

  it('keeps store order for equal times and is empty without topics', () => {
    const same = '2026-05-05T00:00:00+00:00';
    expect(topicStrip([topic('a', false, same), topic('b', false, same)]).recent.map((t) => t.title)).toEqual(['a', 'b']);
    expect(topicStrip([])).toEqual({ pinned: [], recent: [] });
  });
});

describe('relative date', () => {
  const at = (iso: string) => Date.parse(iso);
  it.each([
    ['2026-12-16', '2026-12-16T00:00:00Z', 'Today'],
    ['2026-12-16', '2026-12-16T23:59:59Z', 'Today'],
    ['2026-12-15', '2026-12-16T00:00:00Z', 'Yesterday'],
    ['2026-12-14', '2026-12-16T08:00:00Z', '2 days ago'],
    ['2026-12-10', '2026-12-16T08:00:00Z', '6 days ago'],
  ])('%s at %s reads %s', (date, now, text) => {
    expect(relativeDate(date, at(now), 'en-US')).toBe(text);
  });

  it('shows a week or more back, and any future date, as the date itself in UTC', () => {
    expect(relativeDate('2026-12-09', at('2026-12-16T08:00:00Z'), 'en-US')).toBe('12/9/2026');
    // The day after today: a date, never "-1 days ago".
    expect(relativeDate('2026-12-17', at('2026-12-16T23:00:00Z'), 'en-US')).toBe('12/17/2026');
    // Midnight UTC is still the same day in the date form, whatever the local zone.
    expect(relativeDate('2026-01-01', at('2026-12-16T08:00:00Z'), 'en-US')).toBe('1/1/2026');
  });

  it('reads the same west of UTC, where midnight UTC is the evening before', () => {
    vi.stubEnv('TZ', 'America/Los_Angeles');
    try {
      expect(new Date(Date.parse('2026-01-01T00:00:00Z')).getDate()).toBe(31); // the zone took effect
      expect(relativeDate('2026-01-01', at('2026-12-16T08:00:00Z'), 'en-US')).toBe('1/1/2026');
      expect(relativeDate('2026-12-16', at('2026-12-16T07:00:00Z'), 'en-US')).toBe('Today');
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it('leaves a text that is no date as it is', () => {
    expect(relativeDate('soon', at('2026-12-16T08:00:00Z'))).toBe('soon');
    // A day that does not exist is no date either.
    expect(relativeDate('2026-02-30', at('2026-03-03T08:00:00Z'))).toBe('2026-02-30');
  });
});

describe('topic colours', () => {
  it.each([
    ['#10b981', '#10b981'],
    ['#ABCDEF', '#ABCDEF'],
    ['red', '#3B82F6'],
    ['#fff', '#3B82F6'],
    ['#10b98180', '#3B82F6'],
    ['#10b981; background: url(x)', '#3B82F6'],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%o draws as %o', (stored, drawn) => {
    expect(topicColorOrNull(stored)).toBe(drawn);
  });

  it('adds the "20" alpha only to a valid colour; no colour takes the fixed defaults', () => {
    expect(pinnedSwatch('#10b981')).toEqual({ border: '#10b981', background: '#10b98120', text: '#10b981' });
    expect(pinnedSwatch('url(x)')).toEqual({ border: '#3B82F6', background: '#3B82F620', text: '#3B82F6' });
    expect(pinnedSwatch(undefined)).toEqual({ border: '#3B82F6', background: '#dbeafe', text: '#1e40af' });
    expect(recentBorder('')).toBe('#3B82F6');
    expect(recentBorder('#123456')).toBe('#123456');
    expect(badgeSwatch(null)).toEqual({ text: '#4f46e5', background: '#e0e7ff' });
    expect(badgeSwatch('#123456')).toEqual({ text: '#123456', background: '#12345620' });
    expect(badgeSwatch('expression(1)')).toEqual({ text: '#3B82F6', background: '#3B82F620' });
  });
});

describe('Recent Activity card', () => {
  const item = (note_id: string) => ({
    note_id, note_title: note_id, note_date: '2026-01-01', country_slug: 'de', country_name: 'Germany',
    source_type: 'country', topic_name: null, topic_color: null,
  });

  // Loads as the page does, keeping every card shown, in order.
  function run(start: ActivityCard, before?: () => Promise<unknown>) {
    const shown: ActivityCard[] = [];
    let card = start;
    const done = loadActivity(start, (next) => shown.push((card = next)), before);
    return { shown, done, now: () => card };
  }

  it('waits, never "No notes yet", from mount until the scheduled request is answered', async () => {
    const b = (bridge.current = fakeBridge()).on('get_recent_activity', () => [item('A')]);
    const mount = activityCardAtMount(true);
    expect(activityBody(mount)).toBe('loading');
    let painted!: () => void;
    const { shown, done, now } = run(mount, () => new Promise<void>((r) => (painted = r)));
    // Scheduled behind the map's paint: nothing asked yet, still loading.
    await Promise.resolve();
    expect(b.calls).toEqual([]);
    expect(activityBody(now())).toBe('loading');
    painted();
    await done;
    expect(b.calls).toEqual([{ cmd: 'get_recent_activity', args: { limit: 12 } }]);
    expect(shown.map(activityBody)).toEqual(['loading', 'rows']);
    expect(now().items.map((i) => i.note_id)).toEqual(['A']);
  });

  it('asks even when the wait for the map fails', async () => {
    const b = (bridge.current = fakeBridge()).on('get_recent_activity', () => []);
    const { shown, done } = run(activityCardAtMount(true), () => Promise.reject(new Error('no map')));
    await done;
    expect(b.names()).toEqual(['get_recent_activity']);
    expect(shown.map(activityBody)).toEqual(['loading', 'empty']);
  });

  it('a failed load on a fresh mount shows only the failure, and a retry loads the rows', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const b = (bridge.current = fakeBridge()).fail('get_recent_activity', 'Failed to read note: x');
    const first = run(activityCardAtMount(true));
    await first.done;
    expect(first.now()).toEqual({ items: [], loading: false, failed: true });
    expect(activityBody(first.now())).toBe('failed');
    expect(console.error).toHaveBeenCalledWith('Failed to load recent activity:', 'Failed to read note: x');

    b.on('get_recent_activity', () => [item('A'), item('B')]);
    const retry = run(first.now());
    await retry.done;
    expect(retry.shown.map(activityBody)).toEqual(['loading', 'rows']);
    expect(retry.now().failed).toBe(false);
  });

  it.each([
    [{ items: [], loading: false, failed: false }, 'empty'],
    [{ items: [], loading: true, failed: true }, 'loading'],
    [{ items: [], loading: false, failed: true }, 'failed'],
  ] as [ActivityCard, string][])('%j shows %s', (card, body) => {
    expect(activityBody(card)).toBe(body);
  });

  it('a failure keeps the rows it had', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.current = fakeBridge().fail('get_recent_activity', 'x');
    const had = { items: [item('A')], loading: false, failed: false } as unknown as ActivityCard;
    const { done, now } = run(had);
    await done;
    expect(now()).toEqual({ items: had.items, loading: false, failed: true });
    expect(activityBody(now())).toBe('rows');
  });
});
