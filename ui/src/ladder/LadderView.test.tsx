// The ladder view's window behaviours inside a fake desktop host: what a pop-up does at
// start and on resizes, what a plain page leaves alone, and the skin on the root.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge } from '../bridge';
import { LadderView } from './LadderView';

type Sent = { cmd: string; args: Record<string, unknown> };
const sent: Sent[] = [];
(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      postMessage(message: string) {
        const { id, cmd, args } = JSON.parse(message);
        sent.push({ cmd, args });
        const ok = cmd === 'ladder_viewport' ? { rows: [] } : null;
        return Promise.resolve(JSON.stringify(cmd === 'window_set_title' ? { id, err: 'no window' } : { id, ok }));
      },
    },
  },
};

const push = (topic: string, value: unknown) =>
  (window as unknown as { __quorvane: { dispatch(m: unknown): void } }).__quorvane.dispatch({ topic, value });
const settle = () => act(async () => {
  await Promise.resolve();
  await Promise.resolve();
});
const commands = () => sent.map((s) => s.cmd).filter((c) => c !== 'ladder_viewport' && c !== 'window_focused' && c !== 'exchange_status_start');

const META = {
  token: '77',
  title: 'Copa — Final · Sim',
  popup: true,
  columns: ['lay', 'odd', 'back', 'bar'],
  tracks: 'minmax(22px,1.05fr) minmax(32px,1.3fr) minmax(22px,1.05fr) 8px',
  minWidth: 84,
  rowCount: 99,
  rowHeight: 18,
  currentRow: null,
  centreRow: 49,
  centerSeq: 0,
};

