import { describe, expect, it, vi } from 'vitest';
import type { Note, Topic, TopicWithCountries } from '$lib/api';
import { SavedButNotRefreshed } from '$lib/shared/errors';
import {
  checkProgress,
  isBound,
  newProgress,
  onPromotionEnded,
  progressFor,
  plainListReadBack,
  promoteNote,
  NOTE_CHANGED,
  renameImages,
  startPromotion,
  storedImageNames,
  type PromoteApi,
  type PromoteTarget,
} from './promote';
import { plainRead, quoted } from '$test/note-files';

// A vault in memory behind the commands the chain uses. `failAt` makes the
// n-th call (counted from 0 across all calls) reject, as a failed command
// does, with a plain text; deleteNote's reload counts as a call of its own
// and fails with SavedButNotRefreshed, as the store's does. The country
// note N1 holds `stored` (NOTE unless given), and gives its tags back in the
// quoted form of its file; a topic note gives its tags back by the plain
// list's rule. A change that names the fields it expects is refused, as the
// back end refuses it, when the file holds others.
type NoteText = Pick<Note, 'title' | 'content' | 'tags'>;
const sameFields = (a: object, b: object) => JSON.stringify(a) === JSON.stringify(b);
const changedOnDisk = (id: string) => `Note ${id} was changed on disk since it was read`;

function fakeVault(opts: { topics?: TopicWithCountries[]; countryImages?: Record<string, string>; stored?: NoteText } = {}) {
  const topics: TopicWithCountries[] = opts.topics ?? [];
  const topicNotes: { topicId: string; note: Note }[] = [];
  const topicImages = new Map<string, string>(); // "topicId/name" -> data
  const countryImages = new Map(Object.entries(opts.countryImages ?? {}));
  const countryNotes = new Set(['N1']);
  let stored: NoteText = opts.stored ?? NOTE;
  const copies: NoteText[] = []; // other files of the folder with N1's id
  const calls: string[] = [];
  let failAt = -1;
  let ids = 0;

  const read = (n: Note): Note => ({ ...n, tags: plainRead(n.tags), country_targets: plainRead(n.country_targets) });
  const deletes: { expected: NoteText }[] = [];
  const call = (name: string) => {
    const n = calls.push(name) - 1;
    if (n === failAt) throw `Failed to ${name}: disk full`;
  };

  const api: PromoteApi = {
    async createTopic(title, summary, color, countrySlugs) {
      call('create_topic');
      const t: TopicWithCountries = {
        id: `T${++ids}`,
        title,
        ...(summary === null ? {} : { summary }),
        ...(color === null ? {} : { color }),
        pinned: false,
        created_at: 'now',
        updated_at: 'now',
        countries: [...countrySlugs],
        note_count: 0,
      };
      topics.push(t);
      return t as Topic;
    },
    async getTopic(topicId) {
      call('get_topic');
      const t = topics.find((x) => x.id === topicId);
      if (!t) throw `Topic ${topicId} not found`;
      return { ...t, countries: [...t.countries] };
    },
    async addCountryToTopic(topicId, slug) {
      call('add_country_to_topic');
      const t = topics.find((x) => x.id === topicId)!;
      if (t.countries.includes(slug)) throw 'Country already in topic';
      t.countries.push(slug);
    },
    async getNoteImage(slug, name) {
      call('get_note_image');
      const data = countryImages.get(name);
      if (data === undefined) throw `Image not found: ${name}`;
      return data;
    },
    async getTopicImage(topicId, name) {
      call('get_topic_image');
      const data = topicImages.get(`${topicId}/${name}`);
      if (data === undefined) throw `Image not found: ${name}`;
      return data;
    },
    async saveTopicImage(topicId, data, name) {
      call('save_topic_image');
      topicImages.set(`${topicId}/${name}`, data);
      return `assets/${name}`;
    },
    async addTopicNote(topicId, { title, content, tags, countryTargets }) {
      call('add_topic_note');
      const note: Note = { id: `TN${++ids}`, title, content, date: 'today', tags, topic_id: topicId, country_targets: countryTargets };
      topicNotes.push({ topicId, note });
      return note;
    },
    async updateTopicNote(topicId, noteId, { title, content, tags, countryTargets }, expected) {
      call('update_topic_note');
      const entry = topicNotes.find((n) => n.topicId === topicId && n.note.id === noteId);
      if (!entry) throw `Note ${noteId} not found`;
      const now = read(entry.note);
      const held = { title: now.title, content: now.content, tags: now.tags, countryTargets: now.country_targets };
      if (expected && !sameFields(held, expected)) throw changedOnDisk(noteId);
      entry.note = { ...entry.note, title, content, tags, country_targets: countryTargets };
    },
    async getTopicNotes(topicId) {
      call('get_topic_notes');
      return topicNotes.filter((n) => n.topicId === topicId).map((n) => read(n.note));
    },
    async getCountryNotes() {
      call('get_country_notes');
      const file = (t: NoteText) => ({ id: 'N1', title: t.title, content: t.content, date: 'then', tags: t.tags.map(quoted), country_targets: [] });
      return [...(countryNotes.has('N1') ? [stored] : []), ...copies].map(file);
    },
    async deleteNote(slug, noteId, expected) {
      call('delete_note');
      deletes.push({ expected });
      if (!countryNotes.has(noteId)) throw `Note ${noteId} not found`;
      const held = { title: stored.title, content: stored.content, tags: stored.tags.map(quoted) };
      // Without `expected` the delete is unconditional, as in the back end.
      if (expected && !sameFields(held, { title: expected.title, content: expected.content, tags: expected.tags })) throw changedOnDisk(noteId);
      countryNotes.delete(noteId);
      try {
        call('reload country');
      } catch (e) {
        throw new SavedButNotRefreshed(e);
      }
    },
    async loadTopics() {},
    async loadCountry() {
      call('load_country');
    },
    async pause() {},
  };
  return {
    api,
    topics,
    topicNotes,
    topicImages,
    countryNotes,
    calls,
    deletes,
    failOnCall(n: number) {
      failAt = n;
    },
    // The user saves the country note with another text.
    edit(text: NoteText) {
      stored = text;
    },
    // A sync tool leaves a copy of N1 under another file name.
    addCopy(text: NoteText) {
      copies.push(text);
    },
    remove() {
      countryNotes.delete('N1');
    },
  };
}

