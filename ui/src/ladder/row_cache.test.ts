import { describe, expect, it } from 'vitest';
import type { Row } from './protocol';
import { RowCache } from './row_cache';

function row(i: number, extra: Partial<Row> = {}): Row {
  return {
    i,
    p: (i + 1) / 100,
    odd: (100 / (i + 1)).toFixed(2),
    oddState: 'none',
    oddMoney: false,
    pnlClick: false,
    mine: false,
    back: null,
    lay: null,
    pnl: null,
    mybets: null,
    vol: null,
    trend: [],
    bar: 'dn',
    ...extra,
  };
}

describe('row cache', () => {
  it('merges pushes by index and keeps the held object when a row arrives unchanged', () => {
    const cache = new RowCache();
    expect(cache.merge([row(0), row(1, { back: { t: '1.234', pct: 24.7 } }), row(2)])).toBe(true);
    const held0 = cache.get(0);
    const held1 = cache.get(1);

    // A viewport reply resends equal rows as new objects: nothing changes.
    expect(cache.merge([row(0), row(1, { back: { t: '1.234', pct: 24.7 } })])).toBe(false);
    expect(cache.get(0)).toBe(held0);
    expect(cache.get(1)).toBe(held1);

    // A nested change (the trend trail) replaces only that row.
    const changed = row(1, { back: { t: '1.234', pct: 24.7 }, trend: [{ slot: 9, dir: 1 }] });
    expect(cache.merge([changed])).toBe(true);
    expect(cache.get(1)).toBe(changed);
    expect(cache.get(0)).toBe(held0);
  });

  it('skips malformed entries without losing the held rows', () => {
    const cache = new RowCache();
    cache.merge([row(3)]);
    for (const bad of [null, 'rows', 7, [null, { i: -1 }, { i: 1.5 }, { p: 0.5 }, 'x']]) {
      expect(cache.merge(bad)).toBe(false);
    }
    expect(cache.size).toBe(1);
    expect(cache.get(3)?.odd).toBe('25.00');
  });

  it('trims rows far from the range in view', () => {
    const cache = new RowCache();
    cache.merge(Array.from({ length: 1000 }, (_, i) => row(i)));
    cache.trim(500, 40, 100);
    expect(cache.get(399)).toBeUndefined();
    expect(cache.get(400)).toBeDefined();
    expect(cache.get(639)).toBeDefined();
    expect(cache.get(640)).toBeUndefined();
  });
});
