// Optional measurement of how long a change of the list's filters takes to reach the
// screen: from the trader's gesture (a keystroke in the search box, a category, a filter)
// to just after the frame that drew the engine's answer. The engine tells which rows
// version answers a gesture by publishing filters that include it. Off unless the page
// was opened with the query key `probe=paint`; samples leave in batches to the window's
// diagnostic log and as one console line.
import { diagLog, type MarketsSetArgs, type MarketsState } from '../bridge';

const BATCH = 50;
const MAX_PENDING = 64;
/** Samples left after the gestures stop leave this long after the last one. */
const QUIET_MS = 1000;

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
  private quiet: ReturnType<typeof setTimeout> | null = null;
  private firstShown = false;

  constructor(
    private readonly send: (ms: number[]) => void = sendSamples,
    private readonly sendFirst: (wallMs: number) => void = sendFirstPaint,
  ) {}

  /** A frame showed rows: the first one that showed any is the list's first paint. */
  shown(rowCount: number, wallMs: number): void {
    if (!this.enabled || this.firstShown || rowCount <= 0) return;
    this.firstShown = true;
    this.sendFirst(wallMs);
  }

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
    else if (this.samples.length > 0) {
      if (this.quiet !== null) clearTimeout(this.quiet);
      this.quiet = setTimeout(() => this.flush(), QUIET_MS);
    }
  }

  flush(): void {
    if (this.quiet !== null) clearTimeout(this.quiet);
    this.quiet = null;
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

function sendFirstPaint(at: number): void {
  const data = { at: Math.round(at) };
  diagLog({ tag: 'markets_first_paint', data }).catch(() => {});
  console.info(`markets_first_paint ${JSON.stringify(data)}`);
}

export const marketsPaintProbe = new MarketsPaintProbe();

if (typeof location !== 'undefined' && new URLSearchParams(location.search).get('probe') === 'paint') {
  marketsPaintProbe.enabled = true;
  // The last samples of a run that ends with the page.
  addEventListener('pagehide', () => marketsPaintProbe.flush());
}