const NOTE = {
  id: 'N1',
  title: 'Berlin Wall',
  content: 'Before\n![The wall](assets/wall.png)\n![again](assets/wall.png) ![gone](assets/lost.png) ![web](http://x/y.png)',
  // As the country page holds them: read from the file and unquoted once.
  tags: ['history', '"as typed"', 'say "hi"'],
};
// A note without images, for the tests that do not need them.
const PLAIN = { ...NOTE, content: 'x' };
const NEW_TOPIC: PromoteTarget = { mode: 'new', title: ' Cold War ', summary: '  ', color: '#EF4444' };

// The end state every run must reach, however it got there.
function expectPromotedOnce(v: ReturnType<typeof fakeVault>, topicCount: number) {
  expect(v.topics).toHaveLength(topicCount);
  expect(v.topicNotes).toHaveLength(1);
  const { topicId, note } = v.topicNotes[0];
  expect(note.title).toBe('Berlin Wall');
  expect(note.content).toBe(NOTE.content);
  expect(note.tags).toEqual(['history', '"as typed"', 'say "hi"']);
  expect(note.country_targets).toEqual(['de']);
  expect(v.topics.find((t) => t.id === topicId)!.countries).toEqual(['de']);
  expect(v.topicImages.get(`${topicId}/wall.png`)).toBe('WALLDATA');
  expect(v.countryNotes.has('N1')).toBe(false);
}

