import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, TopicNoteFields } from '$lib/api';
import type { PromoteTarget } from './promote';
import { bridge, fakeBridge } from '$test/fake-bridge';
import { plainRead, quoted } from '$test/note-files';

const { livePromoteApi, PromoteWindow } = await import('./promoteWindow.svelte');
const { forgetProgress } = await import('./promote');
const { updateNote } = await import('$lib/stores/vault.svelte');
const { vault } = await import('$lib/stores/vault.svelte');
const { errorText } = await import('$lib/shared/errors');
const api = await import('$lib/api');

// An answer that arrives when the test says so.
function later<T>() {
  let release!: (value: T) => void;
  const answer = new Promise<T>((r) => (release = r));
  return { answer, release };
}


// The note as the country page holds it: tags read from the file once.
const NOTE: Note = { id: 'N1', title: 'Berlin Wall', content: 'Before ![w](assets/wall.png)', date: '2026-01-01', tags: ['history'], country_targets: [] };

const GERMANY = { slug: 'de', name: 'Germany', iso2: 'DE', iso3: 'DEU', summary: '', region: '', subregion: '' };

// A vault of one country note behind the commands; the image of the note
// answers when the test releases it, as a slow copy would. `holdRead()`
// holds back the answer of the next read of the country's notes (read when
// it arrives, answered when released), as a read of a large folder does.
// Topic notes read back by the plain list's rule; a change that names the
// fields it expects is refused, as the back end refuses it, when the file
// holds others. `failDeleteOnce()` makes the next delete fail.
function vaultBridge(note: Note = NOTE) {
  let stored: Note | null = { ...note, tags: note.tags.map(quoted) };
  let deleteFails = false;
  const read = (n: Note): Note => ({ ...n, tags: plainRead(n.tags), country_targets: plainRead(n.country_targets) });
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
  const refuseUnless = (expected: unknown, held: { title: string; content: string; tags: string[]; country_targets?: string[] }, id: unknown, withCountries: boolean) => {
    if (expected === undefined) return;
    const fields = { title: held.title, content: held.content, tags: held.tags, ...(withCountries ? { countryTargets: held.country_targets } : {}) };
    if (!same(fields, expected)) throw `Note ${id} was changed on disk since it was read`;
  };
  const topicNotes: Note[] = [];
  const topics: { id: string; title: string; pinned: boolean; created_at: string; updated_at: string; countries: string[]; note_count: number }[] = [];
  const image = later<string>();
  let held: Promise<void> | null = null;
  const b = fakeBridge()
    .on('get_country_metadata', () => GERMANY)
    .on('get_country_notes', () => {
      const now = stored ? [stored] : [];
      const gate = held;
      held = null;
      return gate ? gate.then(() => now) : now;
    })
    .on('get_country_notes_with_topics', () => (stored ? [{ ...stored, source_type: 'country', source_name: 'Germany' }] : []))
    .on('get_all_countries_with_combined_counts', () => [])
    .on('get_all_topics', () => [])
    .on('create_topic', ({ title, countrySlugs }) => {
      const t = { id: `T${topics.length + 1}`, title: title as string, pinned: false, created_at: '', updated_at: '', countries: countrySlugs as string[], note_count: 0 };
      topics.push(t);
      return t;
    })
    .on('get_topic', ({ topicId }) => {
      const t = topics.find((x) => x.id === topicId);
      if (!t) throw `Topic ${topicId} not found`;
      return t;
    })
    .on('add_country_to_topic', ({ topicId, countrySlug }) => {
      topics.find((x) => x.id === topicId)!.countries.push(countrySlug as string);
      return null;
    })
    .on('get_note_image', () => image.answer)
    .on('get_topic_image', ({ imageFilename }) => {
      throw `Image not found: ${imageFilename}`;
    })
    .on('save_topic_image', ({ filename }) => `assets/${filename}`)
    .on('add_topic_note', ({ topicId, title, content, tags, countryTargets }) => {
      const n = { id: `TN${topicNotes.length + 1}`, title, content, date: '2026-02-01', tags, topic_id: topicId, country_targets: countryTargets } as Note;
      topicNotes.push(n);
      return n;
    })
    .on('update_topic_note', ({ topicId, noteId, title, content, tags, countryTargets, expected }) => {
      const i = topicNotes.findIndex((n) => n.topic_id === topicId && n.id === noteId);
      if (i < 0) throw `Note ${noteId} not found`;
      refuseUnless(expected, read(topicNotes[i]), noteId, true);
      topicNotes[i] = { ...topicNotes[i], title, content, tags, country_targets: countryTargets } as Note;
      return null;
    })
    .on('get_topic_notes', ({ topicId }) => topicNotes.filter((n) => n.topic_id === topicId).map(read))
    .on('update_note', ({ noteId, title, content, tags, expected }) => {
      if (!stored || stored.id !== noteId) throw `Note ${noteId} not found`;
      refuseUnless(expected, stored, noteId, false);
      stored = { ...stored, title: title as string, content: content as string, tags: (tags as string[]).map(quoted) };
      return null;
    })
    .on('delete_note', ({ noteId, expected }) => {
      if (deleteFails) {
        deleteFails = false;
        throw 'Failed to delete note: disk full';
      }
      if (!stored || stored.id !== noteId) throw `Note ${noteId} not found`;
      refuseUnless(expected, stored, noteId, false);
      stored = null;
      return null;
    });
  return {
    b,
    topics,
    topicNotes,
    stored: () => stored,
    releaseImage: () => image.release('WALL'),
    failDeleteOnce() {
      deleteFails = true;
    },
    // The copy as the topic page shows it (its lists read back).
    copies: () => topicNotes.map(read),
    holdRead() {
      const gate = later<void>();
      held = gate.answer;
      return () => gate.release();
    },
  };
}

