// Optional measurement of how long changed rows take to reach the screen: from the push
// arriving in the page to just after the next frame, and, when the push carries the
// engine's arrival stamp `at` (wall-clock ms), from the market message itself. Off unless
// the page was opened with the query key `probe=paint`. Samples leave in batches, to the
// window's diagnostic log and as one console line, so measuring barely loads the page.
import { diagLog } from '../bridge';

const BATCH = 100;

export type PaintSamples = { ms: number[]; e2e: number[] };

export class PaintProbe {
  enabled = false;
  private ms: number[] = [];
  private e2e: number[] = [];
  private pending = false;
  private received = 0;
  private at: number | null = null;

  constructor(
    private readonly send: (s: PaintSamples) => void = sendSamples,
    private readonly now: () => number = () => performance.now(),
    private readonly wallNow: () => number = () => performance.timeOrigin + performance.now(),
  ) {}

  /** Called right after a push's rows went into the cache and a render was asked for. */
  afterApply(received: number, at?: unknown): void {
    if (!this.enabled || this.pending) return;
    // One sample per frame: pushes applied before it are painted by the same frame, and
    // the first of them waited longest.
    this.pending = true;
    this.received = received;
    this.at = typeof at === 'number' && Number.isFinite(at) ? at : null;
    // The frame callback runs before that frame paints; a task queued from it runs after.
    requestAnimationFrame(() => setTimeout(() => this.painted(), 0));
  }

  private painted(): void {
    this.pending = false;
    this.ms.push(this.now() - this.received);
    if (this.at !== null) this.e2e.push(this.wallNow() - this.at);
    if (this.ms.length >= BATCH) this.flush();
  }

  flush(): void {
    if (this.ms.length === 0) return;
    const out = { ms: this.ms, e2e: this.e2e };
    this.ms = [];
    this.e2e = [];
    this.send(out);
  }
}

const round = (v: number) => Math.round(v * 100) / 100;

function sendSamples(s: PaintSamples): void {
  const data = { ms: s.ms.map(round), e2e: s.e2e.map(round) };
  diagLog({ tag: 'ladder_paint', data }).catch(() => {});
  console.info(`ladder_paint ${JSON.stringify(data)}`);
}

export const paintProbe = new PaintProbe();

if (typeof location !== 'undefined' && new URLSearchParams(location.search).get('probe') === 'paint') {
  paintProbe.enabled = true;
}
