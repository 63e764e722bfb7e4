// Choosing countries in the topic forms.
import type { CountryMetadata } from '$lib/api';

// Names only, in any letter case: "ger" finds Niger, "de" does not find Germany.
export function searchCountries<T extends Pick<CountryMetadata, 'name'>>(table: readonly T[], text: string): T[] {
  const needle = text.toLowerCase();
  return table.filter((c) => c.name.toLowerCase().includes(needle));
}

export function countriesBySlug(table: readonly CountryMetadata[]): Map<string, CountryMetadata> {
  return new Map(table.map((c) => [c.slug, c]));
}

export function countryName(bySlug: ReadonlyMap<string, CountryMetadata>, slug: string): string {
  return bySlug.get(slug)?.name ?? slug;
}
