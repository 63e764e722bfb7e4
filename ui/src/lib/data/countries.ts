// The interface's own copy of the country table (generated from the same data
// as the back end's by tools/countries/generate.mjs) and its lookups by code.
import table from './countries.json';

export interface CountryEntry {
  iso2: string;
  slug: string;
  name: string;
  region: string;
  subregion: string;
  summary: string;
  aliases: string[];
}

export const COUNTRIES: readonly CountryEntry[] = table;

const slugByCode = new Map<string, string>();
const nameByCode = new Map<string, string>();
const entryByCode = new Map<string, CountryEntry>();
for (const c of COUNTRIES) {
  for (const code of [c.iso2.toUpperCase(), c.iso2.toLowerCase()]) {
    slugByCode.set(code, c.slug);
    nameByCode.set(code, c.name);
  }
  entryByCode.set(c.iso2.toUpperCase(), c);
}

// Codes are looked up as written in the map file (upper case) or as slugs
// (lower case); any other spelling is no country.
export const codeToSlug = (code: string): string | undefined => slugByCode.get(code);
export const codeToName = (code: string): string | undefined => nameByCode.get(code);
export const codeToEntry = (code: string): CountryEntry | undefined => entryByCode.get(code.toUpperCase());
export const isTableCode = (code: string): boolean => entryByCode.has(code.toUpperCase());
