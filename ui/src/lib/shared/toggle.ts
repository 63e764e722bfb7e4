// Choosing items from a list (tags in the note filter, countries in the topic
// forms): a chosen item is removed, any other appended, so the list keeps the
// order in which the user picked.
export function toggle(selected: readonly string[], item: string): string[] {
  return selected.includes(item) ? selected.filter((s) => s !== item) : [...selected, item];
}
