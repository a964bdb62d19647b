// The markets quick list against a fake desktop host: what the trader sees while the list
// loads, fails and arrives, and what a click on an outcome asks of the engine.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge } from '../bridge';
import { QuickList, type QuickEvent } from './QuickList';

type Sent = { cmd: string; args: Record<string, unknown> };
const sent: Sent[] = [];
let answer: (cmd: string) => { ok?: unknown; err?: string } = () => ({ ok: null });
let hold: Promise<void> = Promise.resolve();
(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      async postMessage(message: string) {
        const { id, cmd, args } = JSON.parse(message);
        sent.push({ cmd, args });
        await hold;
        return JSON.stringify({ id, ...answer(cmd) });
      },
    },
  },
};

const EVENTS: QuickEvent[] = [
  {
    event: 'Lakers vs. Celtics',
    eventId: '7',
    markets: [
      {
        question: 'Who wins?',
        cond: '0xc1',
        outcomes: [
          { label: 'Lakers', token: '11', title: 'Lakers vs. Celtics — Who wins? · Lakers', link: '/ladder?token=11&popup=true&title=L' },
          { label: 'Celtics', token: '12', title: 'Lakers vs. Celtics — Who wins? · Celtics', link: '/ladder?token=12&popup=true&title=C' },
        ],
      },
    ],
  },
];

const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await Promise.resolve();
  });

describe('markets quick list', () => {
  let host: HTMLElement;
  beforeAll(() => bridge());
  beforeEach(() => {
    sent.length = 0;
    hold = Promise.resolve();
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
    vi.restoreAllMocks();
  });

  it('shows loading, then the outcomes; a click opens the ladder through the engine and stays on the page', async () => {
    let release!: () => void;
    hold = new Promise((r) => (release = r));
    answer = (cmd) => (cmd === 'markets_quick' ? { ok: EVENTS } : { ok: { action: 'created' } });
    const before = location.href;
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    act(() => render(<QuickList />, host));
    expect(host.querySelector('.quick-note')?.textContent).toBe('Carregando mercados…');
    release();
    await settle();
    const links = [...host.querySelectorAll<HTMLAnchorElement>('a.quick-outcome')];
    expect(links.map((a) => a.textContent)).toEqual(['Lakers', 'Celtics']);
    expect(links[1].title).toBe('Abrir ladder · Celtics');

    act(() => links[1].click());
    await settle();
    expect(sent.at(-1)).toEqual({ cmd: 'ladder_open', args: EVENTS[0].markets[0].outcomes[1] });
    expect(location.href).toBe(before);
    expect(open).not.toHaveBeenCalled();
  });

  it('outside the desktop host opens the named browser window the engine answers with', async () => {
    answer = (cmd) =>
      cmd === 'markets_quick'
        ? { ok: EVENTS }
        : { ok: { action: 'browser', label: 'ladder-abc-0xyz', features: 'width=280,height=820' } };
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    act(() => render(<QuickList />, host));
    await settle();
    act(() => host.querySelector<HTMLAnchorElement>('a.quick-outcome')!.click());
    await settle();
    expect(open).toHaveBeenCalledWith('/ladder?token=11&popup=true&title=L', 'ladder-abc-0xyz', 'width=280,height=820');
  });

  it('a failed load says so and tries again on request; an empty answer says there are none', async () => {
    answer = () => ({ err: 'Gamma did not answer' });
    act(() => render(<QuickList />, host));
    await settle();
    expect(host.querySelector('.quick-error')?.textContent).toContain('A lista de mercados não carregou.');

    answer = () => ({ ok: [] });
    act(() => host.querySelector<HTMLButtonElement>('.quick-error button')!.click());
    await settle();
    expect(sent.filter((s) => s.cmd === 'markets_quick')).toHaveLength(2);
    expect(host.querySelector('.quick-note')?.textContent).toBe('Sem mercados disponíveis.');
  });
});
