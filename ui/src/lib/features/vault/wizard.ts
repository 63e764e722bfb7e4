// The vault wizard's pure rules: the vault path, name checks, the recent list.

export const RECENT_KEY = 'verdalis_recent_vaults';
export const MAX_RECENT = 5;

// The path as typed: no trimming, no separator normalisation.
export function vaultPath(location: string, name: string, createInFolder: boolean): string {
  return createInFolder ? `${location}/${name}` : location;
}

// Why a name cannot be a folder name of its own, or null when it can.
export function vaultNameProblem(name: string): string | null {
  if (name.trim() === '') return null; // "Next" stays disabled; nothing to explain
  if (/[/\\:]/.test(name)) return 'A vault name cannot contain "/", "\\" or ":".';
  if (name === '.' || name === '..') return 'A vault name cannot be "." or "..".';
  return null;
}

export function readRecent(storage: Pick<Storage, 'getItem'>): string[] {
  const raw = storage.getItem(RECENT_KEY);
  if (raw === null) return [];
  try {
    const list: unknown = JSON.parse(raw);
    if (!Array.isArray(list)) throw new Error('not a JSON array');
    return list.slice(0, MAX_RECENT).filter((p): p is string => typeof p === 'string');
  } catch (e) {
    console.error('Failed to load recent vaults:', e);
    return [];
  }
}

// The path first, then every other entry, at most five.
export function rememberVault(storage: Pick<Storage, 'setItem'>, recent: string[], path: string): string[] {
  const next = [path, ...recent.filter((p) => p !== path)].slice(0, MAX_RECENT);
  storage.setItem(RECENT_KEY, JSON.stringify(next));
  return next;
}

// The default parent folder for a new vault.
export function defaultLocation(platform: string, documents: string | null): string {
  if (platform.toLowerCase().includes('win')) return 'C:\\Users\\Public\\Documents/Verdalis';
  return documents ? `${documents.replace(/\/+$/, '')}/Verdalis` : '';
}

// The back end refuses to create over an existing vault by refusing to
// replace its manifest.
export function isExistingVaultFailure(e: unknown): boolean {
  return typeof e === 'string' && e.startsWith('Failed to write manifest: ') && /exists/i.test(e);
}
