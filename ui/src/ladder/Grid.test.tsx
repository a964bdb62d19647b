// The grid against a fake desktop host: what it asks the engine, how pushes land, and
// that a push touches only the rows it carries.
import { options, render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bridge } from '../bridge';
import { Grid } from './Grid';
import type { LadderMeta, Row } from './protocol';

type Sent = { cmd: string; args: Record<string, unknown> };
const sent: Sent[] = [];
let centreReply = 40;

(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      postMessage(message: string) {
        const { id, cmd, args } = JSON.parse(message);
        sent.push({ cmd, args });
        let ok: unknown = null;
        if (cmd === 'ladder_viewport') {
          const rows = [];
          for (let i = args.first; i < args.first + args.count; i++) rows.push(row(i));
          ok = { rows };
        } else if (cmd === 'ladder_center') {
          ok = { row: centreReply };
        } else if (cmd === 'ladder_gesture' && args.col === 'odd' && !args.press && args.i === 5) {
          ok = { intent: 'centre', centre: centreReply };
        }
        return Promise.resolve(JSON.stringify({ id, ok }));
      },
    },
  },
};

function row(i: number, extra: Partial<Row> = {}): Row {
  const p = (i + 1) / 100;
  return {
    i,
    p,
    odd: (1 / p).toFixed(2),
    oddState: 'none',
    oddMoney: false,
    pnlClick: false,
    mine: false,
    back: i > 50 ? { t: String(10 * i), pct: i - 50 } : null,
    lay: i < 50 ? { t: String(10 * i), pct: 50 - i } : null,
    pnl: null,
    mybets: null,
    vol: null,
    trend: [],
    bar: i < 50 ? 'up' : i === 50 ? 'at' : 'dn',
    ...extra,
  };
}

const ROW_H = 18;
const VIEW_H = 180;

function meta(extra: Partial<LadderMeta> = {}): LadderMeta {
  return {
    token: '1',
    title: 'T',
    popup: true,
    opp: '',
    oppLabel: '',
    cond: '',
    ev: '',
    status: 'live',
    banner: null,
    tickSize: 0.01,
    invertOdds: false,
    stakeMode: false,
    toast: null,
    feedAge: null,
    userWs: null,
    deadMan: false,
    columns: ['trend', 'pnl', 'mybets', 'lay', 'odd', 'back', 'vol', 'bar'],
    tracks: 'minmax(18px,0.9fr) minmax(24px,1.1fr) minmax(20px,1fr) minmax(22px,1.05fr) minmax(32px,1.3fr) minmax(22px,1.05fr) minmax(18px,0.8fr) 8px',
    minWidth: 164,
    rowCount: 99,
    rowHeight: ROW_H,
    currentRow: 50,
    centreRow: 50,
    centerSeq: 3,
    ...extra,
  };
}

const push = (topic: string, value: unknown) =>
  (window as unknown as { __quorvane: { dispatch(m: unknown): void } }).__quorvane.dispatch({ topic, value });
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const calls = (cmd: string) => sent.filter((s) => s.cmd === cmd);
const texts = (k: string) => `tip:${k}`;

