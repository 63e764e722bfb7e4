import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge, fakeBridge } from '$test/fake-bridge';

const { TopicPageState } = await import('./topicPage.svelte');
const { topicsState } = await import('$lib/stores/topics.svelte');

const ID = '01HZZZZZZZZZZZZZZZZZZZZZZZ';
const topic = (extra: Record<string, unknown> = {}) => ({
  id: ID, title: 'EU', summary: 'Enlargement', color: '#10B981', pinned: false,
  created_at: '2026-01-01T00:00:00+00:00', updated_at: '2026-01-01T00:00:00+00:00',
  countries: ['de', 'es'], note_count: 1, ...extra,
});
const note = (id: string) => ({ id, title: id, content: '', date: '2026-01-02', tags: [], topic_id: ID, country_targets: ['de'] });
const country = (slug: string, name: string) => ({
  slug, name, iso2: slug.toUpperCase(), iso3: '', summary: '', region: '', subregion: '',
});

let b: ReturnType<typeof fakeBridge>;
beforeEach(() => {
  b = bridge.current = fakeBridge();
  b.on('get_topic', () => topic())
    .on('get_topic_notes', () => [note('n1')])
    .on('get_all_countries_metadata', () => [country('de', 'Germany'), country('es', 'Spain')])
    .on('get_all_topics', () => [topic()])
    .on('update_topic', () => null)
    .on('delete_topic', () => null)
    .on('remove_country_from_topic', () => null);
  topicsState.currentTopic = null;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

async function opened(extra: Record<string, unknown> = {}) {
  b.on('get_topic', () => topic(extra));
  const page = new TopicPageState();
  await page.open(ID);
  b.calls.length = 0;
  return page;
}

// A reply that arrives only when the test lets it.
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('opening the page', () => {
  it('loads the topic, then its notes, then the country names', async () => {
    const page = new TopicPageState();
    await page.open(ID);
    expect(b.calls).toEqual([
      { cmd: 'get_topic', args: { topicId: ID } },
      { cmd: 'get_topic_notes', args: { topicId: ID } },
      { cmd: 'get_all_countries_metadata', args: {} },
    ]);
    expect(page.topic).toEqual(topic());
    expect(page.topicNotes).toEqual([note('n1')]);
    expect(page.countriesBySlug.get('es')?.name).toBe('Spain');
    expect(page.counts).toBe('2 countries • 1 notes');
  });

  it('does nothing for an empty id', async () => {
    const page = new TopicPageState();
    await page.open('');
    expect(b.calls).toEqual([]);
    expect(page.view).toEqual({ kind: 'loading' });
  });

  it.each([
    [`Topic ${ID} not found`, 'missing'],
    ['Failed to read topics: boom', 'failed'],
  ])('stops after the topic when reading it fails with %j', async (text, kind) => {
    b.fail('get_topic', text);
    const page = new TopicPageState();
    await page.open(ID);
    expect(b.names()).toEqual(['get_topic']);
    expect(page.view).toEqual({ kind });
  });

  it('shows the topic without a note count when its notes cannot be read, and still loads the names', async () => {
    b.fail('get_topic_notes', 'Failed to read notes: gone');
    const page = new TopicPageState();
    await page.open(ID);
    expect(page.topic).toEqual(topic());
    expect(page.notesError).toBe('Failed to load topic notes');
    expect(page.counts).toBe('2 countries');
    expect(page.deleteConsequence).toBe('Its notes will no longer be shown on any country page, the map or the activity list.');
    expect(page.countriesBySlug.size).toBe(2);
    expect(console.error).toHaveBeenCalledWith('Failed to load topic notes:', 'Failed to read notes: gone');
  });

  it('keeps the topic and its notes when the country names cannot be read', async () => {
    b.fail('get_all_countries_metadata', 'x');
    const page = new TopicPageState();
    await page.open(ID);
    expect(page.topicNotes).toEqual([note('n1')]);
    expect(page.countriesBySlug.size).toBe(0);
    expect(console.error).toHaveBeenCalledWith('Failed to load countries metadata:', 'x');
  });

  it('never lets a slow answer for an earlier id replace the page of a later one', async () => {
    const slow = deferred<unknown>();
    b.on('get_topic', ({ topicId }) => (topicId === 'OLD' ? slow.promise : topic()));
    const page = new TopicPageState();
    const first = page.open('OLD');
    await page.open(ID);
    slow.resolve(topic({ id: 'OLD', title: 'Old' }));
    await first;
    expect(page.topic?.title).toBe('EU');
    expect(b.calls.filter((c) => c.cmd === 'get_topic_notes')).toEqual([{ cmd: 'get_topic_notes', args: { topicId: ID } }]);
  });

  it('starts afresh for another id: form, panel and note window closed, notes gone', async () => {
    const page = await opened();
    page.startEdit();
    page.showAddForm = true;
    page.selectedNote = note('n1');
    const next = page.open(ID);
    expect([page.view, page.isEditing, page.showAddForm, page.selectedNote, page.topicNotes]).toEqual([
      { kind: 'loading' }, false, false, null, [],
    ]);
    await next;
  });
});

describe('editing the topic', () => {
  it('fills the form from the topic; a colourless topic shows the default blue and no summary an empty field', async () => {
    const page = await opened({ summary: null, color: null, pinned: true });
    page.startEdit();
    expect([page.editTitle, page.editSummary, page.editColor, page.editPinned, page.isEditing]).toEqual([
      'EU', '', '#3B82F6', true, true,
    ]);
  });

  it('saves trimmed fields with an emptied summary as null, then reloads the list and the topic', async () => {
    const page = await opened({ color: null });
    page.startEdit();
    page.editTitle = '  EU 2  ';
    page.editSummary = '   ';
    b.on('get_topic', () => topic({ title: 'EU 2', summary: null, color: '#3B82F6' }));
    await page.saveEdit();
    expect(b.calls).toEqual([
      { cmd: 'update_topic', args: { topicId: ID, title: 'EU 2', summary: null, color: '#3B82F6', pinned: false } },
      { cmd: 'get_all_topics', args: {} },
      { cmd: 'get_topic', args: { topicId: ID } },
    ]);
    expect([page.isEditing, page.isSaving, page.notice, page.topic?.title]).toEqual([false, false, '', 'EU 2']);
  });

  it('keeps the form open as typed when the save fails', async () => {
    const page = await opened();
    page.startEdit();
    page.editTitle = 'Renamed';
    b.fail('update_topic', 'Failed to write topics: read-only');
    await page.saveEdit();
    expect(b.names()).toEqual(['update_topic']);
    expect([page.isEditing, page.isSaving, page.editTitle, page.saveError]).toEqual([true, false, 'Renamed', 'Failed to update topic']);
    expect(console.error).toHaveBeenCalledWith('Failed to update topic:', 'Failed to write topics: read-only');
  });

  it('closes the form and keeps the shown topic with a notice when only the reload fails', async () => {
    const page = await opened();
    page.startEdit();
    page.editTitle = 'Renamed';
    b.fail('get_topic', 'Failed to read topics: gone');
    await page.saveEdit();
    expect([page.isEditing, page.saveError, page.topic?.title]).toEqual([false, '', 'EU']);
    expect(page.notice).toBe('Saved, but the view could not be refreshed.');
  });

  it('sends nothing while the title is blank', async () => {
    const page = await opened();
    page.startEdit();
    page.editTitle = '  ';
    await page.saveEdit();
    expect(b.calls).toEqual([]);
  });
});

describe('deleting the topic', () => {
  it('deletes, reloads the list, closes the dialog and then leaves the page', async () => {
    const page = await opened();
    page.askDelete();
    const seen: unknown[] = [];
    await page.confirmDelete(() => seen.push([b.names(), page.showDeleteConfirm]));
    expect(b.calls[0]).toEqual({ cmd: 'delete_topic', args: { topicId: ID } });
    expect(seen).toEqual([[['delete_topic', 'get_all_topics'], false]]);
  });

  it('stays with the dialog open and its message when the delete fails', async () => {
    const page = await opened();
    page.askDelete();
    b.fail('delete_topic', 'Failed to write topics: read-only');
    const left = vi.fn();
    await page.confirmDelete(left);
    expect(left).not.toHaveBeenCalled();
    expect([page.showDeleteConfirm, page.isDeleting, page.deleteError]).toEqual([true, false, 'Failed to delete topic']);
    page.askDelete();
    expect(page.deleteError).toBe('');
  });

  it.each([
    [[], 'Its 0 notes'],
    [[note('a')], 'Its 1 note'],
    [[note('a'), note('a')], 'Its 2 notes'],
  ])('names what disappears with %j notes', async (notes, start) => {
    b.on('get_topic_notes', () => notes);
    const page = new TopicPageState();
    await page.open(ID);
    expect(page.deleteConsequence).toBe(`${start} will no longer be shown on any country page, the map or the activity list.`);
  });
});

describe('removing a country', () => {
  it('asks by slug and sends nothing when refused', async () => {
    const page = await opened();
    const ask = vi.fn(() => false);
    await page.removeCountry('de', ask);
    expect(ask).toHaveBeenCalledWith('Remove de from this topic?');
    expect(b.calls).toEqual([]);
  });

  it('removes, reloads the list, the topic and then the notes', async () => {
    const page = await opened();
    b.on('get_topic', () => topic({ countries: ['de'] }));
    await page.removeCountry('es', () => true);
    expect(b.calls).toEqual([
      { cmd: 'remove_country_from_topic', args: { topicId: ID, countrySlug: 'es' } },
      { cmd: 'get_all_topics', args: {} },
      { cmd: 'get_topic', args: { topicId: ID } },
      { cmd: 'get_topic_notes', args: { topicId: ID } },
    ]);
    expect(page.topic?.countries).toEqual(['de']);
  });

  it('shows the failure and reloads nothing when the removal fails; the next attempt clears it', async () => {
    const page = await opened();
    b.fail('remove_country_from_topic', 'Failed to write topics: read-only');
    await page.removeCountry('es', () => true);
    expect(b.names()).toEqual(['remove_country_from_topic']);
    expect(page.pageError).toBe('Failed to remove country');
    expect(console.error).toHaveBeenCalledWith('Failed to remove country:', 'Failed to write topics: read-only');
    b.on('remove_country_from_topic', () => null);
    await page.removeCountry('es', () => true);
    expect(page.pageError).toBe('');
  });

  it('keeps the topic with a notice and still reloads the notes when the topic reload fails', async () => {
    const page = await opened();
    b.fail('get_topic', 'Failed to read topics: gone');
    await page.removeCountry('es', () => true);
    expect(page.topic?.countries).toEqual(['de', 'es']);
    expect(page.notice).toBe('Saved, but the view could not be refreshed.');
    expect(page.pageError).toBe('');
    expect(b.names().at(-1)).toBe('get_topic_notes');
  });
});

describe('topic notes', () => {
  it('closes the add panel only after the notes were reloaded', async () => {
    const page = await opened();
    page.showAddForm = true;
    const openWhileLoading: boolean[] = [];
    b.on('get_topic_notes', () => {
      openWhileLoading.push(page.showAddForm);
      return [note('n2'), note('n1')];
    });
    await page.noteAdded();
    expect(openWhileLoading).toEqual([true]);
    expect([page.showAddForm, page.topicNotes.length, page.counts]).toEqual([false, 2, '2 countries • 2 notes']);
  });

  it('closes the note window, then reloads the notes', async () => {
    const page = await opened();
    page.selectedNote = note('n1');
    const openWhileLoading: unknown[] = [];
    b.on('get_topic_notes', () => {
      openWhileLoading.push(page.selectedNote);
      return [];
    });
    await page.noteClosed();
    expect(openWhileLoading).toEqual([null]);
    expect(page.topicNotes).toEqual([]);
  });

  it.each([
    ['shows what the editor tells as it closes', 'Your version was saved as a new note beside it.', 'Your version was saved as a new note beside it.'],
    ['keeps an earlier notice when the editor tells nothing', undefined, 'earlier'],
  ])('%s', async (_, told, shown) => {
    const page = await opened();
    page.notice = 'earlier';
    page.selectedNote = note('n1');
    await page.noteClosed(told);
    expect([page.notice, page.selectedNote, b.names()]).toEqual([shown, null, ['get_topic_notes']]);
  });

  it('lets only the latest of two overlapping note loads write the list', async () => {
    const page = await opened();
    const slow = deferred<unknown>();
    let n = 0;
    b.on('get_topic_notes', () => (++n === 1 ? slow.promise : [note('new')]));
    const first = page.loadNotes();
    await page.loadNotes();
    slow.resolve([note('old')]);
    await first;
    expect(page.topicNotes).toEqual([note('new')]);
  });
});
