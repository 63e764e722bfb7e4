import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, NoteWithSource } from '$lib/api';
import { bridge, fakeBridge } from '$test/fake-bridge';

const {
  countryNotes,
  discardGuard,
  draftOf,
  emptyDraft,
  isComplete,
  isEdited,
  isSaveKey,
  removeNote,
  saveDraft,
  toSend,
  topicNotes,
} = await import('./editor');
const { vault } = await import('$lib/stores/vault.svelte');
const { countryNoteKey, inNoteQueue, topicNoteKey } = await import('$lib/shared/noteWrites');

const GERMANY = { slug: 'germany', name: 'Germany', iso2: 'DE', iso3: 'DEU', summary: '', region: 'Europe', subregion: '' };
const draft = (fields: Partial<ReturnType<typeof emptyDraft>> = {}) => ({ ...emptyDraft(), ...fields });
const note = (fields: Partial<NoteWithSource> = {}): NoteWithSource => ({
  id: 'N1', title: 'Elections', content: 'Body', date: '2026-01-02', tags: [], country_targets: [],
  source_type: 'country', source_name: 'Germany', ...fields,
});

const PLAIN: Note = { id: 'N3', title: 'T', content: 'C', date: '2026-02-01', tags: [], country_targets: ['de'] };
const quoted = (tag: string) => `"${tag.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

let b: ReturnType<typeof fakeBridge>;
// The notes as the listings give them back before a change: the country's
// own (their tags in the quoted form of their files) and topic T1's.
let countryFiles: Note[];
let topicFiles: Note[];
// Every command a save or delete can lead to, answering as a vault that
// holds the notes the tests open.
function answerAll() {
  for (const cmd of ['add_note', 'update_note', 'delete_note', 'add_topic_note', 'update_topic_note', 'delete_topic_note'])
    b.on(cmd, () => null);
  countryFiles = [note()];
  topicFiles = [note(), note({ id: 'N2' }), PLAIN];
  b.on('get_country_notes_with_topics', () => [
    ...countryFiles.map((n) => ({ ...n, tags: n.tags.map(quoted), source_type: 'country', source_name: 'Germany' })),
    // A topic note of the same id is another note.
    { ...note(), source_type: 'topic', source_name: 'T1' },
  ])
    .on('get_topic_notes', () => topicFiles)
    .on('get_country_metadata', () => GERMANY)
    .on('get_all_countries_with_combined_counts', () => [])
    .on('get_all_topics', () => []);
}

beforeEach(() => {
  b = bridge.current = fakeBridge();
  answerAll();
  vault.currentCountry = GERMANY;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

// The first command that changes the vault.
const firstWrite = () => b.calls.find((c) => !c.cmd.startsWith('get_'));

describe('what a save sends', () => {
  const typed = draft({ title: '  Talks ', content: '\n Resumed.  ', tagsText: ' a, ,b ,', targets: ['italy', 'germany'] });
  const text = { title: 'Talks', content: 'Resumed.', tags: ['a', 'b'] };

  it.each([
    ['the country add form', countryNotes, undefined, { cmd: 'add_note', args: { countrySlug: 'germany', ...text } }],
    ['the country edit window', countryNotes, note(), { cmd: 'update_note', args: { countrySlug: 'germany', noteId: 'N1', ...text } }],
    [
      'the topic add form',
      topicNotes('T1'),
      undefined,
      { cmd: 'add_topic_note', args: { topicId: 'T1', ...text, countryTargets: ['italy', 'germany'] } },
    ],
    [
      'the topic edit window',
      topicNotes('T1'),
      note(),
      { cmd: 'update_topic_note', args: { topicId: 'T1', noteId: 'N1', ...text, countryTargets: ['italy', 'germany'] } },
    ],
  ])('%s: trimmed title and text, split tags, targets only for a topic note', async (_, place, opened, first) => {
    expect(await saveDraft(place, opened, typed)).toEqual({ done: true });
    expect(firstWrite()).toEqual(first);
  });

  it('then reloads the country and the map, or the topics', async () => {
    await saveDraft(countryNotes, undefined, typed);
    expect(b.names()).toEqual(['add_note', 'get_country_metadata', 'get_country_notes_with_topics', 'get_all_countries_with_combined_counts']);
    b.calls.length = 0;
    await saveDraft(topicNotes('T1'), note(), typed);
    expect(b.names()).toEqual(['get_topic_notes', 'update_topic_note', 'get_all_topics']);
  });

  it.each([
    [' a, ,b ,', ['a', 'b']],
    ['', []],
    [' , ,', []],
    ['x, y, x', ['x', 'y', 'x']],
    ['history,  cold war ', ['history', 'cold war']],
  ])('the tags text %j is sent as %j', (tagsText, tags) => {
    expect(toSend(draft({ tagsText })).tags).toEqual(tags);
  });

  it('sends a copy of the targets, not the list the toggles change', () => {
    const d = draft({ targets: ['de'] });
    const sent = toSend(d);
    d.targets.push('fr');
    expect(sent.countryTargets).toEqual(['de']);
  });
});

describe('when the editor may save', () => {
  it.each([
    ['title and text', { title: 'T', content: 'C' }, false, true],
    ['a blank title', { title: '  ', content: 'C' }, false, false],
    ['a blank text', { title: 'T', content: '\n\t ' }, false, false],
    ['no country chosen where one is needed', { title: 'T', content: 'C' }, true, false],
    ['a country chosen', { title: 'T', content: 'C', targets: ['de'] }, true, true],
    ['a country but a blank title', { title: '', content: 'C', targets: ['de'] }, true, false],
  ])('%s', (_, fields, needsTargets, complete) => {
    expect(isComplete(draft(fields), needsTargets)).toBe(complete);
  });

  it('the country page needs a loaded country; the topic page always has its topic', () => {
    expect(countryNotes.ready()).toBe(true);
    vault.currentCountry = null;
    expect(countryNotes.ready()).toBe(false);
    expect(topicNotes('T1').ready()).toBe(true);
  });

  it.each([
    [{ key: 'Enter', ctrlKey: true, metaKey: false }, true],
    [{ key: 'Enter', ctrlKey: false, metaKey: true }, true],
    [{ key: 'Enter', ctrlKey: false, metaKey: false }, false],
    [{ key: 's', ctrlKey: true, metaKey: false }, false],
  ])('the key %j saves: %s', (event, saves) => {
    expect(isSaveKey(event)).toBe(saves);
  });
});

describe('how a failure reads', () => {
  it.each([
    ['country add', countryNotes, undefined, 'add_note', 'Failed to add note', 'Error adding note:'],
    ['country update', countryNotes, note(), 'update_note', 'Failed to update note', 'Error updating note:'],
    ['topic add', topicNotes('T1'), undefined, 'add_topic_note', 'Failed to add note', null],
    ['topic update', topicNotes('T1'), note(), 'update_topic_note', 'Failed to update note', null],
  ])('%s: a failed command shows the fallback; only the country page logs it', async (_, place, opened, cmd, fallback, log) => {
    b.fail(cmd, 'Failed to write note: disk full');
    expect(await saveDraft(place, opened, draft({ title: 'T', content: 'C' }))).toEqual({ done: false, error: fallback });
    if (log) expect(console.error).toHaveBeenCalledWith(log, 'Failed to write note: disk full');
    else expect(console.error).not.toHaveBeenCalledWith(expect.stringMatching(/^Error /), expect.anything());
  });

  it('a script error shows its own message', async () => {
    b.on('add_topic_note', () => {
      throw new Error('bad reply');
    });
    expect(await saveDraft(topicNotes('T1'), undefined, draft())).toEqual({ done: false, error: 'bad reply' });
  });

  it('a note saved whose reload failed counts as done, with the warning', async () => {
    b.fail('get_country_metadata', 'No vault opened');
    expect(await saveDraft(countryNotes, undefined, draft({ title: 'T', content: 'C' }))).toEqual({
      done: true,
      warning: 'Saved, but the view could not be refreshed.',
    });
    expect(b.names().filter((n) => n === 'add_note')).toHaveLength(1);
  });
});

describe('deleting', () => {
  it('a topic note on the country page: through its topic, then the country again', async () => {
    const shown = note({ id: 'N2', source_type: 'topic', topic_id: 'T1', source_name: 'Cold War' });
    expect(await removeNote(countryNotes, shown)).toEqual({ done: true });
    expect(firstWrite()).toEqual({ cmd: 'delete_topic_note', args: { topicId: 'T1', noteId: 'N2' } });
    expect(b.names()).toEqual(['get_topic_notes', 'delete_topic_note', 'get_all_topics', 'get_country_metadata', 'get_country_notes_with_topics']);
  });

  it('a topic note whose country reload fails is deleted, with the warning', async () => {
    b.fail('get_country_notes_with_topics', 'gone');
    const shown = note({ source_type: 'topic', topic_id: 'T1' });
    expect(await removeNote(countryNotes, shown)).toEqual({ done: true, warning: 'Saved, but the view could not be refreshed.' });
  });

  it('a country note, or a topic note without its topic, is deleted from the country', async () => {
    for (const shown of [note(), note({ source_type: 'topic' })]) {
      b.calls.length = 0;
      await removeNote(countryNotes, shown);
      expect(firstWrite()).toEqual({ cmd: 'delete_note', args: { countrySlug: 'germany', noteId: 'N1' } });
    }
  });

  it('without a loaded country nothing is deleted', async () => {
    vault.currentCountry = null;
    expect(await removeNote(countryNotes, note())).toEqual({ done: true });
    expect(b.calls).toEqual([]);
  });

  it('a note of the topic page, and its failure', async () => {
    expect(await removeNote(topicNotes('T1'), PLAIN)).toEqual({ done: true });
    expect(b.names()).toEqual(['get_topic_notes', 'delete_topic_note', 'get_all_topics']);
    b.fail('delete_topic_note', 'Note N3 not found');
    expect(await removeNote(topicNotes('T1'), PLAIN)).toEqual({ done: false, error: 'Failed to delete note' });
  });
});

describe('a change goes only over the text that was shown', () => {
  // The note as the editor opened with it, or as its card showed it.
  const OPENED = note({ title: 'Elections', content: 'Body', tags: ['eu', 'say "hi"'] });
  const typed = draft({ title: 'Typed', content: 'Typed text', tagsText: 'x' });
  type Run = (reload: () => Promise<void>) => Promise<unknown>;
  const actions: [string, Run, string, string, 'country' | 'topic', 'country' | 'topic'][] = [
    ['update', () => saveDraft(countryNotes, OPENED, typed), 'update_note', 'Failed to update note', 'country', 'country'],
    ['delete', () => removeNote(countryNotes, OPENED), 'delete_note', 'Failed to delete note', 'country', 'country'],
    ['topic update', (reload) => saveDraft(topicNotes('T1', reload), OPENED, typed), 'update_topic_note', 'Failed to update note', 'topic', 'topic'],
    ['topic delete', (reload) => removeNote(topicNotes('T1', reload), OPENED), 'delete_topic_note', 'Failed to delete note', 'topic', 'topic'],
    [
      'topic delete from the country page',
      () => removeNote(countryNotes, { ...OPENED, source_type: 'topic', topic_id: 'T1' }),
      'delete_topic_note',
      'Failed to delete note',
      'topic',
      'country',
    ],
  ];
  // What the listing holds when the change is sent.
  const states: [string, (n: Note) => Note[], boolean][] = [
    ['unchanged', (n) => [n], true],
    ['its title changed', (n) => [{ ...n, title: 'Elections 2026' }], false],
    ['its text changed', (n) => [{ ...n, content: 'Three paragraphs written on the laptop' }], false],
    ['its tags changed', (n) => [{ ...n, tags: ['eu', 'say hi'] }], false],
    ['a second file holds its id', (n) => [n, { ...n, title: 'Conflict copy' }], false],
    ['a second file with the same text holds its id', (n) => [n, n], false],
    ['it is gone', () => [], false],
  ];
  const cases = actions.flatMap((a) => states.map((st) => [`${a[0]}, ${st[0]}`, ...a, st[1], st[2]] as const));

  it.each(cases)('%s', async (_, __, run, write, fallback, listing, page, state, writes) => {
    const files = state(OPENED);
    if (listing === 'country') countryFiles = files;
    else topicFiles = files;
    const reload = vi.fn(async () => {});

    const outcome = await run(reload);

    const listingCmd = listing === 'country' ? 'get_country_notes_with_topics' : 'get_topic_notes';
    expect(b.names()[0]).toBe(listingCmd);
    if (writes) {
      expect(outcome).toEqual({ done: true });
      expect(firstWrite()?.cmd).toBe(write);
      return;
    }
    // Nothing is written; the form shows its fallback and keeps what was
    // typed (it is left open), and the list behind it is read again.
    expect(outcome).toEqual({ done: false, error: fallback });
    expect(firstWrite()).toBeUndefined();
    if (page === 'country') expect(b.names().filter((n) => n === 'get_country_notes_with_topics').length).toBe(listing === 'country' ? 2 : 1);
    else expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("one note's changes, one at a time", () => {
  it.each([
    ['a save', () => saveDraft(countryNotes, note(), draft({ title: 'T', content: 'C' })), 'country'],
    ['a delete', () => removeNote(countryNotes, note()), 'country'],
    ['a topic save', () => saveDraft(topicNotes('T1'), note(), draft({ title: 'T', content: 'C' })), 'topic'],
    ['a topic delete', () => removeNote(topicNotes('T1'), note()), 'topic'],
  ])('%s waits for what runs in the note\'s queue before it reads the note again', async (_, run, where) => {
    let release!: () => void;
    const before = inNoteQueue(where === 'country' ? countryNoteKey('germany', 'N1') : topicNoteKey('T1', 'N1'), () => new Promise<void>((r) => (release = r)));
    const change = run();
    await new Promise((r) => setTimeout(r, 0));
    expect(b.calls).toEqual([]);
    release();
    await before;
    expect((await change) as unknown).toEqual({ done: true });
    expect(b.calls.length).toBeGreaterThan(1);
  });
});

describe('the edit window starts from the note', () => {
  it('the country page shows the tags as they were read; the topic page unquotes stored ones', () => {
    const stored = note({ tags: ['"eu"', 'C:\\x', '"say \\"hi\\""'] });
    expect(draftOf(countryNotes, stored).tagsText).toBe('"eu", C:\\x, "say \\"hi\\""');
    expect(draftOf(topicNotes('T1'), stored).tagsText).toBe('eu, C:\\x, say "hi"');
  });

  it('copies the targets, and a note without any starts with none', () => {
    const shown = note({ country_targets: ['de', 'gone'] });
    const d = draftOf(topicNotes('T1'), shown);
    d.targets.push('fr');
    expect(shown.country_targets).toEqual(['de', 'gone']);
    const bare = { id: 'N4', title: 'T', content: 'C', date: '', tags: [] } as unknown as Note;
    expect(draftOf(topicNotes('T1'), bare).targets).toEqual([]);
  });

  it.each([
    ['nothing changed', {}, false],
    ['the title', { title: 'Elections!' }, true],
    ['the text', { content: 'Body ' }, true],
    ['the tags', { tagsText: 'a' }, true],
    ['the order of the targets', { targets: ['fr', 'de'] }, true],
  ])('edited after changing %s: %s', (_, change, edited) => {
    const start = { ...draftOf(countryNotes, note({ country_targets: ['de', 'fr'] })) };
    expect(isEdited(start, { ...start, ...change })).toBe(edited);
  });
});

describe('closing with unsaved edits', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('closes at once when nothing was edited', () => {
    const ask = vi.fn(() => true);
    expect(discardGuard(() => false, vi.fn(), ask)()).toBe(true);
    vi.runAllTimers();
    expect(ask).not.toHaveBeenCalled();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('asks once, after the key was handled, and closes on %s', (answer, closes) => {
    const ask = vi.fn(() => answer);
    const discard = vi.fn();
    const mayClose = discardGuard(() => true, discard, ask);
    expect(mayClose()).toBe(false);
    expect(mayClose()).toBe(false);
    expect(ask).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(ask).toHaveBeenCalledTimes(1);
    expect(ask).toHaveBeenCalledWith('Discard your unsaved changes?');
    expect(discard).toHaveBeenCalledTimes(closes);
    // Answered: the next attempt asks again.
    mayClose();
    vi.runAllTimers();
    expect(ask).toHaveBeenCalledTimes(2);
  });
});
