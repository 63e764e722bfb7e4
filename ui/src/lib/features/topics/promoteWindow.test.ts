import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '$lib/api';
import type { PromoteTarget } from './promote';
import { bridge, fakeBridge } from '$test/fake-bridge';

const { livePromoteApi, PromoteWindow } = await import('./promoteWindow.svelte');
const { forgetProgress } = await import('./promote');
const { updateNote } = await import('$lib/stores/vault.svelte');
const { vault } = await import('$lib/stores/vault.svelte');
const { countryNoteKey, writeOverShown } = await import('$lib/shared/noteWrites');
const { errorText } = await import('$lib/shared/errors');
const { withUnquotedTags } = await import('$lib/shared/tags');
const { getCountryNotes } = await import('$lib/api');

// An answer that arrives when the test says so.
function later<T>() {
  let release!: (value: T) => void;
  const answer = new Promise<T>((r) => (release = r));
  return { answer, release };
}

const quoted = (tag: string) => `"${tag.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

// The note as the country page holds it: tags read from the file once.
const NOTE: Note = { id: 'N1', title: 'Berlin Wall', content: 'Before ![w](assets/wall.png)', date: '2026-01-01', tags: ['history'], country_targets: [] };

const GERMANY = { slug: 'de', name: 'Germany', iso2: 'DE', iso3: 'DEU', summary: '', region: '', subregion: '' };

// A vault of one country note behind the commands; the image of the note
// answers when the test releases it, as a slow copy would. `holdRead()`
// holds back the answer of the next read of the country's notes (read when
// it arrives, answered when released), as a read of a large folder does.
function vaultBridge() {
  let stored: Note | null = { ...NOTE, tags: NOTE.tags.map(quoted) };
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
    .on('update_topic_note', ({ topicId, noteId, title, content, tags, countryTargets }) => {
      const i = topicNotes.findIndex((n) => n.topic_id === topicId && n.id === noteId);
      if (i < 0) throw `Note ${noteId} not found`;
      topicNotes[i] = { ...topicNotes[i], title, content, tags, country_targets: countryTargets } as Note;
      return null;
    })
    .on('get_topic_notes', ({ topicId }) => topicNotes.filter((n) => n.topic_id === topicId))
    .on('update_note', ({ noteId, title, content, tags }) => {
      if (!stored || stored.id !== noteId) throw `Note ${noteId} not found`;
      stored = { ...stored, title: title as string, content: content as string, tags: (tags as string[]).map(quoted) };
      return null;
    })
    .on('delete_note', ({ noteId }) => {
      if (!stored || stored.id !== noteId) throw `Note ${noteId} not found`;
      stored = null;
      return null;
    });
  return {
    b,
    topics,
    topicNotes,
    stored: () => stored,
    releaseImage: () => image.release('WALL'),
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
  it('saved before the chain reads it again: both are kept, and the next window shows the failure', async () => {
    const first = await promoteEditedMeanwhile(NEW_TOPIC, 'Berlin Wall');

    expect(count(v.b, 'delete_note')).toBe(0);
    expect(v.stored()).toMatchObject({ title: 'Berlin Wall', content: 'Edited meanwhile', tags: ['"history"', '"new"'] });
    // The topic keeps the copy of the text as it was when the chain started.
    expect(v.topicNotes.map((n) => [n.content, n.tags])).toEqual([['Before ![w](assets/wall.png)', ['history']]]);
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
    expect(count(v.b, 'update_topic_note')).toBe(1);
    expect(v.stored()).toBeNull();
  });
});

describe('a save of the note and the chain\'s check and delete never interleave', () => {
  // A save as the country page's editor sends it (the editor's own tests
  // show that it goes through this note's queue): over the text the editor
  // opened with, and only while the note still holds it.
  const listing = async () => (await getCountryNotes('de')).map(withUnquotedTags);
  const save = (opened: Note, typed: { title: string; content: string; tagsText: string }) =>
    writeOverShown(countryNoteKey('de', opened.id), opened.id, opened, listing, () =>
      updateNote('de', opened.id, { title: typed.title, content: typed.content, tags: [typed.tagsText] }),
    ).then(
      () => ({ done: true }),
      (e) => ({ done: false, error: errorText(e, 'Failed to update note') }),
    );
  const typed = { title: 'Berlin Wall', content: 'Typed while the chain ran', tagsText: 'history' };

  it('a save sent while the chain reads the note again waits for the delete, then finds nothing to save over', async () => {
    const win = openWindow();
    const release = v.holdRead();
    win.win.promote(NEW_TOPIC);
    v.releaseImage();
    await until(() => count(v.b, 'get_country_notes') === 1);
    // The chain's read is being answered; the editor saves now.
    const saved = save(NOTE, typed);
    release();
    const outcome = await saved;
    await until(() => win.closes.length === 1);

    expect(outcome).toEqual({ done: false, error: 'Failed to update note' });
    expect(count(v.b, 'update_note')).toBe(0);
    const order = v.b.names().filter((n) => n === 'get_country_notes' || n === 'delete_note' || n === 'update_note');
    expect(order).toEqual(['get_country_notes', 'delete_note', 'get_country_notes']);
    expect(v.stored()).toBeNull();
    // The promoted copy holds the text the card showed; the typed text is still in the editor.
    expect(v.topicNotes.map((n) => n.content)).toEqual([NOTE.content]);
  });

  it('a save whose read is being answered when the chain comes to its check lands first; the chain then keeps both', async () => {
    const win = openWindow();
    win.win.promote(NEW_TOPIC);
    await until(() => count(v.b, 'get_note_image') === 1);
    const release = v.holdRead();
    const saved = save(NOTE, typed);
    await until(() => count(v.b, 'get_country_notes') === 1);
    // The chain reaches its check while the save's read is held.
    v.releaseImage();
    await until(() => count(v.b, 'add_topic_note') === 1);
    release();
    expect(await saved).toEqual({ done: true });
    await until(() => !win.win.promoting);

    const order = v.b.names().filter((n) => n === 'get_country_notes' || n === 'delete_note' || n === 'update_note');
    expect(order).toEqual(['get_country_notes', 'update_note', 'get_country_notes']);
    expect(v.stored()).toMatchObject({ content: 'Typed while the chain ran' });
    expect(win.win.error).toBe('Failed to promote note');
  });
});
