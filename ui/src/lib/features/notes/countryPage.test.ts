import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { NoteWithSource } from '$lib/api';
import { bridge, fakeBridge } from '$test/fake-bridge';
import { vault } from '$lib/stores/vault.svelte';
import { BATCH, CountryPageState } from './countryPage.svelte';

const meta = (slug: string, name: string) => ({ slug, name, iso2: slug, iso3: '', summary: '', region: 'Europe', subregion: '' });
const TABLE = [meta('de', 'Germany'), meta('fr', 'France'), meta('it', 'Italy')];
const topic = (id: string, title: string) => ({ id, title, pinned: false, created_at: '', updated_at: '' });
const note = (id: string, extra: Partial<NoteWithSource> = {}): NoteWithSource => ({
  id, title: id, content: '', date: '2026-01-01', tags: [], country_targets: [], source_type: 'country', source_name: 'Germany', ...extra,
});

// The members of each topic, as get_topic answers them.
const MEMBERS: Record<string, string[]> = {
  T1: ['de', 'fr', 'de', 'it', 'fr'],
  T2: ['de'],
  T3: ['it'],
};

// A vault of Germany and France: the topics of each country, its notes,
// and the table; every handler can be replaced per test.
function vaultBridge(topics: Record<string, ReturnType<typeof topic>[]> = {}) {
  return fakeBridge()
    .on('get_country_metadata', ({ slug }) => {
      const c = TABLE.find((m) => m.slug === slug);
      if (!c) throw `Country ${slug} not found`;
      return c;
    })
    .on('get_country_notes_with_topics', () => [note('N1')])
    .on('get_topics_for_country', ({ countrySlug }) => topics[countrySlug as string] ?? [])
    .on('get_topic', ({ topicId }) => ({ ...topic(topicId as string, ''), countries: MEMBERS[topicId as string], note_count: 0 }))
    .on('get_all_countries_metadata', () => TABLE);
}

// An answer that arrives when the test says so.
function later<T>() {
  let release!: (value: T) => void;
  const answer = new Promise<T>((r) => (release = r));
  return { answer, release };
}

