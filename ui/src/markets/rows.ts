// The list's geometry and the rows it holds. The engine owns the tree; the page only says
// which rows it shows and keeps the newest answer for them.
import type { MarketsRow, MarketsRows } from '../bridge';

/** Every row has this height (px); the stylesheet reads it from --mk-row-h. */
export const ROW_H = 28;
/** Rows asked for beyond each edge, so a short scroll never shows a gap. */
export const OVERSCAN = 8;
/** The part of a market row left of its selection buttons: indent, star, name, money. */
export const MARKET_HEAD = 280;
/** One selection button and the gap after it. */
export const SELECTION_SLOT = 100;
export const MAX_PER_ROW = 12;
/** Before the list has a width the engine's own default stands. */
export const DEFAULT_PER_ROW = 4;

export type Viewport = { first: number; count: number; perRow: number };

/** The rows to ask for at a scroll offset: those in view plus overscan on each side. The
 * row count is left out on purpose: the engine clips, and a list that grows under an
 * unchanged window then needs no new request. */
export function viewportFor(scrollTop: number, height: number, width: number, rowHeight = ROW_H, overscan = OVERSCAN): Viewport {
  const h = Math.max(1, rowHeight);
  const firstVisible = Math.floor(Math.max(0, scrollTop) / h);
  // A partly shown row at each end.
  const visible = Math.ceil(Math.max(0, height) / h) + 1;
  const first = Math.max(0, firstVisible - overscan);
  return { first, count: firstVisible - first + visible + overscan, perRow: perRowFor(width) };
}

/** How many selection buttons fit beside a market's name on one row. */
export function perRowFor(width: number): number {
  if (!(width > 0)) return DEFAULT_PER_ROW;
  const n = Math.floor((width - MARKET_HEAD) / SELECTION_SLOT);
  return Math.min(MAX_PER_ROW, Math.max(1, n));
}

export function sameViewport(a: Viewport | null, b: Viewport): boolean {
  return a !== null && a.first === b.first && a.count === b.count && a.perRow === b.perRow;
}

function isRows(v: unknown): v is MarketsRows {
  const r = v as MarketsRows | null;
  return (
    typeof r === 'object' &&
    r !== null &&
    typeof r.version === 'number' &&
    typeof r.first === 'number' &&
    typeof r.rowCount === 'number' &&
    Array.isArray(r.rows)
  );
}

/**
 * The newest rows for the newest viewport. Answers to a viewport request that a later
 * request replaced are dropped, and so is anything older than what is held; at the same
 * version, rows for the window last asked for win over rows for an earlier one.
 */
export class RowsStore {
  held: MarketsRows | null = null;
  private asked = 0;
  private wantFirst = -1;

  /** Call before sending a viewport request; hand the number back with its answer. */
  request(first: number): number {
    this.wantFirst = first;
    return ++this.asked;
  }

  answer(seq: number, value: unknown): boolean {
    if (seq !== this.asked) return false;
    return this.accept(value);
  }

  push(value: unknown): boolean {
    return this.accept(value);
  }

  private accept(value: unknown): boolean {
    if (!isRows(value)) return false;
    const held = this.held;
    if (held) {
      if (value.version < held.version) return false;
      if (value.version === held.version && held.first === this.wantFirst && value.first !== this.wantFirst) return false;
    }
    this.held = value;
    return true;
  }
}

/** Keys for the rows on screen: the engine's stable key, made unique where it repeats (a
 * market continues on rows of its own under the same key). */
export function rowKeys(rows: readonly MarketsRow[]): string[] {
  const seen = new Map<string, number>();
  return rows.map((r) => {
    const base = `${r.kind}:${r.key}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return n === 0 ? base : `${base}#${n}`;
  });
}
