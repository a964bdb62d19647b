// Optional measurement of start-up: when the page was opened with the query key
// `probe=startup`, it reports once, in wall-clock milliseconds comparable with the time the
// program was started, when its first meaningful frame was painted — the first frame that
// shows a view with its content (an element with `data-route` that is not a busy
// placeholder) — with the page's own marks before it. One console line and the window's
// diagnostic log.
import { diagLog } from './bridge';

/** A view the trader can read: routed and not waiting for the engine. */
export const CONTENT_SELECTOR = '[data-route]:not([aria-busy="true"])';

export type StartupMarks = {
  /** The document's navigation began. */
  navigation: number;
  /** The boot module started running. */
  script: number;
  /** The first render of the view tree returned. */
  rendered?: number;
  /** The first content was in the document. */
  content?: number;
  /** The frame showing that content was painted. */
  painted?: number;
};

type Deps = {
  /** When the document's navigation began. */
  origin: number;
  root: () => Element | null;
  now: () => number;
  /** Runs after the next frame has been painted. */
  afterPaint: (fn: () => void) => void;
  observe: (target: Node, fn: () => void) => () => void;
  send: (marks: StartupMarks) => void;
};

export class StartupProbe {
  private readonly marks: StartupMarks;
  private stop: (() => void) | null = null;
  private done = false;

  constructor(private readonly deps: Deps) {
    this.marks = { navigation: Math.round(deps.origin), script: Math.round(deps.now()) };
  }

  /** Called after the first render: stamps it and waits for content to show. */
  rendered(): void {
    if (this.marks.rendered !== undefined) return;
    this.marks.rendered = Math.round(this.deps.now());
    if (this.check()) return;
    const root = this.deps.root();
    if (root) this.stop = this.deps.observe(root, () => void this.check());
  }

  private check(): boolean {
    if (this.done) return true;
    if (!this.deps.root()?.querySelector(CONTENT_SELECTOR)) return false;
    this.done = true;
    this.stop?.();
    this.stop = null;
    this.marks.content = Math.round(this.deps.now());
    this.deps.afterPaint(() => {
      this.marks.painted = Math.round(this.deps.now());
      this.deps.send({ ...this.marks });
    });
    return true;
  }
}

function send(marks: StartupMarks): void {
  diagLog({ tag: 'startup_first_paint', data: marks }).catch(() => {});
  console.info(`startup_first_paint ${JSON.stringify(marks)}`);
}

/** The page's probe, or null unless the page was opened to measure start-up. */
export function startupProbe(): StartupProbe | null {
  if (typeof location === 'undefined' || new URLSearchParams(location.search).get('probe') !== 'startup') return null;
  return new StartupProbe({
    origin: performance.timeOrigin,
    root: () => document.getElementById('root'),
    now: () => performance.timeOrigin + performance.now(),
    // A frame callback runs before that frame paints; a task queued from it runs after.
    afterPaint: (fn) => requestAnimationFrame(() => setTimeout(fn, 0)),
    observe: (target, fn) => {
      const observer = new MutationObserver(fn);
      observer.observe(target, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-busy', 'data-route'] });
      return () => observer.disconnect();
    },
    send,
  });
}
