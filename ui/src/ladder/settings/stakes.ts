// Editing the stake presets: what a committed number field makes of the list.
export const MAX_STAKES = 8;

/** The list after committing `text` for the preset at `index` (-1: a new one), or null
 * when nothing changes (an invalid text, a new value already present, or no room). */
export function commitStake(stakes: readonly number[], index: number, text: string): number[] | null {
  const trimmed = text.trim();
  const value = trimmed === '' ? NaN : Math.floor(Number(trimmed));
  if (!Number.isFinite(value) || value <= 0) return null;
  let next: number[];
  if (index < 0) {
    if (stakes.includes(value) || stakes.length >= MAX_STAKES) return null;
    next = [...stakes, value];
  } else {
    if (index >= stakes.length) return null;
    next = stakes.map((s, i) => (i === index ? value : s));
  }
  // Repeats go, the first occurrence stays where it was.
  return next.filter((s, i) => next.indexOf(s) === i);
}

/** The list without the preset at `index`; the last one is never removed. */
export function removeStake(stakes: readonly number[], index: number): number[] | null {
  if (stakes.length <= 1 || index < 0 || index >= stakes.length) return null;
  return stakes.filter((_, i) => i !== index);
}
