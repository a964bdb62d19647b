import { describe, expect, it } from 'vitest';
import { centreOffset, dragOffset, thumbGeometry, visibleRange } from './geometry';

describe('visible range with overscan', () => {
  // 18 px rows, 180 px viewport: 10 rows in view.
  it.each([
    { name: 'at the top only the lower overscan exists', top: 0, rows: 99, want: { first: 0, count: 20 } },
    { name: 'in the middle ten rows each side', top: 900, rows: 99, want: { first: 40, count: 30 } },
    { name: 'a part-shown row counts as in view', top: 909, rows: 99, want: { first: 40, count: 31 } },
    { name: 'at the bottom the range stops at the last row', top: 99 * 18 - 180, rows: 99, want: { first: 79, count: 20 } },
    { name: 'fewer rows than the viewport', top: 0, rows: 4, want: { first: 0, count: 4 } },
    { name: 'no rows', top: 0, rows: 0, want: { first: 0, count: 0 } },
    { name: 'an offset past the end is held at the last row', top: 1e9, rows: 9999, want: { first: 9988, count: 11 } },
  ])('$name', ({ top, rows, want }) => {
    expect(visibleRange(top, 180, 18, rows)).toEqual(want);
  });

  it('9,999 rows build only the rows around the viewport', () => {
    const r = visibleRange(5000 * 18, 720, 18, 9999);
    expect(r).toEqual({ first: 4990, count: 60 });
  });
});

describe('centring offset', () => {
  it.each([
    { name: 'puts the row in the middle of the viewport', index: 50, want: 50 * 18 + 9 - 90 },
    { name: 'near the top stays at 0', index: 2, want: 0 },
    { name: 'near the bottom stays at the end of the range', index: 98, want: 99 * 18 - 180 },
  ])('$name', ({ index, want }) => {
    expect(centreOffset(index, 18, 99, 180)).toBe(want);
  });

  it('a list shorter than its viewport never scrolls', () => {
    expect(centreOffset(3, 18, 5, 400)).toBe(0);
  });
});

describe('overlay thumb', () => {
  it.each([
    { name: 'nothing to scroll', viewport: 400, content: 400 },
    { name: 'a range of one pixel', viewport: 400, content: 401 },
    { name: 'a viewport without height', viewport: 0, content: 1782 },
  ])('is hidden with $name', ({ viewport, content }) => {
    expect(thumbGeometry(viewport, content, 0)).toEqual({ hidden: true });
  });

  it('is viewport² ÷ content high and travels with the scroll offset', () => {
    // 99 rows of 18 px in 400 px: thumb 400²/1782 ≈ 89.79 px.
    const height = (400 * 400) / 1782;
    expect(thumbGeometry(400, 1782, 0)).toEqual({ hidden: false, height, top: 0 });
    const mid = thumbGeometry(400, 1782, (1782 - 400) / 2);
    expect(mid).toEqual({ hidden: false, height, top: (400 - height) / 2 });
    expect(thumbGeometry(400, 1782, 1782 - 400)).toEqual({ hidden: false, height, top: 400 - height });
  });

  it('never gets shorter than 14 px', () => {
    const g = thumbGeometry(300, 9999 * 18, 0);
    expect(g).toEqual({ hidden: false, height: 14, top: 0 });
  });

  it('dragging moves the list by the pointer travel in proportion to the range', () => {
    const height = (400 * 400) / 1782;
    const range = 1782 - 400;
    expect(dragOffset(100, (400 - height) / 2, 400, 1782)).toBeCloseTo(100 + range / 2, 6);
    expect(dragOffset(100, -1000, 400, 1782)).toBe(0);
    expect(dragOffset(100, 1000, 400, 1782)).toBe(range);
  });
});
