import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge, fakeBridge } from '$test/fake-bridge';

const { vault, openVault, loadMapStats, loadCountry, reloadCountry, addNote, updateNote, deleteNote, activityLevel, isRecent } =
  await import('./vault.svelte');
const topics = await import('./topics.svelte');
const { SavedButNotRefreshed, errorText } = await import('$lib/shared/errors');

const country = (slug: string, n: number, last: string | null = null) => ({
  slug, name: slug.toUpperCase(), iso2: slug.toUpperCase(), iso3: '', summary: '', region: '', subregion: '',
  note_count: n, last_updated: last, tags: ['t'],
});
const note = (id: string, extra: Record<string, unknown> = {}) => ({
  id, title: id, content: '', date: '2026-01-01', tags: [], country_targets: [], source_type: 'country', source_name: 'Germany', ...extra,
});

let b: ReturnType<typeof fakeBridge>;
beforeEach(() => {
  b = fakeBridge();
  bridge.current = b;
  vault.mapStats = new Map();
  vault.vaultOpened = false;
  vault.currentCountry = null;
  vault.currentNotes = [];
  vault.currentNotesWithSource = [];
  topics.topicsState.topics = [];
  topics.topicsState.currentTopic = null;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('openVault', () => {
  it('opens, checks the counts once, marks the vault open, then loads the map and the topics', async () => {
    b.on('open_vault', () => 'Vault opened')
      .on('get_all_countries_with_combined_counts', () => [country('de', 2, '2026-01-02'), country('de', 3)])
      .on('get_all_topics', () => [{ id: 'T' }]);
    await openVault('/v');
    expect(b.calls).toEqual([
      { cmd: 'open_vault', args: { path: '/v' } },
      { cmd: 'get_all_countries_with_combined_counts', args: {} },
      { cmd: 'get_all_countries_with_combined_counts', args: {} },
      { cmd: 'get_all_topics', args: {} },
    ]);
    expect(vault.vaultOpened).toBe(true);
    expect(vault.isLoading).toBe(false);
    // A later row with the same slug replaces the earlier one.
    expect([...vault.mapStats.values()]).toEqual([{ slug: 'de', noteCount: 3, lastUpdated: null, tags: ['t'] }]);
    expect(topics.topicsState.topics).toEqual([{ id: 'T' }]);
    expect(console.log).toHaveBeenCalledWith('✅ Loaded COMBINED stats for 1 countries');
  });

  it('rethrows a failed open and leaves the vault closed', async () => {
    b.fail('open_vault', 'Not a valid Verdalis vault (vault.json not found)');
    await expect(openVault('/nope')).rejects.toBe('Not a valid Verdalis vault (vault.json not found)');
    expect(vault.vaultOpened).toBe(false);
    expect(vault.isLoading).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to open vault:', 'Not a valid Verdalis vault (vault.json not found)');
  });

  it('stays open when only the second read of the counts fails, and still rethrows', async () => {
    let n = 0;
    b.on('open_vault', () => 'ok').on('get_all_countries_with_combined_counts', () => {
      if (++n === 2) throw 'Failed to read manifest: boom';
      return [];
    });
    await expect(openVault('/v')).rejects.toBe('Failed to read manifest: boom');
    expect(vault.vaultOpened).toBe(true);
    expect(b.names()).not.toContain('get_all_topics');
  });
});

describe('loadMapStats', () => {
  it('keeps the old map when the load fails', async () => {
    vault.mapStats = new Map([['fr', { slug: 'fr', noteCount: 1, lastUpdated: null, tags: [] }]]);
    b.fail('get_all_countries_with_combined_counts', 'x');
    await expect(loadMapStats()).rejects.toBe('x');
    expect([...vault.mapStats.keys()]).toEqual(['fr']);
  });

  it('drops an older answer that arrives after a newer one', async () => {
    const answers: Array<(v: unknown) => void> = [];
    b.on('get_all_countries_with_combined_counts', () => new Promise((r) => answers.push(r)));
    const first = loadMapStats();
    const second = loadMapStats();
    answers[1]([country('de', 5)]);
    await second;
    answers[0]([country('fr', 1)]);
    await first;
    expect([...vault.mapStats.keys()]).toEqual(['de']);
  });
});

describe('loadCountry', () => {
  it('stores the country, the notes with their source and the notes cut to the Note keys', async () => {
    b.on('get_country_metadata', () => country('de', 0))
      .on('get_country_notes_with_topics', () => [note('A'), note('B', { topic_id: 'T', source_type: 'topic', topic_color: '#ff0000' })]);
    await loadCountry('de');
    expect(b.calls).toEqual([
      { cmd: 'get_country_metadata', args: { slug: 'de' } },
      { cmd: 'get_country_notes_with_topics', args: { slug: 'de' } },
    ]);
    expect(vault.currentNotesWithSource).toHaveLength(2);
    expect(Object.keys(vault.currentNotes[0])).toEqual(['id', 'title', 'content', 'date', 'tags', 'country_targets']);
    expect(Object.keys(vault.currentNotes[1])).toEqual(['id', 'title', 'content', 'date', 'tags', 'country_targets', 'topic_id']);
  });

  it('reads quoted tags once as written, in both note lists; plain tags stay', async () => {
    b.on('get_country_metadata', () => country('de', 0)).on('get_country_notes_with_topics', () => [
      note('A', { tags: ['"a"', '"C:\\\\x"', '"say \\"hi\\""'] }),
      note('B', { tags: ['a', "'90s"], topic_id: 'T', source_type: 'topic' }),
    ]);
    await loadCountry('de');
    expect(vault.currentNotesWithSource.map((n) => n.tags)).toEqual([['a', 'C:\\x', 'say "hi"'], ['a', "'90s"]]);
    expect(vault.currentNotes.map((n) => n.tags)).toEqual([['a', 'C:\\x', 'say "hi"'], ['a', "'90s"]]);
  });

  it('leaves a topic note\'s tags as received, so its "x" stays apart from a country tag x', async () => {
    b.on('get_country_metadata', () => country('de', 0)).on('get_country_notes_with_topics', () => [
      note('A', { tags: ['"x"'] }),
      note('B', { tags: ['"x"', '\'y\''], topic_id: 'T', source_type: 'topic' }),
    ]);
    await loadCountry('de');
    expect(vault.currentNotesWithSource.map((n) => n.tags)).toEqual([['x'], ['"x"', "'y'"]]);
    expect(vault.currentNotes.map((n) => n.tags)).toEqual([['x'], ['"x"', "'y'"]]);
  });

  it('resets all three stores when the notes fail after the metadata arrived', async () => {
    vault.currentNotes = [note('old')];
    b.on('get_country_metadata', () => country('de', 0)).fail('get_country_notes_with_topics', 'Failed to read note: x');
    await expect(loadCountry('de')).rejects.toBe('Failed to read note: x');
    expect(vault.currentCountry).toBeNull();
    expect(vault.currentNotes).toEqual([]);
    expect(vault.currentNotesWithSource).toEqual([]);
    expect(vault.isLoading).toBe(false);
  });

  it('lets the country opened last win over a slower earlier one', async () => {
    const meta: Array<(v: unknown) => void> = [];
    b.on('get_country_metadata', () => new Promise((r) => meta.push(r))).on('get_country_notes_with_topics', () => []);
    const de = loadCountry('de');
    const fr = loadCountry('fr');
    meta[1](country('fr', 0));
    await fr;
    meta[0](country('de', 0));
    await de;
    expect(vault.currentCountry?.slug).toBe('fr');
  });
});

describe('note mutations', () => {
  // The page shows Germany.
  beforeEach(async () => {
    b.on('get_country_metadata', ({ slug }) => country(slug as string, 0))
      .on('get_country_notes_with_topics', () => [])
      .on('get_all_countries_with_combined_counts', () => []);
    await loadCountry('de');
    b.calls.length = 0;
  });

  it.each([
    ['deleteNote', () => deleteNote('de', 'N'), 'delete_note'],
    ['reloadCountry', () => reloadCountry('de'), null],
  ])('%s of a country the page has left never puts that country in place of the one shown', async (_, run, cmd) => {
    if (cmd) b.on(cmd, () => null);
    const meta: Array<(v: unknown) => void> = [];
    b.on('get_country_metadata', () => new Promise((r) => meta.push(r)));
    // The user goes on to Austria; its country table row is still on its way.
    const at = loadCountry('at');
    await run();
    meta[0](country('at', 0));
    await at;
    expect(vault.currentCountry?.slug).toBe('at');
    expect(b.calls.filter((c) => c.args.slug === 'de')).toEqual([]);
    // The map is still brought up to date after a change.
    if (cmd) expect(b.names()).toContain('get_all_countries_with_combined_counts');
  });

  it.each([
    ['addNote', () => addNote('de', { title: 'T', content: 'C', tags: ['a'] }), 'add_note', { countrySlug: 'de', title: 'T', content: 'C', tags: ['a'] }],
    ['updateNote', () => updateNote('de', 'N', { title: 'T', content: 'C', tags: [] }), 'update_note', { countrySlug: 'de', noteId: 'N', title: 'T', content: 'C', tags: [] }],
    ['deleteNote', () => deleteNote('de', 'N'), 'delete_note', { countrySlug: 'de', noteId: 'N' }],
  ])('%s sends its arguments, then reloads the country and the map', async (_, run, cmd, args) => {
    b.on(cmd, () => (cmd === 'add_note' ? note('N') : null));
    await run();
    expect(b.calls).toEqual([
      { cmd, args },
      { cmd: 'get_country_metadata', args: { slug: 'de' } },
      { cmd: 'get_country_notes_with_topics', args: { slug: 'de' } },
      { cmd: 'get_all_countries_with_combined_counts', args: {} },
    ]);
  });

  it('rethrows a failed command with its own text and the page falls back to its fixed text', async () => {
    b.fail('add_note', 'Failed to write note: disk full');
    const e = await addNote('de', { title: 'T', content: '', tags: [] }).catch((x) => x);
    expect(e).toBe('Failed to write note: disk full');
    expect(errorText(e, 'Failed to add note')).toBe('Failed to add note');
    expect(console.error).toHaveBeenCalledWith('Failed to add note:', 'Failed to write note: disk full');
  });

  it('reports a saved change whose reload failed as saved, not as failed', async () => {
    b.on('add_note', () => note('N')).fail('get_all_countries_with_combined_counts', 'boom');
    const e = await addNote('de', { title: 'T', content: '', tags: [] }).catch((x) => x);
    expect(e).toBeInstanceOf(SavedButNotRefreshed);
    expect(errorText(e, 'Failed to add note')).toBe('Saved, but the view could not be refreshed.');
  });
});

describe('topic operations', () => {
  it('sends null for an empty summary and colour, then reloads the list', async () => {
    b.on('create_topic', () => ({ id: 'T' })).on('get_all_topics', () => []);
    await expect(topics.createTopic('EU', '', '', ['de', 'es'])).resolves.toEqual({ id: 'T' });
    expect(b.calls).toEqual([
      { cmd: 'create_topic', args: { title: 'EU', summary: null, color: null, countrySlugs: ['de', 'es'] } },
      { cmd: 'get_all_topics', args: {} },
    ]);
  });

  it.each([
    ['updateTopic', () => topics.updateTopic('T', 'X', 's', '#112233', true), 'update_topic', { topicId: 'T', title: 'X', summary: 's', color: '#112233', pinned: true }],
    ['deleteTopic', () => topics.deleteTopic('T'), 'delete_topic', { topicId: 'T' }],
    ['removeCountryFromTopic', () => topics.removeCountryFromTopic('T', 'es'), 'remove_country_from_topic', { topicId: 'T', countrySlug: 'es' }],
    ['updateTopicNote', () => topics.updateTopicNote('T', 'N', { title: 't', content: 'c', tags: ['a'], countryTargets: ['de'] }), 'update_topic_note', { topicId: 'T', noteId: 'N', title: 't', content: 'c', tags: ['a'], countryTargets: ['de'] }],
    ['deleteTopicNote', () => topics.deleteTopicNote('T', 'N'), 'delete_topic_note', { topicId: 'T', noteId: 'N' }],
  ])('%s sends its arguments and reloads the list', async (_, run, cmd, args) => {
    b.on(cmd, () => null).on('get_all_topics', () => []);
    await run();
    expect(b.calls).toEqual([{ cmd, args }, { cmd: 'get_all_topics', args: {} }]);
  });

  it('swallows failures of the display loads', async () => {
    topics.topicsState.topics = [{ id: 'old' } as never];
    topics.topicsState.currentTopic = { id: 'old' } as never;
    b.fail('get_all_topics', 'x').fail('get_topic', 'Topic T not found').fail('get_topics_for_country', 'x');
    await topics.loadTopics();
    await topics.loadTopic('T');
    expect(await topics.topicsForCountry('de')).toEqual([]);
    expect(topics.topicsState.topics).toEqual([]);
    expect(topics.topicsState.currentTopic).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Failed to load topic:', 'Topic T not found');
    expect(console.error).toHaveBeenCalledWith('Failed to get topics for country:', 'x');
  });

  it('rethrows a failed delete without reloading', async () => {
    b.fail('delete_topic', 'Topic T not found');
    await expect(topics.deleteTopic('T')).rejects.toBe('Topic T not found');
    expect(b.names()).toEqual(['delete_topic']);
    expect(console.error).toHaveBeenCalledWith('Failed to delete topic:', 'Topic T not found');
  });
});

describe('activityLevel and isRecent', () => {
  it.each([
    [0, 'none'], [1, 'low'], [5, 'low'], [6, 'medium'], [20, 'medium'], [21, 'high'], [50, 'high'], [51, 'very-high'],
  ])('%i notes are %s', (n, level) => expect(activityLevel(n)).toBe(level));

  const now = Date.parse('2026-03-10T15:00:00Z');
  it.each([
    ['2026-03-03T15:00:00Z', true], // exactly 7 days back
    ['2026-03-04', true], // midnight UTC, 6.6 days back
    ['2026-03-03', false], // midnight UTC, 7.6 days back
    ['2026-04-01', true], // future
    ['', false],
    [null, false],
    ['not a date', false],
  ])('isRecent(%s) is %s', (date, want) => expect(isRecent(date, now)).toBe(want));
});
