import { describe, expect, it } from 'vitest';
import { StartupProbe, type StartupMarks } from './startup_probe';

function setup(html: string) {
  const root = document.createElement('div');
  root.innerHTML = html;
  let now = 1000;
  let observer: (() => void) | null = null;
  const paints: (() => void)[] = [];
  const sent: StartupMarks[] = [];
  const probe = new StartupProbe({
    origin: 900,
    root: () => root,
    now: () => now,
    afterPaint: (fn) => paints.push(fn),
    observe: (_target, fn) => {
      observer = fn;
      return () => (observer = null);
    },
    send: (m) => sent.push(m),
  });
  return {
    root,
    probe,
    sent,
    at: (t: number) => (now = t),
    mutate: () => observer?.(),
    observing: () => observer !== null,
    paint: () => paints.splice(0).forEach((fn) => fn()),
  };
}

describe('startup probe', () => {
  it('waits past busy placeholders for a routed view, then reports once after the frame that shows it', () => {
    const s = setup('<div data-route="/" aria-busy="true"></div>');
    s.at(1010);
    s.probe.rendered();
    s.paint(); // a frame of the placeholder: nothing to report
    expect(s.sent).toEqual([]);
    s.root.innerHTML = '<main class="view-settings-loading" aria-busy="true"></main>';
    s.mutate();
    s.paint();
    expect(s.sent).toEqual([]);
    s.at(1200);
    s.root.innerHTML = '<main data-route="/settings"><h1>Conecte</h1></main>';
    s.mutate();
    expect(s.observing()).toBe(false);
    expect(s.sent).toEqual([]); // in the document, not yet painted
    s.at(1250);
    s.paint();
    s.mutate();
    s.paint();
    expect(s.sent).toEqual([{ navigation: 900, script: 1000, rendered: 1010, content: 1200, painted: 1250 }]);
  });

  it('content already there at the first render needs no observer', () => {
    const s = setup('<div data-route="/markets"></div>');
    s.at(1005);
    s.probe.rendered();
    expect(s.observing()).toBe(false);
    s.at(1030);
    s.paint();
    expect(s.sent).toEqual([{ navigation: 900, script: 1000, rendered: 1005, content: 1005, painted: 1030 }]);
  });
});
