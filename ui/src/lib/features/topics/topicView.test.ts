import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge, fakeBridge } from '$test/fake-bridge';

const { openTopic, refreshTopic } = await import('./topicView');
const { topicsState } = await import('$lib/stores/topics.svelte');

const ID = '01HZZZZZZZZZZZZZZZZZZZZZZZ';
const topic = (title: string, countries: string[]) => ({
  id: ID, title, pinned: false, created_at: '2026-01-01T00:00:00+00:00', updated_at: '2026-01-01T00:00:00+00:00',
  countries, note_count: 0,
});

let b: ReturnType<typeof fakeBridge>;
beforeEach(() => {
  b = bridge.current = fakeBridge();
  topicsState.currentTopic = null;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('opening the topic page', () => {
  it('shows the topic it loaded', async () => {
    b.on('get_topic', () => topic('EU', ['de']));
    expect(await openTopic(ID)).toEqual({ kind: 'shown', topic: topic('EU', ['de']) });
    expect(b.calls).toEqual([{ cmd: 'get_topic', args: { topicId: ID } }]);
  });

  it.each([
    // The back end's own text for an id it does not know.
    [`Topic ${ID} not found`, 'missing'],
    // Anything else is a failure to read, not a missing topic.
    ['Failed to read topics: No such file or directory', 'failed'],
    ['No vault opened', 'failed'],
    [`Topic OTHER not found`, 'failed'],
  ])('a failure %j is %s', async (text, kind) => {
    b.fail('get_topic', text);
    expect(await openTopic(ID)).toEqual({ kind });
    expect(topicsState.currentTopic).toBeNull();
  });
});

describe('the reload after a saved change', () => {
  it('shows the topic anew and clears any notice', async () => {
    b.on('get_topic', () => topic('EU', ['de']));
    expect(await refreshTopic(ID, topic('EU', ['de', 'es']))).toEqual({ topic: topic('EU', ['de']), notice: '' });
  });

  it.each(['Failed to read topics: gone', `Topic ${ID} not found`])(
    'keeps the shown topic and says the view lags when it fails with %j',
    async (text) => {
      b.fail('get_topic', text);
      const shown = topic('EU', ['de', 'es']);
      const after = await refreshTopic(ID, shown);
      expect(after.topic).toBe(shown);
      expect(after.notice).toBe('Saved, but the view could not be refreshed.');
    },
  );
});
