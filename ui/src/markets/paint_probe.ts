// Optional measurement of how long a change of the list's filters takes to reach the
// screen: from the trader's gesture (a keystroke in the search box, a category, a filter)
// to just after the frame that drew the engine's answer. The engine tells which rows
// version answers a gesture by publishing filters that include it. Off unless the page
// was opened with the query key `probe=paint`; samples leave in batches to the window's
// diagnostic log and as one console line. Each sample also carries the way there, in
// wall-clock ms, so a bench can place the engine's own stamps between: the event, the call
// sent, the rows received, the rows committed to the page, the frame's start, the paint.
import { diagLog, type MarketsSetArgs, type MarketsState } from '../bridge';

const BATCH = 50;
const MAX_PENDING = 64;
/** Samples left after the gestures stop leave this long after the last one. */
const QUIET_MS = 1000;

type Pending = { args: MarketsSetArgs; at: number; sent: number; version: number | null };
/** [event, sent, received, committed, frame, painted], wall-clock ms. */
export type Split = [number, number, number, number, number, number];
type Reached = { received: number; committed: number };

function answers(args: MarketsSetArgs, filters: MarketsState['filters'] | undefined): boolean {
  if (!filters) return false;
  return Object.entries(args).every(([k, v]) => v === undefined || (filters as Record<string, unknown>)[k] === v);
}

export class MarketsPaintProbe {
  enabled = false;
  private pending: Pending[] = [];
  private painted = { version: -1, at: 0, frame: NaN };
  private samples: number[] = [];
  private splits: Split[] = [];
  /** When each rows version first reached the page and was committed, page time. */
  private reached = new Map<number, Reached>();
  private quiet: ReturnType<typeof setTimeout> | null = null;
  private firstShown = false;

  constructor(
    private readonly send: (ms: number[], splits: Split[]) => void = sendSamples,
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
    this.pending.push({ args, at, sent: performance.now(), version: null });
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

  /** Rows of `version` arrived from the engine at `at`. */
  received(version: number, at: number): void {
    if (!this.enabled || this.reached.has(version)) return;
    this.reached.set(version, { received: at, committed: NaN });
    // Versions nobody waits for any more.
    if (this.reached.size > MAX_PENDING) this.reached.delete(this.reached.keys().next().value!);
  }

  /** Rows of `version` were committed to the page's tree at `at`. */
  committed(version: number, at: number): void {
    const r = this.enabled ? this.reached.get(version) : undefined;
    if (r && Number.isNaN(r.committed)) r.committed = at;
  }

  /** A frame that showed rows of `version` (begun at `frame`) has been painted at `at`. */
  paintedAt(version: number, at: number, frame = NaN): void {
    if (!this.enabled) return;
    if (version >= this.painted.version) this.painted = { version, at, frame };
    this.settle();
  }

  private settle(): void {
    const left: Pending[] = [];
    for (const p of this.pending) {
      if (p.version === null || p.version > this.painted.version) left.push(p);
      // An answer that drew nothing new (the rows did not change) has no paint to time.
      else if (this.painted.at >= p.at) {
        this.samples.push(this.painted.at - p.at);
        const r = this.reached.get(p.version) ?? { received: NaN, committed: NaN };
        const wall = (t: number) => performance.timeOrigin + t;
        this.splits.push([wall(p.at), wall(p.sent), wall(r.received), wall(r.committed), wall(this.painted.frame), wall(this.painted.at)]);
      }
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
    const splits = this.splits;
    this.samples = [];
    this.splits = [];
    this.send(out, splits);
  }
}

function sendSamples(ms: number[], splits: Split[]): void {
  const round = (v: number) => Math.round(v * 100) / 100;
  const data = { ms: ms.map(round), split: splits.map((s) => s.map((v) => (Number.isFinite(v) ? round(v) : null))) };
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
