import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '$lib/api';
import { bridge, fakeBridge } from '$test/fake-bridge';

const { livePromoteApi, PromoteWindow } = await import('./promoteWindow.svelte');
const { updateNote } = await import('$lib/stores/vault.svelte');

// An answer that arrives when the test says so.
function later<T>() {
  let release!: (value: T) => void;
  const answer = new Promise<T>((r) => (release = r));
  return { answer, release };
}

const quoted = (tag: string) => `"${tag.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

// The note as the country page holds it: tags read from the file once.
const NOTE: Note = { id: 'N1', title: 'Berlin Wall', content: 'Before ![w](assets/wall.png)', date: '2026-01-01', tags: ['history'], country_targets: [] };

// A vault of one country note behind the commands; the image of the note
// answers when the test releases it, as a slow copy would.
function vaultBridge() {
  let stored: Note | null = { ...NOTE, tags: NOTE.tags.map(quoted) };
  const topicNotes: Note[] = [];
  const image = later<string>();
  const b = fakeBridge()
    .on('get_country_metadata', () => ({ slug: 'de', name: 'Germany', iso2: 'DE', iso3: 'DEU', summary: '', region: '', subregion: '' }))
    .on('get_country_notes', () => (stored ? [stored] : []))
    .on('get_country_notes_with_topics', () => (stored ? [{ ...stored, source_type: 'country', source_name: 'Germany' }] : []))
    .on('get_all_countries_with_combined_counts', () => [])
    .on('get_all_topics', () => [])
    .on('create_topic', ({ title, countrySlugs }) => ({ id: 'T1', title, pinned: false, created_at: '', updated_at: '', countries: countrySlugs }))
    .on('get_note_image', () => image.answer)
    .on('get_topic_image', ({ imageFilename }) => {
      throw `Image not found: ${imageFilename}`;
    })
    .on('save_topic_image', ({ filename }) => `assets/${filename}`)
    .on('add_topic_note', ({ title, content, tags, countryTargets }) => {
      const n = { id: `TN${topicNotes.length + 1}`, title, content, date: '2026-02-01', tags, topic_id: 'T1', country_targets: countryTargets } as Note;
      topicNotes.push(n);
      return n;
    })
    .on('get_topic_notes', () => topicNotes)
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
  return { b, topicNotes, stored: () => stored, releaseImage: () => image.release('WALL') };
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
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('a note edited while its promotion runs', () => {
  it('saved before the chain reads it again: both are kept, and the next window shows the failure', async () => {
    const first = openWindow();
    first.win.promote(NEW_TOPIC);
    await until(() => count(v.b, 'get_note_image') === 1);
    // The window is closed while the image is being copied, and the note edited.
    first.win.closed();
    await updateNote('de', 'N1', 'Berlin Wall', 'Edited meanwhile', ['history', 'new']);
    v.releaseImage();
    await until(() => !first.win.promoting);

    expect(count(v.b, 'delete_note')).toBe(0);
    expect(v.stored()).toMatchObject({ title: 'Berlin Wall', content: 'Edited meanwhile', tags: ['"history"', '"new"'] });
    // The topic keeps the copy of the text as it was when the chain started.
    expect(v.topicNotes.map((n) => [n.content, n.tags])).toEqual([['Before ![w](assets/wall.png)', ['history']]]);
    expect(first.closes).toEqual([]);

    const edited = { ...NOTE, content: 'Edited meanwhile', tags: ['history', 'new'] };
    const again = openWindow(edited);
    expect(again.win.error).toBe('Failed to promote note');
    // The record was made for the old text: the form is free for the new one.
    await until(() => !again.win.checking);
    expect(again.win.bound).toBe(false);
  });

  it('saved after the chain deleted it: the save is refused, never written as a new note', async () => {
    const first = openWindow();
    first.win.promote(NEW_TOPIC);
    v.releaseImage();
    await until(() => first.closes.length === 1);
    expect(count(v.b, 'delete_note')).toBe(1);
    expect(v.stored()).toBeNull();
    expect(v.topicNotes.map((n) => n.content)).toEqual(['Before ![w](assets/wall.png)']);

    await expect(updateNote('de', 'N1', 'Berlin Wall', 'Too late', [])).rejects.toBe('Note N1 not found');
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
