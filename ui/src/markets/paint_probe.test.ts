import { describe, expect, it, vi } from 'vitest';
import type { MarketsState } from '../bridge';
import { MarketsPaintProbe, type Split } from './paint_probe';

const filters = { category: 'all', timeFilter: 'today', search: '', sort: 'padrao' as const, favoritesOnly: false };
const state = (version: number, f: Partial<typeof filters> = {}) => ({ filters: { ...filters, ...f }, version }) as MarketsState;

function probe() {
  const sent: number[][] = [];
  const p = new MarketsPaintProbe((ms) => sent.push(ms));
  p.enabled = true;
  return { p, sent, samples: () => (p.flush(), sent.flat()) };
}

describe('markets paint probe', () => {
  it('times each gesture to the paint of the rows version whose filters include it', () => {
    const { p, samples } = probe();
    p.gesture({ search: 'f' }, 100);
    p.state(state(7, { search: 'f' }));
    p.paintedAt(6, 105); // an older frame
    expect(samples()).toEqual([]);
    p.paintedAt(7, 112);
    expect(samples()).toEqual([12]);
  });

  it('keystrokes the engine folded into one answer all end at its paint, in whatever order the pushes come', () => {
    const { p, samples } = probe();
    p.gesture({ search: 'f' }, 100);
    p.gesture({ search: 'fl' }, 104);
    // The rows arrive and paint before the state that names their version.
    p.paintedAt(9, 120);
    p.state(state(9, { search: 'fl' }));
    expect(samples()).toEqual([20, 16]);
  });

  it('a state that does not include the gesture names nothing; an answer with nothing new to draw is not timed', () => {
    const { p, samples } = probe();
    p.paintedAt(3, 50);
    p.gesture({ category: 'crypto' }, 100);
    p.state(state(4, { category: 'sports' }));
    p.paintedAt(4, 110);
    expect(samples()).toEqual([]);

    const other = probe();
    other.p.paintedAt(3, 50);
    other.p.gesture({ search: 'zzz' }, 100);
    other.p.state(state(3, { search: 'zzz' }));
    expect(other.samples()).toEqual([]);
  });

  it('sends a short batch once the gestures stop, and the first frame that showed rows once', () => {
    vi.useFakeTimers();
    try {
      const firsts: number[] = [];
      const sent: number[][] = [];
      const p = new MarketsPaintProbe((ms) => sent.push(ms), (at) => firsts.push(at));
      p.enabled = true;
      p.shown(0, 1000); // still loading: no rows yet
      p.shown(12, 1500);
      p.shown(40, 1600);
      expect(firsts).toEqual([1500]);

      p.gesture({ search: 'a' }, 100);
      p.state(state(2, { search: 'a' }));
      p.paintedAt(2, 110);
      vi.advanceTimersByTime(900);
      p.gesture({ search: 'ab' }, 200);
      p.state(state(3, { search: 'ab' }));
      p.paintedAt(3, 205);
      vi.advanceTimersByTime(900);
      expect(sent).toEqual([]);
      vi.advanceTimersByTime(200);
      expect(sent).toEqual([[10, 5]]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('each sample carries its way: event, call sent, rows received and committed, frame, paint', () => {
    const now = vi.spyOn(performance, 'now').mockReturnValue(101);
    try {
      const splits: Split[] = [];
      const p = new MarketsPaintProbe((_, s) => splits.push(...s));
      p.enabled = true;
      const o = performance.timeOrigin;
      p.gesture({ search: 'f' }, 100);
      p.received(7, 104);
      p.received(7, 150); // the same rows again: the first arrival counts
      p.committed(7, 105);
      p.state(state(7, { search: 'f' }));
      p.paintedAt(7, 112, 108);
      p.gesture({ search: 'fl' }, 120); // rows that never reached the page: no stamps
      p.state(state(8, { search: 'fl' }));
      p.paintedAt(8, 130);
      p.flush();
      expect(splits).toEqual([
        [o + 100, o + 101, o + 104, o + 105, o + 108, o + 112],
        [o + 120, o + 101, NaN, NaN, NaN, o + 130],
      ]);
    } finally {
      now.mockRestore();
    }
  });

  it('does nothing while off', () => {
    const sent: unknown[] = [];
    const p = new MarketsPaintProbe((ms) => sent.push(ms), (at) => sent.push(at));
    p.shown(10, 1);
    p.gesture({ search: 'x' }, 1);
    p.state(state(1, { search: 'x' }));
    p.paintedAt(1, 5);
    p.flush();
    expect(sent).toEqual([]);
  });
});