let b: ReturnType<typeof fakeBridge>;
beforeEach(() => {
  vault.currentCountry = null;
  vault.currentNotes = [];
  vault.currentNotesWithSource = [];
  vault.isLoading = false;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('loading the page', () => {
  it('loads the country, then each topic one after the other, then the country table', async () => {
    const t1 = topic('T1', 'Trade');
    // The same id twice (a hand-edited topics.json) is two entries.
    const t1again = topic('T1', 'Trade again');
    b = bridge.current = vaultBridge({ de: [t1, topic('T2', 'Only here'), t1again] });
    const page = new CountryPageState();
    await page.load('de');

    expect(b.calls).toEqual([
      { cmd: 'get_country_metadata', args: { slug: 'de' } },
      { cmd: 'get_country_notes_with_topics', args: { slug: 'de' } },
      { cmd: 'get_topics_for_country', args: { countrySlug: 'de' } },
      { cmd: 'get_topic', args: { topicId: 'T1' } },
      { cmd: 'get_topic', args: { topicId: 'T2' } },
      { cmd: 'get_topic', args: { topicId: 'T1' } },
      { cmd: 'get_all_countries_metadata', args: {} },
    ]);
    expect(page.countryTopics.map((t) => t.title)).toEqual(['Trade', 'Only here', 'Trade again']);
    // Every entry of the current country goes; the others keep their order
    // and repeats; a topic of this country alone is not listed.
    expect(page.relatedCountries).toEqual([
      { topic: t1, countries: ['fr', 'it', 'fr'] },
      { topic: t1again, countries: ['fr', 'it', 'fr'] },
    ]);
    expect(page.countriesBySlug.get('fr')?.name).toBe('France');
    expect(page.entries.map((e) => e.note.id)).toEqual(['N1']);
    expect(page.skeletonShown('de')).toBe(false);
    expect(console.log).toHaveBeenCalledWith('Country loaded:', TABLE[0]);
  });

  it('a country the table lacks stops after the metadata: no topics asked, the not-found view', async () => {
    b = bridge.current = vaultBridge();
    const page = new CountryPageState();
    await page.load('zz');
    expect(b.names()).toEqual(['get_country_metadata']);
    expect(console.error).toHaveBeenCalledWith('Failed to load country:', 'Country zz not found');
    expect(vault.currentCountry).toBeNull();
    expect(page.skeletonShown('zz')).toBe(false);
  });

  it('an empty slug asks nothing', async () => {
    b = bridge.current = vaultBridge();
    await new CountryPageState().load('');
    expect(b.calls).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('No slug provided');
  });

  it.each([
    ['get_topic', 'Failed to load country topics:', { related: 'kept', table: 'new' }],
    ['get_all_countries_metadata', 'Failed to load countries metadata:', { related: 'new', table: 'kept' }],
  ])('a failed %s is logged and leaves only its own part as it was', async (cmd, log, expected) => {
    b = bridge.current = vaultBridge({ de: [topic('T1', 'Trade')], fr: [topic('T3', 'Alps')] });
    const page = new CountryPageState();
    await page.load('fr');
    const before = { related: page.relatedCountries, table: page.countriesBySlug };
    b.fail(cmd, 'Failed to read topics: x');
    await page.load('de');

    expect(console.error).toHaveBeenCalledWith(log, 'Failed to read topics: x');
    expect(page.countryTopics.map((t) => t.id)).toEqual(['T1']);
    expect(page.relatedCountries === before.related).toBe(expected.related === 'kept');
    expect(page.countriesBySlug === before.table).toBe(expected.table === 'kept');
    // The table is asked for even when a topic failed.
    expect(b.names().at(-1)).toBe('get_all_countries_metadata');
  });

  it('a failed list of topics reads as none: both topic lists empty, no topic asked', async () => {
    b = bridge.current = vaultBridge({ de: [topic('T1', 'Trade')] });
    const page = new CountryPageState();
    await page.load('de');
    b.fail('get_topics_for_country', 'x');
    await page.load('de');
    expect(page.countryTopics).toEqual([]);
    expect(page.relatedCountries).toEqual([]);
    expect(b.names().filter((n) => n === 'get_topic')).toHaveLength(1);
  });

  it('a reload of the shown country keeps the page on screen; another country shows the skeleton and starts afresh', async () => {
    b = bridge.current = vaultBridge();
    const page = new CountryPageState();
    await page.load('de');
    page.builtCount = 3 * BATCH;
    page.notice = 'Saved, but the view could not be refreshed.';
    page.selectedTags = ['"a"'];
    page.timeRange = '7d';
    page.showAddForm = true;

    const pending = later<unknown>();
    b.on('get_country_metadata', () => pending.answer);
    const reload = page.load('de');
    expect(vault.isLoading).toBe(true);
    expect(page.skeletonShown('de')).toBe(false);
    expect(page.builtCount).toBe(3 * BATCH);
    expect(page.notice).not.toBe('');
    pending.release(TABLE[0]);
    await reload;

    const other = later<unknown>();
    b.on('get_country_metadata', () => other.answer);
    const next = page.load('fr');
    expect(page.skeletonShown('fr')).toBe(true);
    expect(page.builtCount).toBe(BATCH);
    expect(page.notice).toBe('');
    other.release(TABLE[1]);
    await next;
    expect(page.skeletonShown('fr')).toBe(false);
    // The filters and the panel belong to the page, not to a country.
    expect([page.selectedTags, page.timeRange, page.showAddForm]).toEqual([['"a"'], '7d', true]);
  });

  it('an older load answered late never replaces what a newer load wrote', async () => {
    b = bridge.current = vaultBridge({ de: [topic('T1', 'Trade')], fr: [topic('T3', 'Alps')] });
    const page = new CountryPageState();
    const slow = later<unknown>();
    b.on('get_topic', ({ topicId }) =>
      topicId === 'T1' ? slow.answer : { ...topic('T3', ''), countries: MEMBERS.T3, note_count: 0 },
    );
    const first = page.load('de');
    await vi.waitFor(() => expect(b.names()).toContain('get_topic'));
    await page.load('fr');
    slow.release({ ...topic('T1', ''), countries: MEMBERS.T1, note_count: 0 });
    await first;

    expect(page.countryTopics.map((t) => t.id)).toEqual(['T3']);
    expect(page.relatedCountries.map((e) => e.topic.id)).toEqual(['T3']);
    expect(b.names().filter((n) => n === 'get_all_countries_metadata')).toHaveLength(1);
  });
});

describe('the topics again after a change made elsewhere', () => {
  it.each([
    ['the country on screen', 'de', true],
    ['another country', 'fr', false],
  ])('for %s: the topic step runs again only then', async (_, changed, again) => {
    const topics: Record<string, ReturnType<typeof topic>[]> = {};
    b = bridge.current = vaultBridge(topics);
    const page = new CountryPageState();
    await page.load('de');
    expect(page.countryTopics).toEqual([]);
    // A promotion linked Germany to T1 behind the page's back.
    topics.de = [topic('T1', 'Trade')];
    b.calls.length = 0;
    await page.topicsChanged(changed);

    expect(b.names()).toEqual(again ? ['get_topics_for_country', 'get_topic'] : []);
    expect(page.countryTopics.map((t) => t.id)).toEqual(again ? ['T1'] : []);
    expect(page.relatedCountries.map((e) => [e.topic.id, e.countries])).toEqual(again ? [['T1', ['fr', 'it', 'fr']]] : []);
  });

  it('a run of the step that answers after a newer one never replaces what the newer one wrote', async () => {
    const topics: Record<string, ReturnType<typeof topic>[]> = { de: [topic('T2', 'Only here')] };
    b = bridge.current = vaultBridge(topics);
    const page = new CountryPageState();
    await page.load('de');
    const slow = later<unknown>();
    b.on('get_topics_for_country', () => slow.answer);
    const older = page.topicsChanged('de');
    b.on('get_topics_for_country', () => [topic('T1', 'Trade')]);
    await page.topicsChanged('de');
    slow.release([topic('T2', 'Only here')]);
    await older;
    expect(page.countryTopics.map((t) => t.id)).toEqual(['T1']);
  });
});

describe('what the page shows of its notes', () => {
  function withNotes(notes: NoteWithSource[]) {
    vault.currentNotesWithSource = notes;
    vault.currentNotes = notes.map(({ id, title, content, date, tags, country_targets }) => ({ id, title, content, date, tags, country_targets }));
    return new CountryPageState();
  }

  it('a country note and a topic note of one id each keep their own source record', () => {
    const page = withNotes([note('X'), note('X', { source_type: 'topic', source_name: 'Trade' })]);
    expect(page.entries.map((e) => e.source.source_type)).toEqual(['country', 'topic']);
  });

  it('tag pills toggle in the order chosen and "Clear all" resets both filters', () => {
    // In the back end's order: newest first.
    const page = withNotes([
      note('C', { tags: ['c'], date: '2026-01-05' }),
      note('A', { tags: ['b'], date: '2026-01-03' }),
      note('B', { tags: ['a'], date: '2026-01-02' }),
    ]);
    expect(page.tags).toEqual(['a', 'b', 'c']);
    page.toggleTag('b');
    page.toggleTag('a');
    expect(page.selectedTags).toEqual(['b', 'a']);
    expect(page.visible.map((e) => e.note.id)).toEqual(['A', 'B']);
    expect(page.filtering).toBe(true);
    page.toggleTag('b');
    expect(page.selectedTags).toEqual(['a']);
    page.timeRange = '30d';
    page.clearFilters();
    expect([page.selectedTags, page.timeRange, page.filtering]).toEqual([[], 'all', false]);
    expect(page.visible.map((e) => e.note.id)).toEqual(['C', 'A', 'B']);
  });

  it('builds the list a batch at a time', () => {
    const page = withNotes(Array.from({ length: 2 * BATCH + 5 }, (_, i) => note(`N${i}`)));
    expect(page.built).toHaveLength(BATCH);
    page.buildMore();
    expect(page.built).toHaveLength(2 * BATCH);
    page.buildMore();
    expect(page.built).toHaveLength(2 * BATCH + 5);
  });

  // Closing a window without a warning leaves an earlier notice; a new note
  // replaces it either way.
  it.each([
    ['noteAdded', undefined, ''],
    ['noteAdded', 'saved, not shown', 'saved, not shown'],
    ['editClosed', undefined, 'earlier'],
    ['editClosed', 'saved, not shown', 'saved, not shown'],
    ['promoteClosed', undefined, 'earlier'],
    ['promoteClosed', 'saved, not shown', 'saved, not shown'],
  ] as const)('%s with %o leaves the notice %o and closes its window', (close, warning, notice) => {
    const page = new CountryPageState();
    page.notice = 'earlier';
    page.showAddForm = true;
    page.editingNote = { note: note('A'), source: note('A'), asRead: note('A') };
    page.promotingNote = note('B');
    page[close](warning);
    expect(page.notice).toBe(notice);
    const open = { noteAdded: page.showAddForm, editClosed: page.editingNote, promoteClosed: page.promotingNote };
    expect(open[close]).toBeFalsy();
  });
});
