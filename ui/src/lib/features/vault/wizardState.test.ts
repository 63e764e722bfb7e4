import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge, fakeBridge } from '$test/fake-bridge';

const { VaultWizardState } = await import('./wizardState.svelte');

const OPENING = ['open_vault', 'get_all_countries_with_combined_counts', 'get_all_countries_with_combined_counts', 'get_all_topics'];

let b: ReturnType<typeof fakeBridge>;
let stored: Record<string, string>;
beforeEach(() => {
  b = bridge.current = fakeBridge()
    .on('create_minimal_vault', () => null)
    .on('open_vault', () => 'ok')
    .on('get_all_countries_with_combined_counts', () => [])
    .on('get_all_topics', () => []);
  stored = {};
  vi.stubGlobal('localStorage', { getItem: (k: string) => stored[k] ?? null, setItem: (k: string, v: string) => void (stored[k] = v) });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function wizard() {
  const opened: string[] = [];
  const w = new VaultWizardState((path) => opened.push(path));
  return { w, opened };
}

describe('creating a vault', () => {
  it('creates it at the path shown, opens it, puts it first in the recent list and reports it', async () => {
    const { w, opened } = wizard();
    w.recentVaults = ['/old'];
    w.vaultLocation = '/home/u/Documents/Verdalis';
    await w.createVault();
    expect(b.calls[0]).toEqual({ cmd: 'create_minimal_vault', args: { destination: '/home/u/Documents/Verdalis/My World Notes', vaultName: 'My World Notes' } });
    expect(b.names().slice(1)).toEqual(OPENING);
    expect(w.recentVaults).toEqual(['/home/u/Documents/Verdalis/My World Notes', '/old']);
    expect(opened).toEqual(['/home/u/Documents/Verdalis/My World Notes']);
    expect(w.isCreating).toBe(false);
  });

  it.each([
    ['Failed to write manifest: File exists', 'A vault already exists at /v/My World Notes. Use "Open Existing Vault" to open it.'],
    ['Failed to create directory: Permission denied', 'Failed to create vault'],
  ])('shows %j as %j and opens nothing', async (failure, shown) => {
    const { w, opened } = wizard();
    w.vaultLocation = '/v';
    b.fail('create_minimal_vault', failure);
    await w.createVault();
    expect(w.errorTextShown).toBe(shown);
    expect(b.names()).toEqual(['create_minimal_vault']);
    expect(opened).toEqual([]);
  });
});

describe('opening a vault', () => {
  it('asks the picker once while it is open, then opens the chosen folder', async () => {
    let choose: (path: string | null) => void = () => {};
    b.on('plugin:dialog|open', () => new Promise((r) => (choose = r)));
    const { w, opened } = wizard();
    const first = w.openExisting();
    await w.openExisting();
    await w.openRecent('/recent');
    expect(b.names()).toEqual(['plugin:dialog|open']);
    choose('/chosen');
    await first;
    expect(b.names()).toEqual(['plugin:dialog|open', ...OPENING]);
    expect(opened).toEqual(['/chosen']);
  });

  it('opens nothing when the picker is cancelled, and words a picker failure', async () => {
    const { w, opened } = wizard();
    b.on('plugin:dialog|open', () => null);
    await w.openExisting();
    expect(b.names()).toEqual(['plugin:dialog|open']);
    b.fail('plugin:dialog|open', 'no portal');
    await w.openExisting();
    expect(w.errorTextShown).toBe('The folder picker failed: no portal');
    expect(opened).toEqual([]);
  });

  it('keeps a vault that failed to open out of the recent list', async () => {
    const { w, opened } = wizard();
    w.recentVaults = ['/old'];
    b.fail('open_vault', 'Not a valid Verdalis vault (vault.json not found)');
    await w.openRecent('/gone');
    expect(w.errorTextShown).toBe('Failed to open vault');
    expect(w.recentVaults).toEqual(['/old']);
    expect(stored).toEqual({});
    expect(opened).toEqual([]);
  });
});
