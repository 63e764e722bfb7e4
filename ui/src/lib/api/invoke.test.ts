import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './invoke';

type Post = (message: string) => Promise<Uint8Array>;

function bridge(post: Post) {
  (globalThis as any).window = { verdalisBridge: { postMessage: post } };
}

const bytes = (text: string) => new TextEncoder().encode(text);

afterEach(() => {
  delete (globalThis as any).window;
});

describe('invoke', () => {
  it('sends the name and arguments as JSON text and resolves with the parsed reply', async () => {
    let sent = '';
    bridge(async (m) => {
      sent = m;
      return bytes('{"slug":"de","noteCount":2}');
    });
    await expect(invoke('get_country_metadata', { slug: 'de' })).resolves.toEqual({ slug: 'de', noteCount: 2 });
    expect(sent).toBe('{"cmd":"get_country_metadata","args":{"slug":"de"}}');
  });

  it('sends an empty object when no arguments are given, and resolves null for nothing', async () => {
    let sent = '';
    bridge(async (m) => {
      sent = m;
      return bytes('null');
    });
    await expect(invoke('get_all_topics')).resolves.toBeNull();
    expect(sent).toBe('{"cmd":"get_all_topics","args":{}}');
  });

  it('decodes the reply as UTF-8, characters of two, three and four bytes and escapes intact', async () => {
    const title = 'Zürich — 日本 🌍 "quoted" \\ back\nline';
    const reply = JSON.stringify([{ title, tags: ['Ελλάδα'] }]);
    bridge(async () => bytes(reply));
    await expect(invoke('search_notes', { query: 'z' })).resolves.toEqual([{ title, tags: ['Ελλάδα'] }]);
  });

  it('decodes a reply that is a view into a larger buffer by its own bytes only', async () => {
    const whole = bytes('xx{"a":"é"}yy');
    bridge(async () => whole.subarray(2, whole.length - 2));
    await expect(invoke('get_topic', { topicId: '1' })).resolves.toEqual({ a: 'é' });
  });

  it('keeps the key order of the reply', async () => {
    bridge(async () => bytes('{"z":1,"a":2,"m":{"y":3,"b":4}}'));
    const got = (await invoke('get_topic', { topicId: '1' })) as Record<string, unknown>;
    expect(JSON.stringify(got)).toBe('{"z":1,"a":2,"m":{"y":3,"b":4}}');
  });

  it.each([
    ['a plain string', 'No vault opened'],
    ['a script error', new Error('No vault opened')],
  ])('rejects with the failure text as a plain string when the bridge rejects with %s', async (_, reason) => {
    bridge(async () => {
      throw reason;
    });
    const failure = await invoke('list_countries').catch((e) => e);
    expect(failure).toBe('No vault opened');
    expect(typeof failure).toBe('string');
  });

  it('rejects with a plain string when there is no bridge', async () => {
    (globalThis as any).window = {};
    await expect(invoke('list_countries')).rejects.toBe('The command bridge is not available');
  });
});
