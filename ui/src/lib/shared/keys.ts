// Keys for lists drawn from the vault or from local storage, where an id can
// repeat: a note file copied under another name keeps its header id, a topic
// linked to a country twice lists its notes twice, a hand-edited topics.json
// can give two topics one id, and the stored recent list can hold a path
// twice. A keyed each refuses a repeated key, so every entry is keyed by its
// id together with how many entries of that id come before it: the keys are
// unique, and an entry keeps its key when the entries around it change.
export interface Keyed<T> {
  key: string;
  item: T;
}

export function keyed<T>(items: readonly T[], idOf: (item: T) => string): Keyed<T>[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const id = idOf(item);
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    // The count ends at the first ":", so no two (count, id) pairs share a key.
    return { key: `${n}:${id}`, item };
  });
}
