// Optional measurement of how long a change of the list's filters takes to reach the
// screen: from the trader's gesture (a keystroke in the search box, a category, a filter)
// to just after the frame that drew the engine's answer. The engine tells which rows
// version answers a gesture by publishing filters that include it. Off unless the page
// was opened with the query key `probe=paint`; samples leave in batches to the window's
// diagnostic log and as one console line.
import { diagLog, type MarketsSetArgs, type MarketsState } from '../bridge';

const BATCH = 50;
const MAX_PENDING = 64;

type Pending = { args: MarketsSetArgs; at: number; version: number | null };

function answers(args: MarketsSetArgs, filters: MarketsState['filters'] | undefined): boolean {
  if (!filters) return false;
  return Object.entries(args).every(([k, v]) => v === undefined || (filters as Record<string, unknown>)[k] === v);
}

export class MarketsPaintProbe {
  enabled = false;
  private pending: Pending[] = [];
  private painted = { version: -1, at: 0 };
  private samples: number[] = [];

  constructor(private readonly send: (ms: number[]) => void = sendSamples) {}

  /** A gesture that changes the list, at its event time. */
  gesture(args: MarketsSetArgs, at: number): void {
    if (!this.enabled) return;
    this.pending.push({ args, at, version: null });
    if (this.pending.length > MAX_PENDING) this.pending.shift();
  }

  /** The engine's state: the first one whose filters include a gesture names its rows. */
  state(s: MarketsState | null): void {
    if (!this.enabled || !s) return;
    for (let i = this.pending.length - 1; i >= 0; i--) {
      const p = this.pending[i];
      if (p.version !== null || !answers(p.args, s.filters)) continue;
      // Gestures before it that the engine folded into the same answer end with it.
      for (let j = 0; j <= i; j++) if (this.pending[j].version === null) this.pending[j].version = s.version;
      break;
    }
    this.settle();
  }

  /** A frame that showed rows of `version` has been painted at `at`. */
  paintedAt(version: number, at: number): void {
    if (!this.enabled) return;
    if (version >= this.painted.version) this.painted = { version, at };
    this.settle();
  }

  private settle(): void {
    const left: Pending[] = [];
    for (const p of this.pending) {
      if (p.version === null || p.version > this.painted.version) left.push(p);
      // An answer that drew nothing new (the rows did not change) has no paint to time.
      else if (this.painted.at >= p.at) this.samples.push(this.painted.at - p.at);
    }
    this.pending = left;
    if (this.samples.length >= BATCH) this.flush();
  }

  flush(): void {
    if (this.samples.length === 0) return;
    const out = this.samples;
    this.samples = [];
    this.send(out);
  }
}

function sendSamples(ms: number[]): void {
  const data = { ms: ms.map((v) => Math.round(v * 100) / 100) };
  diagLog({ tag: 'markets_paint', data }).catch(() => {});
  console.info(`markets_paint ${JSON.stringify(data)}`);
}

export const marketsPaintProbe = new MarketsPaintProbe();

if (typeof location !== 'undefined' && new URLSearchParams(location.search).get('probe') === 'paint') {
  marketsPaintProbe.enabled = true;
  // The last samples of a run that ends with the page.
  addEventListener('pagehide', () => marketsPaintProbe.flush());
}