describe('promoteNote into a new topic', () => {
  it('runs the whole chain once, copying the images before the note is written', async () => {
    const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
    const progress = newProgress();
    await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress);
    expectPromotedOnce(v, 1);
    expect(v.topics[0]).toMatchObject({ title: 'Cold War', color: '#EF4444' });
    expect(v.topics[0].summary).toBeUndefined();
    expect(v.calls).toEqual([
      'create_topic',
      'get_note_image', // wall.png, once although shown twice
      'get_topic_image',
      'save_topic_image',
      'get_note_image', // lost.png: missing, passed over
      'get_country_notes', // the note as stored, right before it is copied
      'add_topic_note',
      'delete_note', // naming what was read: no second read in between
      'reload country',
      'load_country',
    ]);
    expect(v.deletes).toEqual([{ expected: { title: NOTE.title, content: NOTE.content, tags: NOTE.tags.map(quoted) } }]);
    expect(progress).toMatchObject({ topicId: 'T1', countryLinked: true, imagesCopied: true, noteAdded: true, countryNoteDeleted: true });
  });

  it('fails at each call in turn and, retried, ends with one topic, one note and no country note', async () => {
    const total = 10;
    for (let failing = 0; failing < total; failing++) {
      const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
      const progress = newProgress();
      v.failOnCall(failing);
      const first = await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).then(
        () => 'done',
        (e) => e,
      );
      expect(first, `call ${failing}`).not.toBe('done');
      // Until the country note's copy exists, the country note is kept.
      if (!progress.noteAdded) expect(v.countryNotes.has('N1')).toBe(true);
      v.failOnCall(-1);
      const second = await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).then(
        () => 'done',
        (e) => e,
      );
      expect(second, `call ${failing}`).toBe('done');
      expectPromotedOnce(v, 1);
    }
  });

  it('reports a failed refresh after the delete as saved, not as failed', async () => {
    const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
    v.failOnCall(9); // the final load_country
    const err = await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, newProgress()).catch((e) => e);
    expect(err).toBeInstanceOf(SavedButNotRefreshed);
    expectPromotedOnce(v, 1);

    const w = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
    w.failOnCall(8); // the reload inside deleteNote
    const err2 = await promoteNote(w.api, NOTE, 'de', NEW_TOPIC, newProgress()).catch((e) => e);
    expect(err2).toBeInstanceOf(SavedButNotRefreshed);
    expectPromotedOnce(w, 1);
  });

  it('sends no colour for an emptied colour', async () => {
    const v = fakeVault({ stored: PLAIN });
    await promoteNote(v.api, PLAIN, 'de', { ...NEW_TOPIC, color: null }, newProgress());
    expect(v.topics[0].color).toBeUndefined();
  });
});

describe('promoteNote into an existing topic', () => {
  const topic = (countries: string[]): TopicWithCountries => ({
    id: 'OLD',
    title: 'Old',
    pinned: false,
    created_at: 'a',
    updated_at: 'a',
    countries,
    note_count: 0,
  });

  it.each([
    [['fr'], ['fr', 'de'], 1],
    [['de', 'fr'], ['de', 'fr'], 0],
  ])('with countries %j links the country only when missing', async (before, after, links) => {
    const v = fakeVault({ topics: [topic([...before])], stored: PLAIN });
    await promoteNote(v.api, PLAIN, 'de', { mode: 'existing', topicId: 'OLD' }, newProgress());
    expect(v.topics[0].countries).toEqual(after);
    expect(v.calls.filter((c) => c === 'add_country_to_topic')).toHaveLength(links);
    expect(v.topicNotes.map((n) => n.topicId)).toEqual(['OLD']);
  });

  it('fails at each call in turn and resumes without a second link or note', async () => {
    for (let failing = 0; failing < 11; failing++) {
      const v = fakeVault({ topics: [topic(['fr'])], countryImages: { 'wall.png': 'WALLDATA' } });
      const progress = newProgress();
      v.failOnCall(failing);
      await promoteNote(v.api, NOTE, 'de', { mode: 'existing', topicId: 'OLD' }, progress).catch(() => {});
      v.failOnCall(-1);
      await promoteNote(v.api, NOTE, 'de', { mode: 'existing', topicId: 'OLD' }, progress);
      expect(v.topics[0].countries, `call ${failing}`).toEqual(['fr', 'de']);
      expect(v.topicNotes, `call ${failing}`).toHaveLength(1);
      expect(v.topicImages.get('OLD/wall.png')).toBe('WALLDATA');
      expect(v.countryNotes.size).toBe(0);
    }
  });

  it('never overwrites another image of the topic: a taken name gets a number', async () => {
    const v = fakeVault({ topics: [topic(['de'])], countryImages: { 'wall.png': 'WALLDATA' } });
    v.topicImages.set('OLD/wall.png', 'SOMEONE ELSE');
    v.topicImages.set('OLD/wall-1.png', 'ANOTHER');
    await promoteNote(v.api, NOTE, 'de', { mode: 'existing', topicId: 'OLD' }, newProgress());
    expect(v.topicImages.get('OLD/wall.png')).toBe('SOMEONE ELSE');
    expect(v.topicImages.get('OLD/wall-1.png')).toBe('ANOTHER');
    expect(v.topicImages.get('OLD/wall-2.png')).toBe('WALLDATA');
    expect(v.topicNotes[0].note.content).toBe(
      'Before\n![The wall](assets/wall-2.png)\n![again](assets/wall-2.png) ![gone](assets/lost.png) ![web](http://x/y.png)',
    );
  });
});

