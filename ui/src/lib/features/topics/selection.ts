// Choosing countries in the topic forms.
import type { CountryMetadata } from '$lib/api';

// Names only, in any letter case: "ger" finds Niger, "de" does not find Germany.
export function searchCountries<T extends Pick<CountryMetadata, 'name'>>(table: readonly T[], text: string): T[] {
  const needle = text.toLowerCase();
  return table.filter((c) => c.name.toLowerCase().includes(needle));
}
