// Pure scroll geometry of the virtualised grid: which rows exist, where centring scrolls
// to, and the overlay thumb's size and place.
import { OVERSCAN } from './protocol';

export type Range = { first: number; count: number };

/** The rows to build for a scroll offset: those in view plus `overscan` on each side. */
export function visibleRange(
  scrollTop: number,
  viewport: number,
  rowHeight: number,
  rowCount: number,
  overscan: number = OVERSCAN,
): Range {
  if (rowCount <= 0 || rowHeight <= 0) return { first: 0, count: 0 };
  const top = Math.max(0, scrollTop);
  const firstVisible = Math.min(rowCount - 1, Math.floor(top / rowHeight));
  const lastVisible = Math.min(rowCount - 1, Math.max(firstVisible, Math.ceil((top + Math.max(0, viewport)) / rowHeight) - 1));
  const first = Math.max(0, firstVisible - overscan);
  const last = Math.min(rowCount - 1, lastVisible + overscan);
  return { first, count: last - first + 1 };
}

/** The scroll offset that puts row `index` in the middle of the viewport, within range. */
export function centreOffset(index: number, rowHeight: number, rowCount: number, viewport: number): number {
  const range = Math.max(0, rowCount * rowHeight - viewport);
  const want = index * rowHeight + rowHeight / 2 - viewport / 2;
  return Math.round(Math.min(range, Math.max(0, want)));
}

export type Thumb = { hidden: true } | { hidden: false; height: number; top: number };

export const THUMB_MIN = 14;

/** The overlay thumb for a viewport and content height at a scroll offset. */
export function thumbGeometry(viewport: number, content: number, scrollTop: number): Thumb {
  const range = content - viewport;
  if (viewport <= 0 || range <= 1) return { hidden: true };
  const height = Math.max(THUMB_MIN, (viewport * viewport) / content);
  const offset = Math.min(range, Math.max(0, scrollTop));
  return { hidden: false, height, top: (offset / range) * (viewport - height) };
}

/** The scroll offset while dragging the thumb `moved` px from where it was grabbed. */
export function dragOffset(startOffset: number, moved: number, viewport: number, content: number): number {
  const range = content - viewport;
  if (range <= 0) return 0;
  const height = Math.max(THUMB_MIN, (viewport * viewport) / content);
  const travel = viewport - height;
  const next = travel > 0 ? startOffset + (moved / travel) * range : startOffset;
  return Math.min(range, Math.max(0, next));
}
