import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PaintProbe, type PaintSamples } from './paint_probe';

describe('paint probe', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  it('takes one sample per frame from the first push, with the engine stamp when there is one', () => {
    const sent: PaintSamples[] = [];
    let now = 1000;
    const probe = new PaintProbe((s) => sent.push(s), () => now, () => 50_000 + now);
    probe.enabled = true;
    probe.afterApply(1000, 50_000 + 997); // the message arrived 3 ms before the push
    now = 1004;
    probe.afterApply(1004, 50_000 + 1003); // same frame: no second sample
    now = 1012;
    vi.advanceTimersByTime(40);
    probe.flush();
    expect(sent).toEqual([{ ms: [12], e2e: [15] }]);

    // Off: nothing is measured.
    probe.enabled = false;
    probe.afterApply(now, undefined);
    vi.advanceTimersByTime(40);
    probe.flush();
    expect(sent).toHaveLength(1);
  });

  it('sends full batches on its own and leaves e2e empty without stamps', () => {
    const sent: PaintSamples[] = [];
    const probe = new PaintProbe((s) => sent.push(s), () => 0, () => 0);
    probe.enabled = true;
    for (let k = 0; k < 100; k++) {
      probe.afterApply(0, 'late');
      vi.advanceTimersByTime(20);
    }
    expect(sent).toHaveLength(1);
    expect(sent[0].ms).toHaveLength(100);
    expect(sent[0].e2e).toEqual([]);
  });
});
