import { describe, expect, it, vi } from 'vitest';
import { defaultLocation, isExistingVaultFailure, readRecent, rememberVault, vaultNameProblem, vaultPath } from './wizard';

function storage(initial?: string) {
  const data: Record<string, string> = initial === undefined ? {} : { verdalis_recent_vaults: initial };
  return { data, getItem: (k: string) => data[k] ?? null, setItem: (k: string, v: string) => void (data[k] = v) };
}

describe('vault path and name', () => {
  it('joins location and name as typed, spaces included', () => {
    expect(vaultPath('/home/u/Documents', ' My Notes ', true)).toBe('/home/u/Documents/ My Notes ');
    expect(vaultPath('/home/u/Documents', 'x', false)).toBe('/home/u/Documents');
  });

  it.each([
    ['My World Notes', null],
    ['   ', null],
    ['a/b', 'A vault name cannot contain "/", "\\" or ":".'],
    ['a\\b', 'A vault name cannot contain "/", "\\" or ":".'],
    ['C:', 'A vault name cannot contain "/", "\\" or ":".'],
    ['.', 'A vault name cannot be "." or "..".'],
    ['..', 'A vault name cannot be "." or "..".'],
    ['...', null],
  ])('%j gives %j', (name, want) => expect(vaultNameProblem(name)).toBe(want));

  it('defaults to the documents folder, never to a folder named "~"', () => {
    expect(defaultLocation('Linux x86_64', '/home/u/Documents')).toBe('/home/u/Documents/Verdalis');
    expect(defaultLocation('Linux x86_64', '/home/u/Documents/')).toBe('/home/u/Documents/Verdalis');
    expect(defaultLocation('Linux x86_64', null)).toBe('');
    expect(defaultLocation('Win32', null)).toBe('C:\\Users\\Public\\Documents/Verdalis');
  });

  it('recognises the refusal to create over an existing vault', () => {
    expect(isExistingVaultFailure('Failed to write manifest: File exists')).toBe(true);
    expect(isExistingVaultFailure('Failed to create vault directory: Permission denied')).toBe(false);
    expect(isExistingVaultFailure(new Error('File exists'))).toBe(false);
  });
});

describe('recent vaults', () => {
  it('reads at most five entries', () => {
    const s = storage(JSON.stringify(['1', '2', '3', '4', '5', '6', '7']));
    expect(readRecent(s)).toEqual(['1', '2', '3', '4', '5']);
    expect(readRecent(storage())).toEqual([]);
  });

  it.each(['{"a":1}', 'not json', '"text"'])('treats %s as an empty list and logs it', (raw) => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(readRecent(storage(raw))).toEqual([]);
    expect(err.mock.calls[0][0]).toBe('Failed to load recent vaults:');
    err.mockRestore();
  });

  it('moves a known path to the top and drops the oldest beyond five', () => {
    const s = storage();
    let list = ['a', 'b', 'c', 'd', 'e'];
    list = rememberVault(s, list, 'c');
    expect(list).toEqual(['c', 'a', 'b', 'd', 'e']);
    list = rememberVault(s, list, 'f');
    expect(list).toEqual(['f', 'c', 'a', 'b', 'd']);
    expect(JSON.parse(s.data.verdalis_recent_vaults)).toEqual(list);
  });
});
