// The ladder window around the grid, in a fake desktop host: what each gesture sends to the
// engine, what the keyboard does and does not do, and what the page draws from the topics.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge, type GameMenu, type Header, type Shortcuts } from '../bridge';
import { playChime } from './chimes';
import { LadderView } from './LadderView';
import { clampPanelHeight } from './OrdersPanel';
import { pageLoad } from './window_ops';

vi.mock('./chimes', () => ({ playChime: vi.fn(() => true) }));

type Sent = { cmd: string; args: Record<string, unknown> };
const sent: Sent[] = [];
const replies: Record<string, unknown> = {};
const refused = new Set<string>();
(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      postMessage(message: string) {
        const { id, cmd, args } = JSON.parse(message);
        sent.push({ cmd, args: args ?? {} });
        if (refused.has(cmd)) return Promise.resolve(JSON.stringify({ id, err: `unknown command ${cmd}` }));
        const ok = cmd === 'ladder_viewport' ? { rows: [] } : cmd in replies ? replies[cmd] : null;
        return Promise.resolve(JSON.stringify({ id, ok }));
      },
    },
  },
};

const push = (topic: string, value: unknown) =>
  act(() => (window as unknown as { __quorvane: { dispatch(m: unknown): void } }).__quorvane.dispatch({ topic, value }));
const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await Promise.resolve();
  });
const QUIET = new Set(['ladder_viewport', 'window_focused', 'exchange_status_start', 'window_set_title', 'ladder_register', 'ladder_min_width', 'ladder_hover']);
const commands = () => sent.filter((s) => !QUIET.has(s.cmd));

const META = {
  token: '77',
  title: 'Corinthians vs. São Paulo — Resultado · Corinthians',
  popup: true,
  ev: '901',
  columns: ['lay', 'odd', 'back'],
  tracks: '1fr 1fr 1fr',
  minWidth: 84,
  rowCount: 99,
  rowHeight: 18,
  currentRow: null,
  centreRow: 49,
  centerSeq: 0,
  status: 'live',
};

const SHORTCUTS: Shortcuts = {
  enabled: true,
  digitsSelectStake: true,
  actions: [],
  conflicts: false,
  bindings: { Delete: 'cancelAll', C: 'center', 'Shift+F': 'closeMarket', ',': 'openSettings' },
};

const HEADER: Header = {
  name: 'Corinthians',
  event: 'Corinthians vs. São Paulo — Resultado',
  selection: 'Corinthians',
  nameMenu: true,
  result: { t: '+$0.00', cls: 'flat' },
  approx: false,
  loses: null,
  hasPosition: false,
  projection: null,
  floor: null,
  merge: null,
  release: null,
  lines: null,
  collapsed: false,
};

const LAYOUT = {
  order: ['pnl', 'mybets', 'lay', 'odd', 'back', 'vol', 'bar', 'trend'],
  hidden: ['trend'],
  invertOdds: false,
  stakes: [10, 50, 100],
  valueMode: 'stake',
  swapDepth: false,
  showFees: true,
  avisoPlantadaSeg: 0,
  cancelarAntesDeSair: 'nada',
  juntarAutomatico: false,
  groupTicks: true,
  sound: false,
  statusBar: true,
  menuSoFavoritos: false,
  valorPorJanela: false,
  centreOnOpen: true,
};

const TRADING = { selectedSize: 50, valueMode: 'stake', ownMode: null, moneyMode: true, hasPosition: false, closeArmed: false, canLay: true };

let host: HTMLElement;
const $ = <T extends Element = HTMLElement>(sel: string) => host.querySelector<T & HTMLElement>(sel);
const $$ = (sel: string) => [...host.querySelectorAll<HTMLElement>(sel)];

