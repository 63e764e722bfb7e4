// Dates as the vault writes them ("YYYY-MM-DD"), read as UTC calendar days.

export const DAY_MS = 86_400_000;

// Midnight UTC of the real day that a text beginning "YYYY-MM-DD" names, else null
// ("2024-02-30", "", "yesterday" name none).
export function dayStart(date: string | null | undefined): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date ?? '');
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  // Not Date.UTC, which reads years 0-99 as 1900-1999.
  const t = new Date(0).setUTCFullYear(y, mo - 1, d);
  const back = new Date(t);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  return t;
}
