import { describe, expect, it } from 'vitest';
// The back end's embedded table, as the program ships it.
import backEnd from '../../../../src/commands/metadata/countries.json';
import { COUNTRIES, codeToEntry, codeToName, codeToSlug, isTableCode } from './countries';

describe("the interface's country table", () => {
  it("holds the back end's 189 entries in its order, field for field", () => {
    expect(backEnd).toHaveLength(189);
    const keys = ['iso2', 'slug', 'name', 'region', 'subregion', 'summary'] as const;
    const pick = (r: object) => Object.fromEntries(keys.map((k) => [k, (r as Record<string, unknown>)[k]]));
    expect(COUNTRIES.map(pick)).toEqual(backEnd.map(pick));
  });

  it('carries no iso3, and a list of alternative names that never repeats the name', () => {
    for (const c of COUNTRIES) {
      expect(c).not.toHaveProperty('iso3');
      expect(Array.isArray(c.aliases)).toBe(true);
      expect(c.aliases).not.toContain(c.name);
    }
    expect(codeToEntry('cg')?.aliases).toContain('Republic of the Congo');
  });

  it('looks codes up in upper and lower case only, and knows no France, Norway or Taiwan', () => {
    expect(codeToSlug('DE')).toBe('de');
    expect(codeToSlug('de')).toBe('de');
    expect(codeToSlug('De')).toBeUndefined();
    expect(codeToName('TR')).toBe('Türkiye');
    expect(codeToEntry('De')?.name).toBe('Germany');
    for (const code of ['FR', 'NO', 'TW', 'CN-TW', '-99', '']) {
      expect(isTableCode(code), code).toBe(false);
      expect(codeToSlug(code)).toBeUndefined();
    }
    expect(isTableCode('va')).toBe(true);
  });
});