describe('progress', () => {
  it('is kept per note across windows, and binds the topic once it is linked', async () => {
    const a = progressFor('de', 'N1');
    expect(progressFor('de', 'N1')).toBe(a);
    expect(progressFor('fr', 'N1')).not.toBe(a);
    expect(isBound(a)).toBe(false);
    const v = fakeVault({ stored: PLAIN });
    v.failOnCall(2); // add_topic_note, after the topic was made
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, a).catch(() => {});
    expect(isBound(a)).toBe(true);
    // A retry with another choice in the form still uses the topic made.
    v.failOnCall(-1);
    await promoteNote(v.api, PLAIN, 'de', { mode: 'new', title: 'Other', summary: '', color: null }, a);
    expect(v.topics.map((t) => t.title)).toEqual(['Cold War']);
  });
});

describe('image references', () => {
  it('lists stored images once each, leaving other targets and unholdable names', () => {
    expect(
      storedImageNames('![a](assets/x.png) ![b](assets/x.png) ![](assets/y.jpg) ![c](http://h/assets/z.png) [d](assets/link.png) ![e](assets/sub/f.png) ![f](assets/..) ![g](assets/C:x)'),
    ).toEqual(['x.png', 'y.jpg']);
  });

  it('keeps the first place of each name among many repeats', () => {
    const refs = Array.from({ length: 6000 }, (_, i) => `![](assets/p${(i * 7) % 3000}.png)`).join(' ');
    expect(storedImageNames(refs)).toEqual(Array.from({ length: 3000 }, (_, i) => `p${(i * 7) % 3000}.png`));
  });

  it('renames only image references', () => {
    expect(renameImages('![a](assets/x.png) [t](assets/x.png) ![b](assets/y.png)', new Map([['x.png', 'x-1.png']]))).toBe(
      '![a](assets/x-1.png) [t](assets/x.png) ![b](assets/y.png)',
    );
  });
});

