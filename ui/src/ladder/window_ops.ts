// What the ladder view does to its own window. Host operations exist only inside the
// desktop host; outside it (the development host in a browser) they do nothing, except
// close, which closes the browser window. Failures are ignored: the view works on.
import { insideHost, ladderOpen, subscribeWindowResizedTopic, windowClose, windowMinimize, windowSetAlwaysOnTop, windowSetTitle, windowStartDragging } from '../bridge';

const ignore = () => {};

function hostOp(op: () => Promise<unknown>): void {
  if (!insideHost()) return;
  op().catch(ignore);
}

export const UNTITLED = 'Quorvane — Ladder';

export function setTitle(title: string): void {
  document.title = title;
  hostOp(() => windowSetTitle({ title }));
}

export function setAlwaysOnTop(on: boolean): void {
  hostOp(() => windowSetAlwaysOnTop({ on }));
}

export function minimise(): void {
  hostOp(() => windowMinimize());
}

export function closeWindow(): void {
  if (insideHost()) windowClose().catch(ignore);
  else window.close();
}

/** A press that may start a native window drag: only the primary button, and not on
 * something the trader means to use. */
export function startsDrag(e: Pick<MouseEvent, 'button' | 'buttons' | 'target'>): boolean {
  if (e.button !== 0 || (e.buttons !== 0 && e.buttons !== 1)) return false;
  const el = e.target as Element | null;
  return !el?.closest?.('button, select, input, a, textarea');
}

export function startDragging(): void {
  hostOp(() => windowStartDragging());
}

/** Hands every size the window reports to `save`; the engine waits for the resizes to
 * settle and leaves a collapsed window's size out. Returns the unsubscribe. */
export function followResizes(
  save: (size: { width: number; height: number }) => void,
  listen: (fn: (v: unknown) => void) => () => void = (fn) => subscribeWindowResizedTopic(fn),
): () => void {
  return listen((v) => {
    const s = v as { width?: unknown; height?: unknown } | null;
    if (!s || typeof s.width !== 'number' || typeof s.height !== 'number') return;
    save({ width: s.width, height: s.height });
  });
}

/** Loads another address in this window: a ladder switched to another selection starts
 * afresh. Replaceable so tests can watch it. */
export const pageLoad = {
  go(link: string): void {
    window.location.assign(link);
  },
};

/** Where the engine sends the trader from a menu pick, a line arrow or the token strip:
 * this window loads the link, or a new ladder window opens. */
export function followGoto(v: unknown): void {
  const g = v as { link?: unknown; token?: unknown; title?: unknown; newWindow?: unknown } | null;
  if (!g || typeof g.link !== 'string' || g.link === '') return;
  if (g.newWindow === true) {
    openLadder({ link: g.link, token: typeof g.token === 'string' ? g.token : '', title: typeof g.title === 'string' ? g.title : '' }).catch(ignore);
  } else {
    pageLoad.go(g.link);
  }
}

/** Opens the ladder of an outcome in a window of its own, or focuses the one already
 * showing it. The engine decides; outside the desktop host it answers with the name and
 * features of a browser window, which only the page can open. */
export async function openLadder(o: { link: string; token: string; title: string }): Promise<void> {
  const answer = await ladderOpen(o);
  if (answer?.action === 'browser' && typeof answer.label === 'string') {
    // Opening the link on a window of that name would load it again; a window already
    // showing the outcome only comes forward, as it is.
    const w = window.open('', answer.label, answer.features ?? '');
    if (!w) return;
    if (showsNothing(w)) w.location.href = o.link;
    else w.focus();
  }
}

function showsNothing(w: Window): boolean {
  try {
    return w.location.href === 'about:blank';
  } catch {
    return false;
  }
}