describe('ladder grid', () => {
  let host: HTMLElement;
  const saved = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');

  beforeAll(() => {
    bridge();
    // The DOM here does no layout: give the scroll body a viewport.
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains('gt-body') ? VIEW_H : 0;
      },
    });
  });
  afterAll(() => {
    if (saved) Object.defineProperty(HTMLElement.prototype, 'clientHeight', saved);
  });
  beforeEach(() => {
    sent.length = 0;
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
  });

  async function mount(m: LadderMeta = meta()) {
    act(() => render(<Grid meta={m} rowHeight={ROW_H} texts={texts as never} />, host));
    await flush();
    return host.querySelector<HTMLElement>('.gt-body')!;
  }
  const rowEl = (i: number) => host.querySelector<HTMLElement>(`.gt-row[data-i="${i}"]`)!;
  const cell = (i: number, col: string) => rowEl(i).querySelector<HTMLElement>(`[data-col="${col}"]`)!;

  it('opens at the first row, asks for the rows in view plus overscan and draws them', async () => {
    const body = await mount();
    expect(body.scrollTop).toBe(0);
    expect(calls('ladder_viewport').map((c) => c.args)).toEqual([{ first: 0, count: 20 }]);
    expect(host.querySelectorAll('.gt-row')).toHaveLength(20);
    expect(host.querySelector<HTMLElement>('.gt-rows')!.style.height).toBe(`${99 * ROW_H}px`);
    expect(rowEl(7).style.top).toBe(`${7 * ROW_H}px`);
    expect(cell(7, 'odd').textContent).toBe('12.50');
    expect(cell(7, 'lay').classList.contains('gt-has')).toBe(true);
    expect(cell(7, 'lay').querySelector<HTMLElement>('.gt-depth')!.style.width).toBe('43%');
    expect(cell(7, 'back').classList.contains('gt-has')).toBe(false);
    expect(cell(7, 'bar').className).toContain('gt-bar-up');
  });

  it('header: tracks of the rows, dictionary tooltips, the odd header centres', async () => {
    const body = await mount();
    const head = host.querySelector<HTMLElement>('.gt-head')!;
    expect(head.style.gridTemplateColumns.replace(/\s/g, '')).toBe(meta().tracks.replace(/\s/g, ''));
    const odd = head.querySelector<HTMLElement>('[data-col="odd"]')!;
    expect(odd.textContent).toBe('ODD');
    expect(odd.title).toBe('tip:ladder.colunas.odd');
    expect(head.querySelector<HTMLElement>('[data-col="trend"] svg')).not.toBeNull();

    centreReply = 60;
    act(() => odd.click());
    await flush();
    expect(calls('ladder_center')).toHaveLength(1);
    expect(body.scrollTop).toBe(60 * ROW_H + ROW_H / 2 - VIEW_H / 2);
  });

  it('merges pushed rows and re-renders only the rows a push changes', async () => {
    await mount();
    // Preact's render hook sees every component that actually renders.
    const hooks = options as unknown as { __r?: (v: { type: unknown; props: { i?: number } }) => void };
    const previous = hooks.__r;
    const rendered: number[] = [];
    hooks.__r = (v) => {
      if ((v.type as { name?: string }).name === 'RowViewInner') rendered.push(v.props.i!);
      previous?.(v);
    };
    try {
      act(() =>
        push('ladder.rows', { rows: [row(5, { odd: '99.00', oddState: 'ltp' }), row(6) /* unchanged */] }),
      );
      await flush();
      expect(rendered).toEqual([5]);
      expect(cell(5, 'odd').textContent).toBe('99.00');
      expect(cell(5, 'odd').classList.contains('gt-ltp')).toBe(true);

      // A new meta record with the same columns (the current row moved) redraws no row.
      act(() => render(<Grid meta={meta({ currentRow: 51 })} rowHeight={ROW_H} texts={texts as never} />, host));
      await flush();
      expect(rendered).toEqual([5]);
    } finally {
      hooks.__r = previous;
    }
  });

  it('scrolling asks for the new range; a raised centerSeq centres on the centre row', async () => {
    const body = await mount();
    body.scrollTop = 40 * ROW_H;
    act(() => {
      body.dispatchEvent(new Event('scroll'));
    });
    await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    await flush();
    expect(calls('ladder_viewport').at(-1)!.args).toEqual({ first: 30, count: 30 });

    // The same sequence number again is no request; a higher one is.
    act(() => render(<Grid meta={meta({ centreRow: 80 })} rowHeight={ROW_H} texts={texts as never} />, host));
    expect(body.scrollTop).toBe(40 * ROW_H);
    act(() => render(<Grid meta={meta({ centreRow: 80, centerSeq: 4 })} rowHeight={ROW_H} texts={texts as never} />, host));
    expect(body.scrollTop).toBe(80 * ROW_H + ROW_H / 2 - VIEW_H / 2);
  });

  it('forwards gestures to the engine, which decides the intent', async () => {
    await mount();
    act(() =>
      push('ladder.rows', {
        rows: [
          row(4, { mine: true, oddState: 'mine-back', mybets: { t: '25', kind: 'back' } }),
          row(6, { pnl: { t: '-1.25', cls: 'down' }, pnlClick: true }),
        ],
      }),
    );
    await flush();
    sent.length = 0;
    const down = (el: HTMLElement, button: number) =>
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button }));

    down(cell(5, 'back'), 0);
    down(cell(5, 'lay'), 0);
    down(cell(5, 'back'), 2); // not the primary button
    cell(4, 'odd').click(); // own orders: cancel
    cell(4, 'mybets').click();
    cell(5, 'mybets').click(); // nothing of mine here
    cell(6, 'pnl').click(); // a position: close
    cell(5, 'pnl').click();
    await flush();
    // Every press of the primary button and every click goes to the engine with its cell.
    const gesture = (col: string, i: number, press: boolean, badge: string | null = null) => ({
      cmd: 'ladder_gesture',
      args: { col, i, press, badge },
    });
    expect(sent.filter((s) => s.cmd !== 'ladder_hover')).toEqual([
      gesture('back', 5, true),
      gesture('lay', 5, true),
      gesture('odd', 4, false),
      gesture('mybets', 4, false),
      gesture('mybets', 5, false),
      gesture('pnl', 6, false),
      gesture('pnl', 5, false),
    ]);

    // The status strip's badge on screen goes with every click that acts on the book.
    act(() => render(<Grid meta={meta()} rowHeight={ROW_H} texts={texts as never} badge="ladder.semBook" />, host));
    sent.length = 0;
    down(cell(5, 'back'), 0);
    cell(6, 'pnl').click();
    await flush();
    expect(sent.filter((s) => s.cmd !== 'ladder_hover')).toEqual([
      gesture('back', 5, true, 'ladder.semBook'),
      gesture('pnl', 6, false, 'ladder.semBook'),
    ]);

    sent.length = 0;
    const over = (el: HTMLElement) => el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    over(cell(5, 'back'));
    over(cell(5, 'back').querySelector('.gt-num') ?? cell(5, 'back'));
    over(cell(5, 'lay'));
    over(cell(5, 'odd'));
    host.querySelector('.gt-rows')!.dispatchEvent(new MouseEvent('mouseleave'));
    await flush();
    expect(calls('ladder_hover').map((c) => c.args)).toEqual([
      { side: 'back', price: 0.06 },
      { side: 'lay', price: 0.06 },
      {},
    ]);

    // A click the engine reads as centring moves the list to the row it names.
    centreReply = 70;
    const body = host.querySelector<HTMLElement>('.gt-body')!;
    cell(5, 'odd').click();
    await flush();
    expect(body.scrollTop).toBe(70 * ROW_H + ROW_H / 2 - VIEW_H / 2);
  });

  it('a rebuilt row set drops the held rows and asks again', async () => {
    await mount();
    act(() => render(<Grid meta={meta({ rowCount: 117, invertOdds: false, tickSize: 0.001 })} rowHeight={ROW_H} texts={texts as never} />, host));
    await flush();
    expect(calls('ladder_viewport').map((c) => c.args)).toEqual([
      { first: 0, count: 20 },
      { first: 0, count: 20 },
    ]);
  });
});