describe('a retry after the vault or the note changed between attempts', () => {
  type Vault = ReturnType<typeof fakeVault>;
  type Change = (v: Vault, topicId: string) => void;
  const EDITED = { ...NOTE, title: 'Berlin Wall, edited', content: 'The edited text' };
  const deleteTopic: Change = (v, id) => v.topics.splice(v.topics.findIndex((t) => t.id === id), 1);
  const unlinkCountry: Change = (v, id) => {
    const t = v.topics.find((x) => x.id === id)!;
    t.countries = t.countries.filter((c) => c !== 'de');
  };
  // The last column: the retry goes on in the topic of the first attempt.
  const changes: [string, Change, typeof NOTE, boolean][] = [
    ['the topic was deleted', deleteTopic, NOTE, false],
    ['the country was unlinked from the topic', unlinkCountry, NOTE, false],
    ['the country note was edited', (v) => v.edit(EDITED), EDITED, true],
  ];

  // Copies of the note's text that the country page lists: in a topic that
  // exists and links the country, targeting the country.
  const shownCopies = (v: Vault, note: typeof NOTE) =>
    v.topicNotes.filter(
      ({ topicId, note: n }) =>
        v.topics.some((t) => t.id === topicId && t.countries.includes('de')) &&
        n.country_targets.includes('de') &&
        n.title === note.title &&
        n.content === note.content,
    ).length;

  // Calls 1 to 7 of the first attempt fail after the topic was made and
  // before the country note is gone (0 makes nothing, 8 and 9 come after).
  const failures = [1, 2, 3, 4, 5, 6, 7];

  it.each(changes)('%s: the note ends shown once with its present text, in one topic where it still holds', async (_, change, retryNote, keepsTopic) => {
    for (const failing of failures) {
      const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
      const progress = newProgress();
      v.failOnCall(failing);
      await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).catch(() => {});
      expect(v.countryNotes.has('N1'), `call ${failing}`).toBe(true);
      const first = progress.topicId!;
      change(v, first);
      v.failOnCall(-1);
      const written = v.topicNotes.length;
      await promoteNote(v.api, retryNote, 'de', NEW_TOPIC, progress);

      expect(v.countryNotes.has('N1'), `call ${failing}`).toBe(false);
      expect(shownCopies(v, retryNote), `call ${failing}`).toBe(1);
      // Nothing is written into a topic that is gone.
      for (const { topicId } of v.topicNotes.slice(written)) expect(v.topics.some((t) => t.id === topicId), `call ${failing}`).toBe(true);
      if (keepsTopic) {
        // One topic and one copy, brought up to date when it was written before.
        expect(progress.topicId, `call ${failing}`).toBe(first);
        expect(v.topics, `call ${failing}`).toHaveLength(1);
        expect(v.topicNotes, `call ${failing}`).toHaveLength(1);
      } else {
        expect(progress.topicId, `call ${failing}`).not.toBe(first);
      }
    }
  });

  it.each(changes)('%s: the check drops the record unless it still holds, and the window offers the choice again', async (_, change, retryNote, keepsTopic) => {
    const v = fakeVault({ stored: PLAIN });
    const progress = newProgress();
    v.failOnCall(2); // add_topic_note
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress).catch(() => {});
    change(v, progress.topicId!);
    expect(await checkProgress(v.api, progress, retryNote === NOTE ? PLAIN : retryNote, 'de')).toBe(keepsTopic);
    expect(isBound(progress)).toBe(keepsTopic);
    expect(v.countryNotes.has('N1')).toBe(true);
  });

  it('an edited note whose copy still holds what was written: the retry brings that copy up to date and deletes the note', async () => {
    const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA', 'new.png': 'NEWDATA' } });
    const progress = newProgress();
    v.failOnCall(7); // delete_note, after the copy was written
    await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).catch(() => {});
    expect(v.topicNotes).toHaveLength(1);
    const edited = { ...NOTE, title: 'Berlin Wall 1989', content: `${NOTE.content}\n![new](assets/new.png)`, tags: ['history', 'new'] };
    v.edit(edited);
    v.failOnCall(-1);
    v.calls.length = 0;
    await promoteNote(v.api, edited, 'de', NEW_TOPIC, progress);

    expect(v.calls.filter((c) => c === 'add_topic_note' || c === 'create_topic')).toEqual([]);
    expect(v.topics).toHaveLength(1);
    expect(v.topicNotes).toHaveLength(1);
    const { topicId, note } = v.topicNotes[0];
    expect(note).toMatchObject({ title: 'Berlin Wall 1989', content: edited.content, tags: ['history', 'new'], country_targets: ['de'] });
    // Only the image the edit added is copied now.
    expect(v.topicImages.get(`${topicId}/new.png`)).toBe('NEWDATA');
    expect(v.calls.filter((c) => c === 'get_note_image')).toHaveLength(1);
    expect(v.countryNotes.has('N1')).toBe(false);
    // The delete names the edited note as it was read for the copy.
    expect(v.deletes.at(-1)).toEqual({ expected: { title: edited.title, content: edited.content, tags: edited.tags.map(quoted) } });
  });

  // How the copy was changed on its topic page between the two attempts.
  const copyChanges: [string, (n: Note) => Note][] = [
    ['its text', (n) => ({ ...n, content: 'Rewritten on the topic page' })],
    ['its tags', (n) => ({ ...n, tags: [...n.tags, 'mine'] })],
    ['its countries', (n) => ({ ...n, country_targets: [...n.country_targets, 'fr'] })],
  ];

  it.each(copyChanges)('an edited note whose copy had %s changed: that copy stays as it is and the note goes in beside it', async (_, changeCopy) => {
    const v = fakeVault();
    const progress = newProgress();
    v.failOnCall(5); // delete_note, after the copy was written
    await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).catch(() => {});
    expect(v.topicNotes).toHaveLength(1);
    const theirs = changeCopy(v.topicNotes[0].note);
    v.topicNotes[0].note = theirs;
    const edited = { ...NOTE, title: 'Berlin Wall 1989' };
    v.edit(edited);
    v.failOnCall(-1);
    v.calls.length = 0;
    await promoteNote(v.api, edited, 'de', NEW_TOPIC, progress);

    expect(v.calls).not.toContain('update_topic_note');
    expect(v.topics).toHaveLength(1);
    expect(v.topicNotes.map((n) => n.note)).toEqual([
      theirs,
      expect.objectContaining({ title: 'Berlin Wall 1989', content: NOTE.content, country_targets: ['de'] }),
    ]);
    expect(v.countryNotes.has('N1')).toBe(false);
  });

  it('an edited note whose copy is changed between the retry\'s read of it and its update: the update is refused, the copy stays, the note goes in beside it', async () => {
    const v = fakeVault({ stored: PLAIN });
    const progress = newProgress();
    v.failOnCall(3); // delete_note
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress).catch(() => {});
    const edited = { ...PLAIN, content: 'Edited' };
    v.edit(edited);
    const getTopicNotes = v.api.getTopicNotes;
    v.api.getTopicNotes = async (topicId) => {
      const read = await getTopicNotes(topicId);
      v.topicNotes[0].note = { ...v.topicNotes[0].note, content: 'Saved on the topic page just now' };
      return read;
    };
    v.failOnCall(-1);
    await promoteNote(v.api, edited, 'de', NEW_TOPIC, progress);
    expect(v.topicNotes.map((n) => n.note.content)).toEqual(['Saved on the topic page just now', 'Edited']);
    expect(v.countryNotes.has('N1')).toBe(false);
  });

  it('an unchanged note whose copy gained a country on its topic page: the copy already holds it, and only the country note goes', async () => {
    const v = fakeVault({ stored: PLAIN });
    const progress = newProgress();
    v.failOnCall(3); // delete_note
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress).catch(() => {});
    v.topicNotes[0].note.country_targets.push('fr');
    v.failOnCall(-1);
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress);
    expect(v.topicNotes.map((n) => n.note.country_targets)).toEqual([['de', 'fr']]);
    expect(v.countryNotes.has('N1')).toBe(false);
  });

  it('an unchanged record holds, and the country note is deleted only after its copy is found in the topic', async () => {
    const v = fakeVault({ stored: PLAIN });
    const progress = newProgress();
    v.failOnCall(3); // delete_note
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress).catch(() => {});
    expect(v.calls).toEqual(['create_topic', 'get_country_notes', 'add_topic_note', 'delete_note']);
    v.failOnCall(-1);
    v.calls.length = 0;
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress);
    // The note as read before it was copied is what the delete names.
    expect(v.calls).toEqual(['get_topic', 'get_topic_notes', 'delete_note', 'reload country', 'load_country']);
    expect(v.topics).toHaveLength(1);
    expect(v.topicNotes).toHaveLength(1);
  });

  it('a copy deleted from a topic that still holds is written again into that topic', async () => {
    const v = fakeVault({ stored: PLAIN });
    const progress = newProgress();
    v.failOnCall(3); // delete_note
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress).catch(() => {});
    v.topicNotes.length = 0; // deleted on the topic page
    v.failOnCall(-1);
    v.calls.length = 0;
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress);
    expect(v.calls).toEqual(['get_topic', 'get_topic_notes', 'get_country_notes', 'add_topic_note', 'delete_note', 'reload country', 'load_country']);
    expect(v.topics).toHaveLength(1);
    expect(v.topicNotes.map((n) => n.topicId)).toEqual([v.topics[0].id]);
    expect(v.countryNotes.has('N1')).toBe(false);
  });

  describe('into an existing topic', () => {
    const old = (): TopicWithCountries => ({ id: 'OLD', title: 'Old', pinned: false, created_at: 'a', updated_at: 'a', countries: ['fr'], note_count: 0 });
    const INTO_OLD: PromoteTarget = { mode: 'existing', topicId: 'OLD' };

    it('that was deleted: the retry fails, keeps the country note and frees the choice', async () => {
      const v = fakeVault({ topics: [old()], stored: PLAIN });
      const progress = newProgress();
      v.failOnCall(4); // delete_note, after get_topic, add_country_to_topic, add_topic_note, get_country_notes
      await promoteNote(v.api, PLAIN, 'de', INTO_OLD, progress).catch(() => {});
      deleteTopic(v, 'OLD');
      v.failOnCall(-1);
      await expect(promoteNote(v.api, PLAIN, 'de', INTO_OLD, progress)).rejects.toBe('Topic OLD not found');
      expect(v.countryNotes.has('N1')).toBe(true);
      expect(isBound(progress)).toBe(false);
      // With another choice the move completes.
      await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress);
      expect(v.countryNotes.has('N1')).toBe(false);
      expect(shownCopies(v, PLAIN)).toBe(1);
    });

    it('that lost the country: the retry links it again before the note is deleted', async () => {
      const v = fakeVault({ topics: [old()], stored: PLAIN });
      const progress = newProgress();
      v.failOnCall(4); // delete_note
      await promoteNote(v.api, PLAIN, 'de', INTO_OLD, progress).catch(() => {});
      unlinkCountry(v, 'OLD');
      v.failOnCall(-1);
      await promoteNote(v.api, PLAIN, 'de', INTO_OLD, progress);
      expect(v.topics[0].countries).toEqual(['fr', 'de']);
      expect(v.countryNotes.has('N1')).toBe(false);
    });
  });

  it('a check that cannot read the topic fails the retry and keeps the record and the country note', async () => {
    const v = fakeVault({ stored: PLAIN });
    const progress = newProgress();
    v.failOnCall(3); // delete_note
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress).catch(() => {});
    v.failOnCall(4); // the retry's check: get_topic
    await expect(promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress)).rejects.toBe('Failed to get_topic: disk full');
    expect(v.countryNotes.has('N1')).toBe(true);
    expect(isBound(progress)).toBe(true);
    v.failOnCall(-1);
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, progress);
    expect(v.topics).toHaveLength(1);
    expect(v.topicNotes).toHaveLength(1);
  });
});

