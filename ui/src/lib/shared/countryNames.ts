// Country names from the back end's table, for the pages that list slugs; a
// slug the table lacks shows as itself.
import type { CountryMetadata } from '$lib/api';

export function countriesBySlug(table: readonly CountryMetadata[]): Map<string, CountryMetadata> {
  return new Map(table.map((c) => [c.slug, c]));
}

export function countryName(bySlug: ReadonlyMap<string, CountryMetadata>, slug: string): string {
  return bySlug.get(slug)?.name ?? slug;
}
