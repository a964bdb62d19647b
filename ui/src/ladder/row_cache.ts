// The rows the view holds, by display index. A row that arrives equal to the held one
// keeps the held object, so memoised row components compare by identity and skip it.
import type { Row } from './protocol';

export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let k = 0; k < a.length; k++) if (!sameValue(a[k], b[k])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    if (!sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  }
  return true;
}

function isRow(v: unknown): v is Row {
  return typeof v === 'object' && v !== null && Number.isInteger((v as Row).i) && (v as Row).i >= 0;
}

export class RowCache {
  private rows = new Map<number, Row>();

  get(i: number): Row | undefined {
    return this.rows.get(i);
  }

  get size(): number {
    return this.rows.size;
  }

  /** Takes rows from a reply or a push; answers whether any held row changed. Malformed
   * entries are skipped, never fatal. */
  merge(rows: unknown): boolean {
    if (!Array.isArray(rows)) return false;
    let changed = false;
    for (const r of rows) {
      if (!isRow(r)) continue;
      const held = this.rows.get(r.i);
      if (held && sameValue(held, r)) continue;
      this.rows.set(r.i, r);
      changed = true;
    }
    return changed;
  }

  /** Forgets rows far from the range in view, so a long session holds a bounded set. */
  trim(first: number, count: number, margin = 200): void {
    if (this.rows.size <= count + 2 * margin) return;
    for (const i of this.rows.keys()) {
      if (i < first - margin || i >= first + count + margin) this.rows.delete(i);
    }
  }

  clear(): void {
    this.rows.clear();
  }
}