describe('ladder view', () => {
  let host: HTMLElement;
  beforeAll(() => bridge());
  beforeEach(() => {
    vi.useFakeTimers();
    sent.length = 0;
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
    vi.useRealTimers();
  });

  // The engine reads the window's address and sends its token, title and pop-up flag.
  async function open(address: { popup: boolean; title: string }) {
    act(() => push('ladder', null)); // a new window: no meta of the last test's window
    act(() => render(<LadderView />, host));
    act(() => push('ladder', { ...META, ...address }));
    await settle();
  }

  it('a pop-up registers, sets its title, minimum width and pin, and hands its sizes to the engine', async () => {
    await open({ popup: true, title: 'Copa — Final · Sim' });
    expect(document.title).toBe('Copa — Final · Sim');
    expect(host.querySelector('.ladder-title')!.textContent).toBe('Copa — Final · Sim');
    expect(sent).toContainEqual({ cmd: 'window_set_title', args: { title: 'Copa — Final · Sim' } });
    expect(sent).toContainEqual({ cmd: 'ladder_register', args: { token: '77' } });
    const min = sent.find((s) => s.cmd === 'ladder_min_width')!;
    expect(min.args.columns).toBe(84);
    expect(min.args.gutter).toBeGreaterThanOrEqual(0);
    expect(min.args.gutter).toBeLessThanOrEqual(60);

    act(() => push('ladder_window', { pinned: true, ordersVisible: true, ordersHeight: 150, width: 280, height: 820 }));
    await settle();
    expect(sent).toContainEqual({ cmd: 'window_set_always_on_top', args: { on: true } });

    // Every reported size goes to the engine at once; the engine settles them and leaves
    // a collapsed bar out (a second wait here would hold the save for twice as long).
    sent.length = 0;
    act(() => push('window_resized', { width: 300.4, height: 700 }));
    act(() => push('window_resized', { width: 440, height: 42 }));
    act(() => push('window_resized', { width: 'wide', height: 700 }));
    await settle();
    expect(sent.filter((s) => s.cmd === 'ladder_save_size').map((s) => s.args)).toEqual([
      { width: 300.4, height: 700 },
      { width: 440, height: 42 },
    ]);
  });

  it('a columns change sends a new minimum width', async () => {
    await open({ popup: true, title: 'x' });
    act(() => push('ladder', { ...META, columns: ['odd', 'back'], minWidth: 54 }));
    await settle();
    expect(sent.filter((s) => s.cmd === 'ladder_min_width').map((s) => s.args.columns)).toEqual([84, 54]);
  });

  it('not a pop-up: the title only, no register, no minimum size, no resize saving', async () => {
    await open({ popup: false, title: '' });
    expect(document.title).toBe('Quorvane — Ladder');
    act(() => push('ladder_window', { pinned: true }));
    act(() => push('window_resized', { width: 300, height: 700 }));
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    await settle();
    expect(commands()).toEqual(['window_set_title']);
    expect(host.querySelector('.gt-tbtn')).toBeNull();
  });

  it('title bar: a primary press outside buttons drags; minimise and close act on the window', async () => {
    await open({ popup: true, title: 'T' });
    sent.length = 0;
    const bar = host.querySelector<HTMLElement>('.ladder-titlebar')!;
    const press = (el: Element, init: MouseEventInit) =>
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, ...init }));
    press(bar.querySelector('.ladder-title')!, { button: 0, buttons: 1 });
    press(bar, { button: 2, buttons: 2 });
    press(bar, { button: 0, buttons: 3 }); // another button held too
    press(bar.querySelector('.gt-tbtn-min')!, { button: 0, buttons: 1 });
    bar.querySelector<HTMLElement>('.gt-tbtn-min')!.click();
    bar.querySelector<HTMLElement>('.gt-tbtn-close')!.click();
    await settle();
    expect(commands()).toEqual(['window_start_dragging', 'window_minimize', 'window_close']);
  });

  it('puts the skin variables on the root as a whole, and takes them away on close', async () => {
    await open({ popup: true, title: 'T' });
    const root = document.documentElement;
    act(() => push('ladder_skin_vars', { '--gt-paper': '#161719', '--gt-ink': '#e4e4e6' }));
    expect(root.style.getPropertyValue('--gt-paper')).toBe('#161719');
    act(() => push('ladder_skin_vars', { '--gt-grid': '#4a4a4a' }));
    expect(root.style.getPropertyValue('--gt-paper')).toBe('');
    expect(root.style.getPropertyValue('--gt-grid')).toBe('#4a4a4a');
    act(() => render(null, host));
    expect(root.style.getPropertyValue('--gt-grid')).toBe('');
  });

  it('row height: the meta record says it, else the skin record', async () => {
    await open({ popup: true, title: 'T' });
    const height = () => host.querySelector<HTMLElement>('.gt-rows')!.style.height;
    act(() => push('ladder_skin', { rowHeight: 24 }));
    expect(height()).toBe(`${99 * 18}px`);
    act(() => push('ladder', { ...META, rowHeight: undefined }));
    expect(height()).toBe(`${99 * 24}px`);
    act(() => push('ladder', { ...META, rowHeight: 30 }));
    expect(height()).toBe(`${99 * 30}px`);
  });
  it('draws what the engine publishes: the exchange badge over the book, the feed age, the messages', async () => {
    await open({ popup: true, title: 'T' });
    expect(sent.map((s) => s.cmd)).toContain('exchange_status_start');
    const badge = () => host.querySelector<HTMLElement>('.gt-badge')?.textContent ?? null;
    act(() => push('ladder', { ...META, banner: { title: 'ladder.semBook', hint: 'ladder.semBookAjuda' }, feedAge: 7 }));
    expect(badge()).toBe('SEM BOOK');
    expect(host.querySelector('.gt-feed-age')!.textContent).toBe('7 s');
    act(() =>
      push('exchange_status', {
        estado: 'fora',
        incidente: '',
        nosso: true,
        indicador: { cor: '#dc2626', preenchido: true, rotulo: { key: 'corretora.fora', args: [] }, dica: [] },
        selo: { visivel: true, rotulo: { key: 'corretora.fora', args: [] }, dica: [{ key: 'corretora.ajudaNossa', args: [] }] },
      }),
    );
    expect(badge()).toBe('POLYMARKET FORA DO AR');

    const toast = { seq: 1, title: { key: 'book.desconectado', args: [], text: '' }, description: [{ key: 'book.desconectadoAjuda', args: [], text: '' }], destructive: true };
    act(() => push('ladder', { ...META, toast }));
    expect(host.querySelector('.gt-message')!.textContent).toContain('Book desconectado');
    expect(host.querySelector('.gt-feed-age')).toBeNull();
    act(() => push('ladder_layout', { statusBar: false }));
    expect(host.querySelector('.gt-message')).toBeNull();
  });
});
