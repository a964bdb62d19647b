import { describe, expect, it } from 'vitest';
import type { MarketsRow, MarketsRows } from '../bridge';
import { DEFAULT_PER_ROW, MAX_PER_ROW, OVERSCAN, perRowFor, RowsStore, rowKeys, viewportFor } from './rows';

const H = 28;

describe('viewport of the list', () => {
  it.each([
    // scrollTop, height → first, count
    { name: 'top of the list', top: 0, height: 280, first: 0, count: 11 + OVERSCAN },
    { name: 'scrolled less than the overscan', top: 3 * H, height: 280, first: 0, count: 3 + 11 + OVERSCAN },
    { name: 'deep in the list', top: 100 * H, height: 280, first: 100 - OVERSCAN, count: OVERSCAN + 11 + OVERSCAN },
    { name: 'mid-row offset keeps the partly shown row', top: 100 * H + 13, height: 280, first: 100 - OVERSCAN, count: OVERSCAN + 11 + OVERSCAN },
    { name: 'rubber-band scroll above the top', top: -40, height: 280, first: 0, count: 11 + OVERSCAN },
    { name: 'not laid out yet', top: 0, height: 0, first: 0, count: 1 + OVERSCAN },
  ])('$name', ({ top, height, first, count }) => {
    const vp = viewportFor(top, height, 800, H);
    expect({ first: vp.first, count: vp.count }).toEqual({ first, count });
    // Every row in view is inside what is asked for.
    const lastVisible = Math.floor((Math.max(0, top) + height - 1) / H);
    expect(vp.first + vp.count - 1).toBeGreaterThanOrEqual(lastVisible);
  });

  it.each([
    { width: 0, perRow: DEFAULT_PER_ROW },
    { width: 200, perRow: 1 },
    { width: 380, perRow: 1 },
    { width: 679, perRow: 3 },
    { width: 680, perRow: 4 },
    { width: 5000, perRow: MAX_PER_ROW },
  ])('a list $width px wide fits $perRow selection buttons a row', ({ width, perRow }) => {
    expect(perRowFor(width)).toBe(perRow);
    expect(viewportFor(0, 100, width).perRow).toBe(perRow);
  });
});

const rows = (version: number, first: number, rowCount = 100): MarketsRows => ({ version, first, rowCount, rows: [] });

describe('rows held for the list', () => {
  it('drops the answer of a request a later one replaced, even when it is newer than what is held', () => {
    const s = new RowsStore();
    const a = s.request(0);
    const b = s.request(40);
    expect(s.answer(a, rows(5, 0))).toBe(false);
    expect(s.held).toBeNull();
    expect(s.answer(b, rows(5, 40))).toBe(true);
    expect(s.held?.first).toBe(40);
  });

  it('keeps the newest version whichever way it came', () => {
    const s = new RowsStore();
    const seq = s.request(0);
    expect(s.push(rows(7, 0))).toBe(true);
    // The answer was computed before the push that has since arrived.
    expect(s.answer(seq, rows(6, 0))).toBe(false);
    expect(s.push(rows(6, 0))).toBe(false);
    expect(s.held?.version).toBe(7);
    expect(s.push(rows(8, 0, 3))).toBe(true);
    expect(s.held?.rowCount).toBe(3);
  });

  it('at one version, rows for the window last asked for beat a push for the window before', () => {
    const s = new RowsStore();
    s.request(0);
    s.push(rows(3, 0));
    const seq = s.request(60);
    expect(s.answer(seq, rows(3, 60))).toBe(true);
    expect(s.push(rows(3, 0))).toBe(false);
    expect(s.held?.first).toBe(60);
    // A change of the rows is taken wherever it starts.
    expect(s.push(rows(4, 0))).toBe(true);
  });

  it.each([null, 'x', {}, { version: 1, first: 0, rowCount: 1 }, { version: '1', first: 0, rowCount: 1, rows: [] }])(
    'ignores a value that is not rows: %j',
    (bad) => {
      const s = new RowsStore();
      expect(s.push(bad)).toBe(false);
      expect(s.answer(s.request(0), bad)).toBe(false);
      expect(s.held).toBeNull();
    },
  );
});

describe('row keys', () => {
  it('are unique where a market continues on rows under its own key, and stable otherwise', () => {
    const r = (kind: MarketsRow['kind'], key: string) => ({ kind, key }) as MarketsRow;
    expect(rowKeys([r('game', 'g1'), r('market', 'm1'), r('market-more', 'm1'), r('market-more', 'm1'), r('market', 'g1')])).toEqual([
      'game:g1',
      'market:m1',
      'market-more:m1',
      'market-more:m1#1',
      'market:g1',
    ]);
  });
});
