import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './invoke';

type Post = (message: string) => Promise<unknown>;

function bridge(post: Post) {
  (globalThis as any).window = { webkit: { messageHandlers: { verdalis: { postMessage: post } } } };
}

afterEach(() => {
  delete (globalThis as any).window;
});

describe('invoke', () => {
  it('sends the name and arguments as JSON text and resolves with the parsed reply', async () => {
    let sent = '';
    bridge(async (m) => {
      sent = m;
      return '{"slug":"de","noteCount":2}';
    });
    await expect(invoke('get_country_metadata', { slug: 'de' })).resolves.toEqual({ slug: 'de', noteCount: 2 });
    expect(sent).toBe('{"cmd":"get_country_metadata","args":{"slug":"de"}}');
  });

  it('sends an empty object when no arguments are given, and resolves null for nothing', async () => {
    let sent = '';
    bridge(async (m) => {
      sent = m;
      return 'null';
    });
    await expect(invoke('get_all_topics')).resolves.toBeNull();
    expect(sent).toBe('{"cmd":"get_all_topics","args":{}}');
  });

  it('rejects with the failure text as a plain string, not an Error', async () => {
    bridge(async () => {
      throw new Error('No vault opened');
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
