import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, NoteWithSource } from '$lib/api';
import { bridge, fakeBridge } from '$test/fake-bridge';

const {
  KEPT_BESIDE,
  NOT_DELETED,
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
const { loadCountry, vault } = await import('$lib/stores/vault.svelte');
const { CountryPageState } = await import('./countryPage.svelte');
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
// Every command a save or delete can lead to, answering as a vault that
// holds the notes the tests open: the country's own (their tags in the
// quoted form of their files) and topic T1's.
function answerAll() {
  for (const cmd of ['add_note', 'update_note', 'delete_note', 'add_topic_note', 'update_topic_note', 'delete_topic_note'])
    b.on(cmd, () => null);
  b.on('get_country_notes_with_topics', () => [
    { ...note(), tags: ['eu', 'say "hi"'].map(quoted) },
    // A topic note of the same id is another note.
    { ...note(), source_type: 'topic', source_name: 'T1', topic_id: 'T1' },
  ])
    .on('get_topic_notes', () => [note(), note({ id: 'N2' }), PLAIN])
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
    [
      'the country edit window',
      countryNotes,
      note({ tags: ['"eu"'] }),
      { cmd: 'update_note', args: { countrySlug: 'germany', noteId: 'N1', ...text, expected: { title: 'Elections', content: 'Body', tags: ['"eu"'] } } },
    ],
    [
      'the topic add form',
      topicNotes('T1'),
      undefined,
      { cmd: 'add_topic_note', args: { topicId: 'T1', ...text, countryTargets: ['italy', 'germany'] } },
    ],
    [
      'the topic edit window',
      topicNotes('T1'),
      note({ tags: ['"eu"'], country_targets: ['germany', 'gone'] }),
      {
        cmd: 'update_topic_note',
        args: {
          topicId: 'T1',
          noteId: 'N1',
          ...text,
          countryTargets: ['italy', 'germany'],
          expected: { title: 'Elections', content: 'Body', tags: ['"eu"'], countryTargets: ['germany', 'gone'] },
        },
      },
    ],
  ])('%s: trimmed title and text, split tags, targets only for a topic note; a change names the note as read', async (_, place, opened, first) => {
    expect(await saveDraft(place, opened, typed)).toEqual({ done: true });
    expect(firstWrite()).toEqual(first);
  });

  it('then reloads the country and the map, or the topics', async () => {
    await saveDraft(countryNotes, undefined, typed);
    expect(b.names()).toEqual(['add_note', 'get_country_metadata', 'get_country_notes_with_topics', 'get_all_countries_with_combined_counts']);
    b.calls.length = 0;
    await saveDraft(topicNotes('T1'), note(), typed);
    expect(b.names()).toEqual(['update_topic_note', 'get_all_topics']);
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
      notice: 'Saved, but the view could not be refreshed.',
    });
    expect(b.names().filter((n) => n === 'add_note')).toHaveLength(1);
  });
});

describe('deleting', () => {
  it('a topic note on the country page: through its topic, then the country again', async () => {
    const shown = note({ id: 'N2', source_type: 'topic', topic_id: 'T1', source_name: 'Cold War' });
    expect(await removeNote(countryNotes, shown)).toEqual({ done: true });
    expect(firstWrite()).toEqual({
      cmd: 'delete_topic_note',
      args: { topicId: 'T1', noteId: 'N2', expected: { title: 'Elections', content: 'Body', tags: [], countryTargets: [] } },
    });
    expect(b.names()).toEqual(['delete_topic_note', 'get_all_topics', 'get_country_metadata', 'get_country_notes_with_topics']);
  });

  it('a topic note whose country reload fails is deleted, with the warning', async () => {
    b.fail('get_country_notes_with_topics', 'gone');
    const shown = note({ source_type: 'topic', topic_id: 'T1' });
    expect(await removeNote(countryNotes, shown)).toEqual({ done: true, notice: 'Saved, but the view could not be refreshed.' });
  });

  it('a country note, or a topic note without its topic, is deleted from the country', async () => {
    for (const shown of [note(), note({ source_type: 'topic' })]) {
      b.calls.length = 0;
      await removeNote(countryNotes, shown);
      expect(firstWrite()).toEqual({
        cmd: 'delete_note',
        args: { countrySlug: 'germany', noteId: 'N1', expected: { title: 'Elections', content: 'Body', tags: [] } },
      });
    }
  });

  it('without a loaded country nothing is deleted', async () => {
    vault.currentCountry = null;
    expect(await removeNote(countryNotes, note())).toEqual({ done: true });
    expect(b.calls).toEqual([]);
  });

  it('a note of the topic page, and its failure', async () => {
    expect(await removeNote(topicNotes('T1'), PLAIN)).toEqual({ done: true });
    expect(b.names()).toEqual(['delete_topic_note', 'get_all_topics']);
    b.fail('delete_topic_note', 'Note N3 not found');
    expect(await removeNote(topicNotes('T1'), PLAIN)).toEqual({ done: false, error: 'Failed to delete note' });
  });
});