describe('the country note changed while the chain ran', () => {
  type Vault = ReturnType<typeof fakeVault>;
  const changes: [string, (v: Vault) => void][] = [
    ['its title was edited', (v) => v.edit({ ...NOTE, title: 'Berlin Wall 1989' })],
    ['its text was edited', (v) => v.edit({ ...NOTE, content: `${NOTE.content}\nMore` })],
    ['a tag was added', (v) => v.edit({ ...NOTE, tags: [...NOTE.tags, 'new'] })],
    ['its tags were reordered', (v) => v.edit({ ...NOTE, tags: [...NOTE.tags].reverse() })],
  ];
  // Before the chain reads the note, while the image is copied.
  const beforeRead: [string, (v: Vault) => void][] = [
    ...changes,
    ['it was deleted', (v) => v.remove()],
    ['a conflict copy with another text appeared beside it', (v) => v.addCopy({ ...NOTE, title: 'Copy' })],
  ];

  it.each(beforeRead)('%s before it was read: the chain copies nothing and keeps the note', async (_, change) => {
    const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
    const getNoteImage = v.api.getNoteImage;
    v.api.getNoteImage = async (slug, name) => {
      change(v);
      return getNoteImage(slug, name);
    };
    const progress = newProgress();
    const failure = await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).catch((e) => e);
    // A plain text, as a failed command gives: the window shows its fallback.
    expect(failure).toBe(NOTE_CHANGED);
    expect(v.calls).not.toContain('delete_note');
    expect(v.calls.at(-1)).toBe('get_country_notes');
    expect(v.topicNotes).toEqual([]);
    expect(progress).toMatchObject({ noteAdded: false, countryNoteDeleted: false });
  });

  it.each(changes)('%s after it was read for the copy: the delete is refused and both stay', async (_, change) => {
    const v = fakeVault({ countryImages: { 'wall.png': 'WALLDATA' } });
    const addTopicNote = v.api.addTopicNote;
    v.api.addTopicNote = async (topicId, fields) => {
      change(v);
      return addTopicNote(topicId, fields);
    };
    const progress = newProgress();
    const failure = await promoteNote(v.api, NOTE, 'de', NEW_TOPIC, progress).catch((e) => e);
    expect(failure).toBe(NOTE_CHANGED);
    // The back end decides: nothing is read again between the copy and the delete.
    expect(v.calls.slice(-3)).toEqual(['get_country_notes', 'add_topic_note', 'delete_note']);
    expect(v.countryNotes.has('N1')).toBe(true);
    expect(v.topicNotes.map((n) => n.note.content)).toEqual([NOTE.content]);
    expect(progress).toMatchObject({ noteAdded: true, countryNoteDeleted: false });
  });

  it('an identical conflict copy beside it does not stop the chain: the delete is left to the back end', async () => {
    const v = fakeVault({ stored: PLAIN });
    v.addCopy(PLAIN);
    await promoteNote(v.api, PLAIN, 'de', NEW_TOPIC, newProgress());
    expect(v.calls).toContain('delete_note');
  });
});

