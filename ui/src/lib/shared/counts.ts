// "1 country", "2 countries", "0 notes": the singular only for exactly one.
export function countLabel(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}