describe('a change goes only over the note as the page was shown it', () => {
  // The notes as their listings gave them: a country note's tags still
  // quoted, a topic note with its countries.
  const COUNTRY = note({ title: 'Elections', content: 'Body', tags: ['"eu"', '"say \\"hi\\""'] });
  const TOPIC = note({ id: 'N2', tags: ['eu', '"promoted"'], country_targets: ['de', 'fr'], source_type: 'topic', topic_id: 'T1' });
  const typed = draft({ title: ' Typed ', content: 'Typed text', tagsText: 'x, y', targets: ['it'] });
  const TYPED = { title: 'Typed', content: 'Typed text', tags: ['x', 'y'] };
  const countryExpected = { title: 'Elections', content: 'Body', tags: ['"eu"', '"say \\"hi\\""'] };
  const topicExpected = { title: 'Elections', content: 'Body', tags: ['eu', '"promoted"'], countryTargets: ['de', 'fr'] };

  type Run = (reload: () => Promise<void>) => Promise<unknown>;
  // Each change from an editor: how it runs, the command it sends with the
  // note as shown, the command that keeps a refused save as a new note, and
  // the listing read again after it.
  const saves: [string, Run, string, object, string, object, string][] = [
    [
      'a country save',
      () => saveDraft(countryNotes, COUNTRY, typed),
      'update_note',
      { countrySlug: 'germany', noteId: 'N1', ...TYPED, expected: countryExpected },
      'add_note',
      { countrySlug: 'germany', ...TYPED },
      'get_country_notes_with_topics',
    ],
    [
      'a topic save',
      (reload) => saveDraft(topicNotes('T1', reload), TOPIC, typed),
      'update_topic_note',
      { topicId: 'T1', noteId: 'N2', ...TYPED, countryTargets: ['it'], expected: topicExpected },
      'add_topic_note',
      { topicId: 'T1', ...TYPED, countryTargets: ['it'] },
      // The topic page reads its list again as the editor closes.
      '',
    ],
  ];
  const deletes: [string, Run, string, object, string][] = [
    ['a country delete', () => removeNote(countryNotes, COUNTRY), 'delete_note', { countrySlug: 'germany', noteId: 'N1', expected: countryExpected }, 'country'],
    ['a topic delete', (reload) => removeNote(topicNotes('T1', reload), TOPIC), 'delete_topic_note', { topicId: 'T1', noteId: 'N2', expected: topicExpected }, 'topic'],
    [
      'a topic delete from the country page',
      () => removeNote(countryNotes, TOPIC),
      'delete_topic_note',
      { topicId: 'T1', noteId: 'N2', expected: topicExpected },
      'country',
    ],
  ];
  const changed = (id: string) => `Note ${id} was changed on disk since it was read`;
  const writes = () => b.calls.filter((c) => !c.cmd.startsWith('get_'));

  it.each([...saves, ...deletes].map(([name, run, cmd, args]) => [name, run, cmd, args] as const))(
    '%s sends the note as shown, without reading the listing first',
    async (_, run, cmd, args) => {
      expect(await run(async () => {})).toEqual({ done: true });
      expect(b.calls[0]).toEqual({ cmd, args });
      expect(writes()).toHaveLength(1);
    },
  );

  // Refused because the file changed, or is gone: the typed text goes in as
  // a new note beside it, and the list is read again to show both.
  const refusals = saves.flatMap((s) => [
    [`${s[0]} refused as changed on disk`, ...s, changed(s[0].includes('topic') ? 'N2' : 'N1')] as const,
    [`${s[0]} refused as gone`, ...s, `Note ${s[0].includes('topic') ? 'N2' : 'N1'} not found`] as const,
  ]);
  it.each(refusals)('%s keeps both and says so', async (_, __, run, cmd, args, keepCmd, keepArgs, listing, refusal) => {
    b.fail(cmd, refusal);
    const reload = vi.fn(async () => {});
    expect(await run(reload)).toEqual({ done: true, notice: KEPT_BESIDE });
    expect(writes()).toEqual([
      { cmd, args },
      { cmd: keepCmd, args: keepArgs },
    ]);
    const kept = b.names().indexOf(keepCmd);
    if (listing) expect(b.names().slice(kept)).toContain(listing);
    expect(console.error).not.toHaveBeenCalledWith('Error updating note:', expect.anything());
  });

  it.each(saves)('%s refused, then failing to keep the text, leaves the editor as typed with the fallback', async (_, run, cmd, __, keepCmd) => {
    b.fail(cmd, changed(cmd === 'update_note' ? 'N1' : 'N2')).fail(keepCmd, 'Failed to write note: disk full');
    expect(await run(async () => {})).toEqual({ done: false, error: 'Failed to update note' });
  });

  it('a kept note whose list could not be read again still says where the text went', async () => {
    b.fail('update_note', changed('N1')).fail('get_country_notes_with_topics', 'gone');
    expect(await saveDraft(countryNotes, COUNTRY, typed)).toEqual({ done: true, notice: KEPT_BESIDE });
  });

  it.each(saves)('%s failing otherwise keeps nothing aside and shows the fallback', async (_, run, cmd) => {
    b.fail(cmd, 'Failed to write note: disk full');
    expect(await run(async () => {})).toEqual({ done: false, error: 'Failed to update note' });
    expect(writes().map((c) => c.cmd)).toEqual([cmd]);
  });

  it.each(deletes)('%s refused as changed deletes nothing, reads the list again and says so', async (_, run, cmd, args, page) => {
    b.fail(cmd, changed((args as { noteId: string }).noteId));
    const reload = vi.fn(async () => {});
    expect(await run(reload)).toEqual({ done: false, error: NOT_DELETED });
    expect(writes()).toEqual([{ cmd, args }]);
    if (page === 'country') expect(b.names()).toContain('get_country_notes_with_topics');
    else expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each(deletes.flatMap(([name, run, cmd, args]) => [`Note ${(args as { noteId: string }).noteId} not found`, 'Failed to delete note file: busy'].map((failure) => [name, failure, run, cmd] as const)))(
    '%s failing with %j shows the fallback',
    async (_, failure, run, cmd) => {
      b.fail(cmd, failure);
      const reload = vi.fn(async () => {});
      expect(await run(reload)).toEqual({ done: false, error: 'Failed to delete note' });
      expect(reload).not.toHaveBeenCalled();
    },
  );

  it('the country page keeps each note as the listing gave it, and the editor sends that', async () => {
    await loadCountry('germany');
    const page = new CountryPageState();
    const [own] = page.entries;
    // Shown and edited as typed; checked against the file's form.
    expect(own.note.tags).toEqual(['eu', 'say "hi"']);
    expect(draftOf(countryNotes, own.source).tagsText).toBe('eu, say "hi"');
    b.calls.length = 0;
    await saveDraft(countryNotes, own.asRead, draftOf(countryNotes, own.source));
    expect(firstWrite()?.args.expected).toEqual({ title: 'Elections', content: 'Body', tags: ['"eu"', '"say \\"hi\\""'] });
    // The topic note beside it is checked against its own listing entry.
    expect(page.entries[1].asRead).toMatchObject({ source_type: 'topic', topic_id: 'T1', tags: [] });
  });
});

describe("one note's changes, one at a time", () => {
  it.each([
    ['a save', () => saveDraft(countryNotes, note(), draft({ title: 'T', content: 'C' })), 'country'],
    ['a delete', () => removeNote(countryNotes, note()), 'country'],
    ['a topic save', () => saveDraft(topicNotes('T1'), note(), draft({ title: 'T', content: 'C' })), 'topic'],
    ['a topic delete', () => removeNote(topicNotes('T1'), note()), 'topic'],
  ])('%s waits for what runs in the note\'s queue before it is sent', async (_, run, where) => {
    let release!: () => void;
    const before = inNoteQueue(where === 'country' ? countryNoteKey('germany', 'N1') : topicNoteKey('T1', 'N1'), () => new Promise<void>((r) => (release = r)));
    const change = run();
    await new Promise((r) => setTimeout(r, 0));
    expect(b.calls).toEqual([]);
    release();
    await before;
    expect((await change) as unknown).toEqual({ done: true });
    expect(b.calls.length).toBeGreaterThan(0);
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