const NEW_TOPIC = { mode: 'new' as const, title: 'Cold War', summary: '', color: null };
const count = (b: ReturnType<typeof fakeBridge>, cmd: string) => b.names().filter((n) => n === cmd).length;

// A window as the page opens it: it records its closes and what it restores.
function openWindow(note: Note = NOTE) {
  const closes: (string | undefined)[] = [];
  const restored: unknown[] = [];
  const win = new PromoteWindow(livePromoteApi, 'de', note, (t) => restored.push(t), (notice) => closes.push(notice));
  return { win, closes, restored };
}

async function until(check: () => boolean) {
  await vi.waitFor(() => expect(check()).toBe(true));
}

let v: ReturnType<typeof vaultBridge>;
beforeEach(() => {
  v = vaultBridge();
  bridge.current = v.b;
  forgetProgress('de', 'N1');
  vault.currentCountry = GERMANY;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

// Promotes the note; the window is closed while the image is being copied,
// and the note saved with the title given, "Edited meanwhile" and a new tag.
async function promoteEditedMeanwhile(target: PromoteTarget, title: string) {
  const first = openWindow();
  first.win.promote(target);
  await until(() => count(v.b, 'get_note_image') === 1);
  first.win.closed();
  await updateNote('de', 'N1', { title, content: 'Edited meanwhile', tags: ['history', 'new'] });
  v.releaseImage();
  await until(() => !first.win.promoting);
  return first;
}

describe('a note edited while its promotion runs', () => {
  it('saved before the chain reads it: nothing is copied, the note is kept, and the next window shows the failure', async () => {
    const first = await promoteEditedMeanwhile(NEW_TOPIC, 'Berlin Wall');

    expect(count(v.b, 'delete_note')).toBe(0);
    expect(v.stored()).toMatchObject({ title: 'Berlin Wall', content: 'Edited meanwhile', tags: ['"history"', '"new"'] });
    // The text the window was opened for is no longer the note's: it is not copied.
    expect(v.topicNotes).toEqual([]);
    expect(first.closes).toEqual([]);

    const edited = { ...NOTE, content: 'Edited meanwhile', tags: ['history', 'new'] };
    const again = openWindow(edited);
    expect(again.win.error).toBe('Failed to promote note');
    // The topic still holds: the retry goes on with it, for the new text.
    await until(() => !again.win.checking);
    expect(again.win.bound).toBe(true);
    expect(again.restored).toEqual([NEW_TOPIC]);
  });

  it('saved after the chain deleted it: the save is refused, never written as a new note', async () => {
    const first = openWindow();
    first.win.promote(NEW_TOPIC);
    v.releaseImage();
    await until(() => first.closes.length === 1);
    expect(count(v.b, 'delete_note')).toBe(1);
    expect(v.stored()).toBeNull();
    expect(v.topicNotes.map((n) => n.content)).toEqual(['Before ![w](assets/wall.png)']);

    await expect(updateNote('de', 'N1', { title: 'Berlin Wall', content: 'Too late', tags: [] })).rejects.toBe('Note N1 not found');
    expect(v.stored()).toBeNull();
  });
});

describe('one chain per note', () => {
  it('a window opened while the chain runs shows it running, starts nothing, and closes when it ends', async () => {
    const first = openWindow();
    first.win.promote(NEW_TOPIC);
    await until(() => count(v.b, 'get_note_image') === 1);
    first.win.closed();

    const again = openWindow();
    expect(again.win.promoting).toBe(true);
    expect(again.win.canStart).toBe(false);
    // It shows the choice the chain runs with.
    expect(again.restored).toEqual([NEW_TOPIC]);
    again.win.promote(NEW_TOPIC);
    again.win.promote({ mode: 'existing', topicId: 'T1' });

    v.releaseImage();
    await until(() => again.closes.length === 1);
    expect(again.closes).toEqual([undefined]);
    expect(first.closes).toEqual([]);
    expect([count(v.b, 'create_topic'), count(v.b, 'add_topic_note'), count(v.b, 'delete_note')]).toEqual([1, 1, 1]);
    expect(v.stored()).toBeNull();
  });

  it('a window opened while the chain runs shows its failure', async () => {
    const first = openWindow();
    first.win.promote(NEW_TOPIC);
    await until(() => count(v.b, 'get_note_image') === 1);
    first.win.closed();
    const again = openWindow();
    v.b.fail('add_topic_note', 'Failed to write the note: disk full');
    v.releaseImage();
    await until(() => !again.win.promoting);
    expect(again.win.error).toBe('Failed to promote note');
    expect(again.closes).toEqual([]);
    // The topic was made: a retry goes on with it.
    expect(again.win.bound).toBe(true);
    expect(v.stored()).not.toBeNull();
  });
});

describe('a retry after the note was edited while its promotion ran', () => {
  const OLD_TOPIC = { id: 'OLD', title: 'Cold War', pinned: false, created_at: '', updated_at: '', countries: ['fr'], note_count: 0 };
  it.each([
    ['new', NEW_TOPIC],
    ['existing', { mode: 'existing' as const, topicId: 'OLD' }],
  ])('mode %s: one topic and one copy, with the latest text, and the country note gone', async (_, target) => {
    if (target.mode === 'existing') v.topics.push({ ...OLD_TOPIC, countries: [...OLD_TOPIC.countries] });
    await promoteEditedMeanwhile(target, 'Berlin Wall 1989');
    expect(v.stored()).not.toBeNull();

    const edited = { ...NOTE, title: 'Berlin Wall 1989', content: 'Edited meanwhile', tags: ['history', 'new'] };
    const again = openWindow(edited);
    await until(() => !again.win.checking);
    again.win.promote(target);
    await until(() => again.closes.length === 1);

    expect(v.topics).toHaveLength(1);
    expect(v.topics[0].countries).toContain('de');
    expect(v.topicNotes.map((n) => [n.topic_id, n.title, n.content, n.tags])).toEqual([
      [v.topics[0].id, 'Berlin Wall 1989', 'Edited meanwhile', ['history', 'new']],
    ]);
    expect(count(v.b, 'add_topic_note')).toBe(1);
    expect(v.stored()).toBeNull();
  });
});

describe('a save of the note while the chain runs', () => {
  // A save as an editor sends it: the new fields, and the fields it was
  // shown as the listing gave them.
  const shown = { title: NOTE.title, content: NOTE.content, tags: NOTE.tags.map(quoted) };
  const save = (content: string) =>
    updateNote('de', 'N1', { title: NOTE.title, content, tags: NOTE.tags }, shown).then(
      () => ({ done: true }),
      (e) => ({ done: false, error: errorText(e, 'Failed to update note') }),
    );

  it('landing between the chain\'s read and its delete: the delete is refused, and the note keeps the saved text beside its copy', async () => {
    const win = openWindow();
    const release = v.holdRead();
    win.win.promote(NEW_TOPIC);
    v.releaseImage();
    await until(() => count(v.b, 'get_country_notes') === 1);
    // The chain's read is being answered with the note as it was; the editor saves now.
    expect(await save('Typed while the chain ran')).toEqual({ done: true });
    release();
    await until(() => !win.win.promoting);

    expect(v.b.names().filter((n) => ['get_country_notes', 'add_topic_note', 'update_note', 'delete_note'].includes(n))).toEqual([
      'get_country_notes',
      'update_note',
      'add_topic_note',
      'delete_note',
    ]);
    expect(v.b.calls.find((c) => c.cmd === 'delete_note')!.args.expected).toEqual(shown);
    expect(v.stored()).toMatchObject({ content: 'Typed while the chain ran' });
    expect(v.topicNotes.map((n) => n.content)).toEqual([NOTE.content]);
    expect(win.win.error).toBe('Failed to promote note');
    expect(win.closes).toEqual([]);
  });

  it('landing after the delete: the save is refused, and the promoted copy holds the text the card showed', async () => {
    const win = openWindow();
    win.win.promote(NEW_TOPIC);
    v.releaseImage();
    await until(() => win.closes.length === 1);
    expect(await save('Too late')).toEqual({ done: false, error: 'Failed to update note' });
    expect(v.stored()).toBeNull();
    expect(v.topicNotes.map((n) => n.content)).toEqual([NOTE.content]);
  });
});

describe('a retry decides from the copy as it is when the retry runs', () => {
  const EDITED = { ...NOTE, title: 'Berlin Wall 1989', content: 'Edited' };
  const WRITTEN = { title: NOTE.title, content: NOTE.content, tags: NOTE.tags, country_targets: ['de'] };
  const editNote = (note: Note) => updateNote('de', 'N1', { title: note.title, content: note.content, tags: note.tags });
  // The copy saved on its topic page.
  const editCopy = (fields: Partial<TopicNoteFields>) => {
    const copy = v.copies()[0];
    return api.updateTopicNote(copy.topic_id!, copy.id, {
      title: copy.title,
      content: copy.content,
      tags: copy.tags,
      countryTargets: copy.country_targets,
      ...fields,
    });
  };

  // The first attempt writes the copy, and its delete fails.
  async function stopBeforeDelete(note: Note = NOTE) {
    v.failDeleteOnce();
    const first = openWindow(note);
    first.win.promote(NEW_TOPIC);
    v.releaseImage();
    await until(() => !first.win.promoting);
    expect(first.win.error).toBe('Failed to promote note');
    first.win.closed();
    expect(v.topicNotes).toHaveLength(1);
  }
  async function openChecked(note: Note) {
    const w = openWindow(note);
    await until(() => !w.win.checking);
    expect(w.win.bound).toBe(true);
    return w;
  }
  async function retry(w: ReturnType<typeof openWindow>) {
    w.win.promote(NEW_TOPIC);
    await until(() => !w.win.promoting);
  }
  const fieldsOf = (n: Note) => ({ title: n.title, content: n.content, tags: n.tags, country_targets: n.country_targets });

  it.each([
    ['a country added to the copy', { countryTargets: ['de', 'fr'] }, { ...WRITTEN, country_targets: ['de', 'fr'] }],
    ['the copy\'s text rewritten', { content: 'Rewritten on the topic page' }, { ...WRITTEN, content: 'Rewritten on the topic page' }],
  ])('the note edited, then %s after the window opened: that copy stays as it is, the note goes in beside it', async (_, change, theirs) => {
    await stopBeforeDelete();
    await editNote(EDITED);
    const again = await openChecked(EDITED);
    await editCopy(change);
    await retry(again);

    expect(again.win.error).toBe('');
    expect(again.closes).toEqual([undefined]);
    expect(v.copies().map(fieldsOf)).toEqual([theirs, { title: EDITED.title, content: EDITED.content, tags: EDITED.tags, country_targets: ['de'] }]);
    expect(count(v.b, 'update_topic_note')).toBe(1); // the user's own
    expect(v.stored()).toBeNull();
  });

  it('the note edited twice, a window opened after each: the one copy is brought up to date', async () => {
    await stopBeforeDelete();
    await editNote(EDITED);
    const between = await openChecked(EDITED);
    between.win.closed();
    const twice = { ...EDITED, content: 'Edited again' };
    await editNote(twice);
    const again = await openChecked(twice);
    await retry(again);

    expect(again.closes).toEqual([undefined]);
    expect(v.copies().map(fieldsOf)).toEqual([{ ...WRITTEN, title: twice.title, content: 'Edited again' }]);
    expect(count(v.b, 'add_topic_note')).toBe(1);
    expect(v.stored()).toBeNull();
  });

  it('a tag ending in "]", which the copy reads back without: the copy still counts as the one written, and is brought up to date', async () => {
    const bracketed = { ...NOTE, tags: ['history', 'wall]'] };
    v = vaultBridge(bracketed);
    bridge.current = v.b;
    await stopBeforeDelete(bracketed);
    expect(v.copies()[0].tags).toEqual(['history', 'wall']);
    const edited = { ...bracketed, content: 'Edited' };
    await editNote(edited);
    const again = await openChecked(edited);
    await retry(again);

    expect(again.closes).toEqual([undefined]);
    expect(v.copies().map((n) => [n.content, n.tags])).toEqual([['Edited', ['history', 'wall']]]);
    expect(count(v.b, 'add_topic_note')).toBe(1);
    expect(v.stored()).toBeNull();
  });
});