async function open(topics: Record<string, unknown> = {}) {
  for (const t of ['ladder', 'ladder_header', 'ladder_trading', 'ladder_shortcuts', 'ladder_menu', 'ladder_orders', 'ladder_alert', 'ladder_window', 'ladder_layout']) push(t, null);
  act(() => render(<LadderView />, host));
  push('ladder', META);
  push('ladder_header', HEADER);
  push('ladder_trading', TRADING);
  push('ladder_shortcuts', SHORTCUTS);
  push('ladder_layout', LAYOUT);
  push('ladder_window', { pinned: false, ordersVisible: true, ordersHeight: 150, width: 300, height: 800 });
  for (const [t, v] of Object.entries(topics)) push(t, v);
  await settle();
  sent.length = 0;
}

function key(init: KeyboardEventInit, target: EventTarget = document.body) {
  const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

const press = (el: EventTarget, init: MouseEventInit = {}) =>
  act(() => {
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, buttons: 1, ...init }));
  });
const click = (el: HTMLElement) => act(() => el.click());
const rightClick = (el: HTMLElement) =>
  act(() => {
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 }));
  });

describe('ladder window', () => {
  beforeAll(() => bridge());
  beforeEach(() => {
    sent.length = 0;
    for (const k of Object.keys(replies)) delete replies[k];
    refused.clear();
    vi.mocked(playChime).mockClear();
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
    vi.useRealTimers();
  });

  describe('keyboard', () => {
    it.each([
      { name: 'a bound key goes to the engine', shortcuts: SHORTCUTS, e: { key: 'Delete' }, want: [{ combo: 'Delete' }], prevented: true },
      { name: 'a bound letter, typed lower-case', shortcuts: SHORTCUTS, e: { key: 'c' }, want: [{ combo: 'C' }], prevented: true },
      { name: 'a combination with Shift', shortcuts: SHORTCUTS, e: { key: 'F', shiftKey: true }, want: [{ combo: 'Shift+F' }], prevented: true },
      { name: 'an unbound key does nothing and keeps its default', shortcuts: SHORTCUTS, e: { key: 'X' }, want: [], prevented: false },
      { name: 'a digit picks a preset', shortcuts: SHORTCUTS, e: { key: '2' }, want: [{ combo: '2' }], prevented: true },
      { name: 'a digit with the digits option off', shortcuts: { ...SHORTCUTS, digitsSelectStake: false }, e: { key: '2' }, want: [], prevented: false },
      { name: '0 is no preset', shortcuts: SHORTCUTS, e: { key: '0' }, want: [], prevented: false },
      { name: 'a modifier alone', shortcuts: SHORTCUTS, e: { key: 'Shift', shiftKey: true }, want: [], prevented: false },
      { name: 'a held key repeating', shortcuts: SHORTCUTS, e: { key: 'F', shiftKey: true, repeat: true }, want: [], prevented: false },
      { name: 'shortcuts off: a bound key', shortcuts: { ...SHORTCUTS, enabled: false, bindings: {} }, e: { key: 'Delete' }, want: [], prevented: false },
      { name: 'shortcuts off: a digit', shortcuts: { ...SHORTCUTS, enabled: false, bindings: {} }, e: { key: '1' }, want: [], prevented: false },
      { name: 'no record yet', shortcuts: null, e: { key: 'Delete' }, want: [], prevented: false },
    ])('$name', async ({ shortcuts, e, want, prevented }) => {
      await open({ ladder_shortcuts: shortcuts });
      const ev = key(e);
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_key').map((s) => s.args)).toEqual(want);
      expect(ev.defaultPrevented).toBe(prevented);
    });

    it.each([
      { name: 'Ctrl+Shift+D', e: { key: 'D', ctrlKey: true, shiftKey: true } },
      { name: 'Cmd+Shift+d', e: { key: 'd', metaKey: true, shiftKey: true } },
    ])('$name copies the diagnostics even with the shortcuts off', async ({ e }) => {
      replies.ladder_diag_copy = { copied: true };
      await open({ ladder_shortcuts: { ...SHORTCUTS, enabled: false, bindings: {} } });
      const ev = key(e);
      await settle();
      expect(ev.defaultPrevented).toBe(true);
      expect(commands().map((s) => s.cmd)).toEqual(['ladder_diag_copy']);
    });

    it.each([
      { name: 'the host copied: the engine says so', reply: { copied: true }, clipboard: true, engineHears: true, want: [] },
      { name: 'the page copied: it tells the engine', reply: { copied: false, text: 'log' }, clipboard: true, engineHears: true, want: [{ copied: true }] },
      { name: 'nothing could copy: the engine hears that too', reply: { copied: false, text: 'log' }, clipboard: false, engineHears: true, want: [{ copied: false }] },
      { name: 'an engine that cannot hear it: the page says it', reply: { copied: false, text: 'log' }, clipboard: true, engineHears: false, want: [{ copied: true }], toast: 'Diagnóstico copiado' },
    ])('diagnostics copy: $name', async ({ reply, clipboard, engineHears, want, toast }) => {
      replies.ladder_diag_copy = reply;
      if (!engineHears) refused.add('ladder_diag_copied');
      const writeText = vi.fn(() => (clipboard ? Promise.resolve() : Promise.reject(new Error('denied'))));
      vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText } as unknown as Clipboard);
      vi.spyOn(console, 'log').mockImplementation(() => {});
      await open();
      click($('.gt-diag')!);
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_diag_copied').map((s) => s.args)).toEqual(want);
      expect($('.gt-message-title')?.textContent ?? null).toBe(toast ?? null);
      vi.restoreAllMocks();
    });

    it('typing in the stake box never triggers a shortcut; the box takes the text', async () => {
      await open();
      const box = $<HTMLInputElement>('.gt-stake-box')!;
      box.focus();
      for (const k of ['c', 'C', 'Delete', '2', ',']) key({ key: k }, box);
      key({ key: 'F', shiftKey: true }, box);
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_key')).toEqual([]);
    });

    it('the settings answer opens the panel, and while it is open no key reaches the engine', async () => {
      replies.ladder_key = { action: 'openSettings' };
      await open();
      key({ key: ',' });
      await settle();
      expect($('.lcfg-dialog')).not.toBeNull();
      sent.length = 0;
      key({ key: 'Delete' });
      key({ key: '1' });
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_key')).toEqual([]);
    });
  });

  describe('selection header', () => {
    it('the stake box sets each typed integer above 0 and shows the selected size again on leaving', async () => {
      await open();
      const box = $<HTMLInputElement>('.gt-stake-box')!;
      expect(box.value).toBe('50');
      expect(box.title).toBe('Valor da ordem em US$');
      const type = (v: string) =>
        act(() => {
          box.value = v;
          box.dispatchEvent(new Event('input', { bubbles: true }));
        });
      for (const v of ['', '0', '-3', 'x', '2', '25']) type(v);
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_stake').map((s) => s.args)).toEqual([{ size: 2 }, { size: 25 }]);
      // The engine answers with its own size; the box keeps the typing until it is left.
      push('ladder_trading', { ...TRADING, selectedSize: 25 });
      type('');
      expect(box.value).toBe('');
      act(() => {
        box.focus();
        box.blur();
      });
      expect(box.value).toBe('25');
      push('ladder_trading', { ...TRADING, moneyMode: false, valueMode: 'cotas' });
      expect(box.title).toBe('Tamanho da ordem em cotas');
    });

    it('value-mode button: lists the three modes with the current one marked, sets the chosen one, closes on a press outside or Escape', async () => {
      await open();
      const button = $('.gt-mode-button')!;
      expect(button.textContent).toBe('$');
      expect(button.title).toBe('Stake — Dinheiro — no Lay o valor é o que você GANHA. Clique para escolher');
      click(button);
      const items = () => $$('.gt-mode-menu .gt-menu-item');
      expect(items().map((i) => i.textContent)).toEqual(['CCotas', '$Stake', 'RResponsabilidade']);
      expect(items().map((i) => i.classList.contains('gt-current'))).toEqual([false, true, false]);
      click(items()[2]!);
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([['ladder_value_mode', { mode: 'liability' }]]);
      expect($('.gt-mode-menu')).toBeNull();

      click(button);
      press(document.body);
      expect($('.gt-mode-menu')).toBeNull();
      click(button);
      expect(document.activeElement).toBe(items()[1]); // the keyboard lands on the current mode
      key({ key: 'Escape' }, items()[0]!);
      expect($('.gt-mode-menu')).toBeNull();
      expect(document.activeElement).toBe(button);
      click(button);
      click(button);
      expect($('.gt-mode-menu')).toBeNull();
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_key')).toEqual([]);
    });

    it('line arrows: shown when a neighbour exists, disabled without one, each sends its step', async () => {
      await open({ ladder_header: { ...HEADER, lines: { up: null, down: null } } });
      expect($('.gt-line-arrow')).toBeNull();
      push('ladder_header', { ...HEADER, lines: { up: { label: 'Total 3.5 · Mais' }, down: null } });
      const [up, down] = $$('.gt-line-arrow') as HTMLButtonElement[];
      expect([up!.title, up!.disabled]).toEqual(['Linha maior: Total 3.5 · Mais', false]);
      expect([down!.title, down!.disabled]).toEqual(['Não há linha menor neste mercado', true]);
      click(up!);
      push('ladder_header', { ...HEADER, lines: { up: null, down: { label: 'Total 1.5 · Mais' } } });
      click($$('.gt-line-arrow')[1]!);
      await settle();
      expect(commands().map((s) => s.args)).toEqual([{ step: 1 }, { step: -1 }]);
    });

    it.each([
      { name: 'unknown result', h: { result: null }, want: ['…'] },
      { name: 'approximate result', h: { result: { t: '-$3.20', cls: 'down' }, approx: true }, want: ['~-$3.20'] },
      {
        name: 'a position: both sides and the locked floor',
        h: { result: { t: '+$4.00', cls: 'up' }, loses: { t: '+$1.00', cls: 'up' }, hasPosition: true, floor: { t: '+$1.00', cls: 'up' } },
        want: ['+$4.00', '🔒 +$1.00', '+$1.00'],
      },
      {
        name: 'projecting with a fee: the merge button and the floor wait',
        h: {
          floor: { t: '+$1.00', cls: 'up' },
          projection: { wins: { t: '+$7.50', cls: 'up' }, loses: { t: '-$2.50', cls: 'down' }, fee: '0.12', feeValue: 0.12 },
          merge: { pairs: '$1.20', value: 1.2, busy: false },
        },
        want: ['+$0.00', '→', '+$7.50', '%0.12', '…', '→', '-$2.50'],
      },
      { name: 'merge button and release button', h: { merge: { pairs: '$1.20', value: 1.2, busy: false }, release: false }, want: ['+$0.00', '🔓 Liberar', '⇄ $1.20'] },
      { name: 'both busy', h: { merge: { pairs: '$1.20', value: 1.2, busy: true }, release: true }, want: ['+$0.00', '🔓 …', '⇄ …'] },
    ])('money row: $name', async ({ h, want }) => {
      await open({ ladder_header: { ...HEADER, ...h } });
      const shown = [...$('.gt-money-row')!.children].map((c) => c.textContent).filter((x) => x !== '');
      expect(shown).toEqual(want);
    });

    it('money row buttons send merge and release; tooltips name the selection', async () => {
      await open({ ladder_header: { ...HEADER, merge: { pairs: '$1.20', value: 1.2, busy: false }, release: false } });
      expect($('.gt-wins')!.title).toContain('SE CORINTHIANS VENCER');
      expect($('.gt-merge')!.title).toContain('Juntar 1.20 pares');
      click($('.gt-merge')!);
      click($('.gt-release')!);
      await settle();
      expect(commands().map((s) => s.cmd)).toEqual(['ladder_merge', 'ladder_release']);
    });

    it('the name: the engine\'s, else the title, else "Seleção"', async () => {
      await open({ ladder_header: { ...HEADER, name: '' } });
      expect($('.gt-name')!.textContent).toBe(META.title);
      push('ladder', { ...META, title: '' });
      expect($('.gt-name')!.textContent).toBe('Seleção');
    });
  });

  describe('menus', () => {
    const MENU: GameMenu = {
      status: 'ready',
      groups: [
        { id: 'totals', markets: [{ name: 'Total de Gols 2.5', current: false, items: [{ key: 't25o', label: 'Mais 2.5', odd: '1.90', current: false }] }] },
        {
          id: 'match_odds',
          markets: [
            {
              name: 'Resultado',
              current: true,
              items: [
                { key: 'cor', label: 'Corinthians', odd: '2.10', current: true },
                { key: 'spfc', label: 'São Paulo', odd: '3.40', current: false },
              ],
            },
          ],
        },
      ],
      selections: [
        { key: 'cor', label: 'Corinthians', odd: '2.10', current: true },
        { key: 'spfc', label: 'São Paulo', odd: '—', current: false },
      ],
      filtered: false,
      total: 2,
    };

    it('selection menu: opens on the name, picks here on a click and in a new window on a right click', async () => {
      await open();
      click($('.gt-name-button')!);
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([['ladder_menu_open', {}]]);
      expect($('.gt-selection-menu')!.textContent).toBe('carregando…');
      push('ladder_menu', { ...MENU, status: 'failed' });
      expect($('.gt-selection-menu')!.textContent).toBe('não foi possível carregar');
      push('ladder_menu', { ...MENU, selections: [] });
      expect($('.gt-selection-menu')!.textContent).toBe('sem outras seleções');
      push('ladder_menu', MENU);
      const items = $$('.gt-selection-menu .gt-menu-item');
      expect(items.map((i) => [i.textContent, i.title])).toEqual([
        ['Corinthians2.10', 'É a seleção desta janela'],
        ['São Paulo—', 'São Paulo — clique troca nesta janela · botão direito abre em janela nova'],
      ]);
      sent.length = 0;
      click(items[0]!); // the current one: nothing to switch to
      expect($('.gt-selection-menu')).toBeNull();
      click($('.gt-name-button')!);
      click($$('.gt-selection-menu .gt-menu-item')[1]!);
      click($('.gt-name-button')!);
      rightClick($$('.gt-selection-menu .gt-menu-item')[1]!);
      await settle();
      expect(commands().filter((s) => s.cmd === 'ladder_menu_pick').map((s) => s.args)).toEqual([
        { key: 'spfc', newWindow: false },
        { key: 'spfc', newWindow: true },
      ]);
    });

    it('markets menu: a right click on the title bar; groups in their order; Escape and a press outside close it', async () => {
      await open({ ladder_menu: MENU });
      const bar = $('.ladder-titlebar')!;
      const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      act(() => {
        bar.dispatchEvent(ev);
      });
      expect(ev.defaultPrevented).toBe(true);
      expect($$('.gt-menu-heading').map((h) => h.textContent)).toEqual(['Vencedor / Match Odds', 'Totais (Over/Under)']);
      expect($('.gt-menu-foot')!.textContent).toBe('clique: troca nesta · direito: janela nova');
      key({ key: 'Escape' }, $('.gt-markets-menu .gt-menu-item')!);
      expect($('.gt-markets-menu')).toBeNull();

      rightClick($('.gt-name-button')!);
      expect($('.gt-markets-menu')).not.toBeNull();
      const inside = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      act(() => {
        $('.gt-menu-heading')!.dispatchEvent(inside);
      });
      expect(inside.defaultPrevented).toBe(true);
      press($('.gt-stake-box')!);
      expect($('.gt-markets-menu')).toBeNull();

      rightClick(bar);
      rightClick($$('.gt-markets-menu .gt-menu-item')[2]!); // Mais 2.5
      await settle();
      expect($('.gt-markets-menu')).toBeNull();
      expect(commands().filter((s) => s.cmd !== 'ladder_menu_open').map((s) => [s.cmd, s.args])).toEqual([['ladder_menu_pick', { key: 't25o', newWindow: true }]]);
      expect(commands().filter((s) => s.cmd === 'ladder_key')).toEqual([]);
    });

    it.each([
      { name: 'loading', menu: { ...MENU, status: 'loading' }, note: 'carregando…' },
      { name: 'failed', menu: { ...MENU, status: 'failed' }, note: 'Não foi possível carregar os mercados' },
      { name: 'no market', menu: { ...MENU, groups: [], total: 0 }, note: 'nenhum mercado aberto' },
      { name: 'no favourite', menu: { ...MENU, groups: [], filtered: true, total: 9 }, note: 'Nenhum mercado favoritado neste jogo.' },
    ])('markets menu empty state: $name', async ({ menu, note }) => {
      await open({ ladder_menu: menu });
      rightClick($('.ladder-titlebar')!);
      expect($('.gt-menu-note')!.textContent).toBe(note);
      expect($('.gt-menu-foot')).toBeNull();
    });

    it('favourites only: "show every market" lifts the filter for this opening', async () => {
      await open({ ladder_menu: { ...MENU, filtered: true, total: 33 } });
      rightClick($('.ladder-titlebar')!);
      click($('.gt-menu-all')!);
      await settle();
      expect($('.gt-menu-all')!.textContent).toBe('Mostrar todos os mercados (33)');
      expect(commands().map((s) => s.args)).toEqual([{}, { all: true }]);
    });

    it('without an event id there is no markets menu', async () => {
      await open({ ladder: { ...META, ev: '' } });
      rightClick($('.ladder-titlebar')!);
      expect($('.gt-markets-menu')).toBeNull();
    });
  });

  describe('switching', () => {
    it('the engine\'s destination loads here, or opens a new ladder window; a malformed one does nothing', async () => {
      const go = vi.spyOn(pageLoad, 'go').mockImplementation(() => {});
      await open();
      push('ladder_goto', { link: '/ladder?token=9', token: '9', title: 'Jogo — Total · Mais', newWindow: false });
      push('ladder_goto', { link: '/ladder?token=8', token: '8', title: 'Jogo — Total · Menos', newWindow: true });
      push('ladder_goto', { link: '', newWindow: false });
      push('ladder_goto', null);
      await settle();
      expect(go.mock.calls).toEqual([['/ladder?token=9']]);
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([['ladder_open', { link: '/ladder?token=8', token: '8', title: 'Jogo — Total · Menos' }]]);
      go.mockRestore();
    });
  });

  describe('title bar', () => {
    it('cuts the event, never the selection', async () => {
      await open();
      expect($('.ladder-title-event')!.textContent).toBe('Corinthians vs. São Paulo — Resultado');
      expect($('.ladder-title-selection')!.textContent).toBe(' · Corinthians');
      expect($('.ladder-title')!.textContent).toBe(META.title);
    });

    it('collapse sends the title and leaves only the bar; expand asks the engine back; pin follows the settings', async () => {
      await open();
      click($('.gt-tbtn-collapse')!);
      await settle();
      expect($('.gt-ladder')!.classList.contains('gt-collapsed')).toBe(true);
      expect($('.gt-tbtn-collapse')!.title).toBe('Expandir ladder');
      push('ladder_header', { ...HEADER, collapsed: true });
      click($('.gt-tbtn-collapse')!);
      click($('.gt-tbtn-pin')!);
      push('ladder_window', { pinned: true, ordersVisible: true, ordersHeight: 150, width: 300, height: 800 });
      expect($('.gt-tbtn-pin')!.classList.contains('gt-lit')).toBe(true);
      expect($('.gt-tbtn-pin')!.title).toBe('Desafixar janela');
      click($('.gt-tbtn-pin')!);
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([
        ['ladder_collapse', { title: META.title }],
        ['ladder_expand', {}],
        ['ladder_pin', { on: true }],
        ['window_set_always_on_top', { on: true }],
        ['ladder_pin', { on: false }],
      ]);
      expect($('.gt-ladder')!.classList.contains('gt-collapsed')).toBe(false);
    });
  });

  describe('strips', () => {
    it('status tools: Fechar only with a position; diagnostics; sound on plays the buy chime; settings opens the panel', async () => {
      replies.ladder_diag_copy = { copied: true };
      await open();
      expect($('.gt-close-market')).toBeNull();
      push('ladder_trading', { ...TRADING, hasPosition: true });
      click($('.gt-close-market')!);
      click($('.gt-diag')!);
      click($('.gt-sound')!);
      push('ladder_layout', { ...LAYOUT, sound: true });
      expect($('.gt-sound')!.title).toBe('Som ligado: avisa quando casa e quando fecha');
      click($('.gt-sound')!);
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([
        ['ladder_close_market', {}],
        ['ladder_diag_copy', {}],
        ['ladder_layout_update', { patch: { sound: true } }],
        ['ladder_layout_update', { patch: { sound: false } }],
      ]);
      expect(vi.mocked(playChime).mock.calls).toEqual([['buy']]);
      click($('.gt-settings')!);
      expect($('.lcfg-dialog')).not.toBeNull();
      click($('.lcfg-close')!);
      expect($('.lcfg-dialog')).toBeNull();
    });

    it('stakes bar: one button per preset, the selected one lit, a click selects', async () => {
      await open();
      expect($$('.gt-stake').map((b) => [b.textContent, b.classList.contains('gt-lit')])).toEqual([
        ['10', false],
        ['50', true],
        ['100', false],
      ]);
      click($$('.gt-stake')[2]!);
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([['ladder_stake', { size: 100 }]]);
    });

    it('token strip: only outside pop-ups; connect with the typed token, stop while connected', async () => {
      await open();
      expect($('.gt-token-strip')).toBeNull();
      push('ladder', { ...META, popup: false, token: '', status: 'offline' });
      const field = $<HTMLInputElement>('.gt-token-field')!;
      expect(field.disabled).toBe(false);
      act(() => {
        field.value = ' 0xabc ';
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
      click($('.gt-token-button')!);
      push('ladder', { ...META, popup: false, token: '0xabc', status: 'connecting' });
      expect($<HTMLInputElement>('.gt-token-field')!.disabled).toBe(true);
      expect($('.gt-token-button')!.textContent).toBe('Parar');
      click($('.gt-token-button')!);
      await settle();
      expect(commands().map((s) => s.args)).toEqual([
        { token: '0xabc', on: true },
        { token: '0xabc', on: false },
      ]);
    });

    it('with the messages off nothing is shown, yet the diagnostics are still copied', async () => {
      replies.ladder_diag_copy = { copied: true };
      await open({ ladder_layout: { ...LAYOUT, statusBar: false } });
      key({ key: 'D', ctrlKey: true, shiftKey: true });
      await settle();
      const toast = { seq: 7, title: { key: 'ladder.avisos.erro', args: [] }, description: [], destructive: true };
      push('ladder', { ...META, toast });
      expect(commands().map((s) => s.cmd)).toEqual(['ladder_diag_copy']);
      expect($('.gt-message')).toBeNull();
      // Nor a notice of the page's own.
      refused.add('ladder_diag_copied');
      replies.ladder_diag_copy = { copied: false, text: 'log' };
      key({ key: 'D', ctrlKey: true, shiftKey: true });
      await settle();
      expect($('.gt-message')).toBeNull();
    });
  });

  describe('orders panel', () => {
    const ORDERS = {
      unmatched: [
        { id: 'o1', side: 'back', odd: '2.10', amount: '50', entry: false },
        { id: 'o2', side: 'lay', odd: '1.90', amount: '$12.00', entry: true },
      ],
      matched: [],
    };

    it('rows with side tags, the entry tag, "none" for an empty list; cancel and hide go to the engine', async () => {
      await open({ ladder_orders: ORDERS });
      expect($('.gt-orders-title')!.textContent).toBe('Orders · 2 unmatched · 0 matched');
      const rows = $$('.gt-unmatched .gt-order-row');
      expect(rows.map((r) => [...r.children].map((c) => c.textContent))).toEqual([
        ['BACK', '2.10', '50', '×'],
        ['LAY', '1.90', '$12.00', 'entrada', '×'],
      ]);
      expect($('.gt-matched .gt-orders-none')!.textContent).toBe('none');
      expect($('.gt-orders-heading')!.textContent).toBe('Unmatched (2)');
      click(rows[1]!.querySelector<HTMLElement>('.gt-order-cancel')!);
      click($('.gt-orders-toggle')!);
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([
        ['ladder_cancel', { scope: 'one', id: 'o2' }],
        ['ladder_orders_panel', { visible: false }],
      ]);
      push('ladder_window', { pinned: false, ordersVisible: false, ordersHeight: 150, width: 300, height: 800 });
      expect($('.gt-orders-columns')).toBeNull();
      expect($('.gt-orders-toggle')!.textContent).toBe('Show');
    });

    it('the splitter: live height while dragging, saved once on release, clamped', async () => {
      const inner = window.innerHeight;
      await open({ ladder_orders: ORDERS });
      const panel = () => $('.gt-orders')!;
      expect(panel().style.height).toBe('150px');
      press($('.gt-orders-title')!, { clientY: 500 });
      act(() => {
        window.dispatchEvent(new MouseEvent('mousemove', { clientY: 460 }));
      });
      expect(panel().style.height).toBe('190px');
      act(() => {
        window.dispatchEvent(new MouseEvent('mousemove', { clientY: 500 - inner }));
      });
      expect(panel().style.height).toBe(`${inner * 0.75}px`);
      act(() => {
        window.dispatchEvent(new MouseEvent('mouseup', { clientY: 700 }));
      });
      await settle();
      expect(commands().map((s) => [s.cmd, s.args])).toEqual([['ladder_orders_panel', { height: 60 }]]);
      act(() => {
        window.dispatchEvent(new MouseEvent('mousemove', { clientY: 100 }));
      });
      expect(panel().style.height).toBe('150px');
    });

    it.each([
      { h: 150, inner: 800, want: 150 },
      { h: 10, inner: 800, want: 60 },
      { h: 700, inner: 800, want: 600 },
      { h: 100, inner: 60, want: 60 },
      { h: Number.NaN, inner: 800, want: 60 },
    ])('height $h in a window of $inner → $want', ({ h, inner, want }) => {
      expect(clampPanelHeight(h, inner)).toBe(want);
    });
  });

  describe('alerts and chimes', () => {
    it('blinks while the engine says so; a press anywhere acknowledges and still reaches its target', async () => {
      await open();
      press(document.body);
      expect($('.gt-blink-frame')).toBeNull();
      push('ladder_alert', { blink: true });
      expect($('.gt-blink-frame')).not.toBeNull();
      expect($('.gt-ladder')!.classList.contains('gt-blinking')).toBe(true);
      const order: string[] = [];
      const spy = (e: Event) => order.push(e.type);
      $('.ladder-titlebar')!.addEventListener('mousedown', spy);
      press($('.ladder-titlebar')!, { button: 2, buttons: 2 });
      push('ladder_alert', { blink: false });
      press(document.body);
      await settle();
      expect(commands().map((s) => s.cmd)).toEqual(['ladder_stale_ack']);
      expect(order).toEqual(['mousedown']);
      expect($('.gt-blink-frame')).toBeNull();
    });

    it('plays each chime the engine sends', async () => {
      await open();
      push('ladder_chime', { kind: 'sell' });
      push('ladder_chime', { kind: 'stale' });
      expect(vi.mocked(playChime).mock.calls).toEqual([['sell'], ['stale']]);
    });
  });
});