describe('a topic note as it reads back', () => {
  it.each([
    [['history', 'wall]'], ['history', 'wall']],
    [['[first', 'last]]'], ['first', 'last']],
    [['a, b', ' c '], ['a', 'b', 'c']],
    [['x]', 'y'], ['x]', 'y']],
    [['', ']', '\u00a0z\u2003'], [']', 'z']],
    [[], []],
  ])('the plain list %j comes back as %j', (written, read) => {
    expect(plainListReadBack(written)).toEqual(read);
  });
});

describe('startPromotion', () => {
  it('tells the end listeners of every end, done or failed, with the note\'s country, until they stop listening', async () => {
    const ended: string[] = [];
    const stop = onPromotionEnded((slug) => ended.push(slug));
    await startPromotion('de', 'DONE', async () => {});
    await startPromotion('fr', 'FAILED', async () => {
      throw 'Failed to add topic note: disk full';
    }).catch(() => {});
    expect(ended).toEqual(['de', 'fr']);
    stop();
    await startPromotion('it', 'LATER', async () => {});
    expect(ended).toEqual(['de', 'fr']);
  });

  it('runs one chain per note: a second start answers the running one', async () => {
    let chains = 0;
    let finish!: () => void;
    const chain = () => {
      chains++;
      return new Promise<void>((r) => (finish = r));
    };
    const a = startPromotion('de', 'ONE', chain);
    const b = startPromotion('de', 'ONE', chain);
    const other = startPromotion('de', 'TWO', async () => {});
    expect(b).toBe(a);
    await other;
    await vi.waitFor(() => expect(chains).toBe(1));
    finish();
    await a;
    // Once it ended, the note can be promoted again.
    await startPromotion('de', 'ONE', async () => {});
  });
});
