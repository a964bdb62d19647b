// The market browser against a fake desktop host: what it draws from the engine's topics,
// what the trader's gestures send, and that a rows push leaves the rest of the window alone.
import { options, render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bridge, type MarketsRow, type MarketsRows, type MarketsState } from '../bridge';
import { MarketsView } from './MarketsView';

type Sent = { cmd: string; args: Record<string, unknown> };
const sent: Sent[] = [];
let viewportAnswer: (args: Record<string, unknown>) => unknown = () => null;

(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      async postMessage(message: string) {
        const { id, cmd, args } = JSON.parse(message);
        sent.push({ cmd, args });
        let ok: unknown = null;
        if (cmd === 'markets_viewport') ok = await viewportAnswer(args);
        if (cmd === 'markets_ladder') ok = { link: `/ladder?token=${args.token}`, token: args.token, title: 'Flamengo vs. Palmeiras — Match Odds · Flamengo' };
        if (cmd === 'position_ladder') ok = { link: '/ladder?token=p1', token: 'p1', title: 'Pos' };
        return JSON.stringify({ id, ok });
      },
    },
  },
};

const push = (topic: string, value: unknown) =>
  (window as unknown as { __quorvane: { dispatch(m: unknown): void } }).__quorvane.dispatch({ topic, value });
const settle = () =>
  act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
  });
const calls = (cmd: string) => sent.filter((s) => s.cmd === cmd);
const ph = (key: string, ...args: unknown[]) => ({ key, args, text: '' });
const plain = (text: string) => ({ key: '', args: [], text });

function state(extra: Partial<MarketsState> = {}): MarketsState {
  return {
    filters: { category: 'sports', timeFilter: 'today', search: '', sort: 'padrao', favoritesOnly: false },
    loading: false,
    more: false,
    games: 2,
    rowCount: 7,
    version: 1,
    confined: null,
    message: null,
    dark: false,
    gammaDirect: true,
    ...extra,
  };
}

function row(kind: MarketsRow['kind'], key: string, extra: Partial<MarketsRow> = {}): MarketsRow {
  return {
    kind,
    key,
    depth: 0,
    open: false,
    label: '',
    count: null,
    icon: '',
    star: null,
    time: '',
    live: false,
    status: null,
    money: '',
    moneyTip: [],
    selections: [],
    note: null,
    retry: false,
    ...extra,
  };
}

const sel = (label: string, odd: string, token: string, flash: 'none' | 'green' | 'red' = 'none') => ({
  label,
  odd,
  flash,
  token,
  title: ph('mercados.abrirLadderDe', label),
});

const TREE: MarketsRow[] = [
  row('sport', 'sport:soccer', { open: true, label: 'soccer', count: ph('mercados.ligasContagem', 4, 28) }),
  row('league', 'league:bra', {
    depth: 1,
    open: true,
    label: 'Brasileirão',
    icon: '⚽',
    count: plain('9'),
    star: { on: true, title: ph('mercados.tirarDosFavoritos') },
  }),
  row('game', 'g1', {
    depth: 2,
    open: true,
    label: 'Flamengo vs. Palmeiras',
    time: '16:00',
    live: true,
    money: '$1.2M',
    moneyTip: [ph('mercados.volumeNegociado', '$1,234,567'), ph('mercados.liquidezNaoInformada')],
    star: { on: false, title: ph('mercados.favoritarJogo') },
  }),
  row('market', 'g1::m1', {
    depth: 3,
    label: 'MATCH ODDS',
    money: '$800K',
    star: { on: false, title: ph('mercados.favoritarMercado') },
    selections: [sel('Flamengo', '1.92', 't1', 'green'), sel('Empate', '3.40', 't2', 'red')],
  }),
  row('market-more', 'g1::m1', { depth: 3, selections: [sel('Palmeiras', '—', 't3')] }),
  row('game', 'g2', { depth: 2, label: 'Grêmio vs. Inter', time: '21:30', status: ph('tempo.hoje', '21:30') }),
  row('note', 'g2', { depth: 3, note: ph('mercados.mercadosNaoVieram'), retry: true }),
];

const rowsAt = (first: number, list: MarketsRow[], version = 1, rowCount = list.length + first): MarketsRows => ({
  version,
  first,
  rowCount,
  rows: list,
});

describe('market browser', () => {
  let host: HTMLElement;

  beforeAll(() => bridge());
  afterAll(() => {
    viewportAnswer = () => null;
  });
  beforeEach(() => {
    sent.length = 0;
    viewportAnswer = () => null;
    host = document.createElement('div');
    document.body.appendChild(host);
    push('lang', { lang: 'pt', locale: 'pt-BR' });
    push('markets', state());
    push('markets_rows', rowsAt(0, [], 0, 0));
    push('markets_panels', { positions: false, orders: false });
    push('markets_account', { ready: false, walletLabel: '', balance: null, openOrders: 0 });
    push('markets_skin', { colors: {}, vars: {} });
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
  });

  async function mount() {
    act(() => render(<MarketsView />, host));
    await settle();
  }
  const q = <T extends HTMLElement = HTMLElement>(sel: string) => host.querySelector<T>(sel)!;
  const rowEl = (i: number) => q(`.mk-row[data-i="${i}"]`);

  it('starts the engine, then tells it the viewport again, and draws every kind of row', async () => {
    viewportAnswer = (a) => rowsAt(a.first as number, TREE, 2);
    await mount();
    expect(sent.map((s) => s.cmd)).toContain('markets_start');
    const vps = calls('markets_viewport');
    // Once when laid out, once more after the start.
    expect(vps.length).toBeGreaterThanOrEqual(2);
    expect(sent.findIndex((s) => s.cmd === 'markets_start')).toBeLessThan(sent.lastIndexOf(vps.at(-1)!));
    expect(vps[0].args).toMatchObject({ first: 0, perRow: 4 });

    expect(q('.mk-rows').style.height).toBe(`${TREE.length * 28}px`);
    expect(rowEl(4).style.top).toBe(`${4 * 28}px`);

    const sport = rowEl(0);
    expect(sport.className).toContain('mk-sport');
    expect(sport.textContent).toBe('▾⚽ Futebol4 lig · 28');

    const league = rowEl(1);
    expect(league.querySelector('.mk-icon')!.textContent).toBe('⚽');
    expect(league.querySelector<HTMLElement>('.mk-star')!.title).toBe('Tirar dos favoritos');
    expect(league.querySelector('.mk-star')!.getAttribute('aria-pressed')).toBe('true');
    expect(league.querySelector('.mk-count')!.textContent).toBe('9');

    const game = rowEl(2);
    expect([...game.children].map((c) => c.textContent)).toEqual(['▾', '☆', '16:00', 'Flamengo vs. Palmeiras', '● AO VIVO', '$1.2M']);
    expect(game.querySelector<HTMLElement>('.mk-money')!.title).toBe('Volume negociado: $1,234,567\nLiquidez não informada');
    expect(game.style.paddingLeft).toBe(`${6 + 2 * 14}px`);

    const market = rowEl(3);
    const buttons = [...market.querySelectorAll<HTMLElement>('.mk-sel')];
    expect(buttons.map((b) => [b.textContent, b.title])).toEqual([
      ['Flamengo1.92', 'Abrir ladder · Flamengo'],
      ['Empate3.40', 'Abrir ladder · Empate'],
    ]);
    expect(buttons.map((b) => b.querySelector('.mk-odd')!.className)).toEqual(['mk-odd mk-up', 'mk-odd mk-down']);
    expect(rowEl(4).querySelector('.mk-odd')!.className).toBe('mk-odd');
    expect(rowEl(4).textContent).toBe('Palmeiras—');

    expect(rowEl(5).querySelector('.mk-status')!.textContent).toBe('Hoje 21:30');
    expect(rowEl(5).querySelector('.mk-live')).toBeNull();
    expect(rowEl(6).textContent).toBe('Os outros mercados deste jogo não carregaram.Tentar de novo');

    // The language follows without new rows.
    act(() => push('lang', { lang: 'en', locale: 'en-US' }));
    await settle();
    expect(rowEl(0).textContent).toContain('⚽ Football');
  });

  it('sends each gesture with the row key: open, star, retry, Enter, and a selection opens its ladder', async () => {
    viewportAnswer = (a) => rowsAt(a.first as number, TREE, 2);
    await mount();
    sent.length = 0;

    act(() => rowEl(2).click());
    act(() => rowEl(2).querySelector<HTMLElement>('.mk-star')!.click());
    act(() => rowEl(6).querySelector<HTMLElement>('.mk-retry')!.click());
    act(() => {
      rowEl(1).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      // Enter on the star belongs to the star's button, not to the row.
      rowEl(1).querySelector('.mk-star')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    await settle();
    expect(sent).toEqual([
      { cmd: 'markets_toggle', args: { key: 'g1' } },
      { cmd: 'markets_star', args: { key: 'g1' } },
      { cmd: 'markets_retry', args: { key: 'g2' } },
      { cmd: 'markets_toggle', args: { key: 'league:bra' } },
    ]);

    sent.length = 0;
    act(() => rowEl(4).querySelector<HTMLElement>('.mk-sel')!.click());
    await settle();
    expect(sent).toEqual([
      { cmd: 'markets_ladder', args: { key: 'g1::m1', token: 't3' } },
      {
        cmd: 'ladder_open',
        args: { link: '/ladder?token=t3', token: 't3', title: 'Flamengo vs. Palmeiras — Match Odds · Flamengo' },
      },
    ]);
  });

  it('scrolling asks for the new window; a push draws at once and the answer it overtook is dropped', async () => {
    let answer: (v: unknown) => void = () => {};
    await mount();
    viewportAnswer = () => new Promise((r) => (answer = r));
    const list = q('.mk-list');
    list.scrollTop = 50 * 28;
    act(() => {
      list.dispatchEvent(new Event('scroll'));
    });
    await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    await settle();
    expect(calls('markets_viewport').at(-1)!.args).toEqual({ first: 42, count: 8 + 1 + 8, perRow: 4 });

    act(() => push('markets_rows', rowsAt(42, [row('game', 'new', { label: 'Newer' })], 9, 100)));
    await settle();
    expect(rowEl(42).textContent).toContain('Newer');

    act(() => answer(rowsAt(42, [row('game', 'old', { label: 'Older' })], 8, 100)));
    await settle();
    expect(rowEl(42).textContent).toContain('Newer');
    expect(host.querySelectorAll('.mk-row')).toHaveLength(1);
  });

  it('marks the version painted after the frame that drew it', async () => {
    await mount();
    act(() => push('markets_rows', rowsAt(0, [row('game', 'a', { label: 'A' })], 41)));
    await act(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 5))));
    expect(window.__marketsPainted).toBe(41);
    expect(typeof window.__marketsPaintedAt).toBe('number');
  });

  it('a rows push redraws the list only: no toolbar, title bar or panel renders again', async () => {
    push('markets_panels', { positions: true, orders: true });
    await mount();
    const hooks = options as unknown as { __r?: (v: { type: unknown }) => void };
    const previous = hooks.__r;
    const rendered: string[] = [];
    hooks.__r = (v) => {
      const name = (v.type as { name?: string }).name;
      if (name) rendered.push(name);
      previous?.(v);
    };
    try {
      act(() => push('markets_rows', rowsAt(0, TREE.slice(0, 3), 5)));
      act(() => push('markets', state({ version: 5, rowCount: 3 })));
      await settle();
      for (const outside of ['Toolbar', 'TitleBar', 'AccountPanels', 'PositionsPanel', 'OrdersPanel', 'Footer', 'ListMessages', 'MarketsView']) {
        expect(rendered, outside).not.toContain(outside);
      }
      expect(rendered).toContain('MarketsList');
      rendered.length = 0;

      // Only the row whose content changed draws again.
      const next = TREE.slice(0, 3).map((r) => ({ ...r }));
      next[2] = { ...next[2], money: '$1.3M' };
      act(() => push('markets_rows', rowsAt(0, next, 6)));
      await settle();
      expect(rendered.filter((n) => n === 'RowViewInner')).toHaveLength(1);
    } finally {
      hooks.__r = previous;
    }
  });

  it('toolbar: categories, favourites, search keystrokes, order, time filter, panels and reload', async () => {
    await mount();
    sent.length = 0;
    const cats = [...host.querySelectorAll<HTMLButtonElement>('.mk-cat')];
    expect(cats.map((b) => b.textContent)).toEqual(['Tudo', 'Esportes', 'Política', 'Cripto', 'Cultura Pop', 'Negócios', 'Ciência']);
    expect(cats.filter((b) => b.classList.contains('mk-on')).map((b) => b.textContent)).toEqual(['Esportes']);

    act(() => cats[2].click());
    const fav = q<HTMLButtonElement>('.mk-fav');
    expect(fav.title).toBe('Mostrar só os favoritos');
    act(() => fav.click());
    const search = q<HTMLInputElement>('.mk-search');
    expect(search.placeholder).toBe('Buscar…');
    for (const v of ['f', 'fl', 'fla']) {
      search.value = v;
      act(() => {
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    const sort = q<HTMLSelectElement>('.mk-sort');
    expect(sort.title).toBe('Ordem da lista');
    expect([...sort.options].map((o) => [o.value, o.textContent, o.title])).toEqual([
      ['padrao', 'Padrão', 'Esportes e ligas com mais jogos primeiro; os jogos na ordem do calendário.'],
      ['alfabetica', 'A–Z', 'Tudo em ordem alfabética — esportes, ligas e jogos.'],
    ]);
    sort.value = 'alfabetica';
    act(() => {
      sort.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const time = q<HTMLSelectElement>('.mk-timefilter');
    expect([...time.querySelectorAll('optgroup')].map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => o.value)])).toEqual([
      ['Jogos', ['live', 'starts1h', 'today', 'tomorrow']],
      ['Mercados', ['resolvesToday', 'resolvesWeek']],
    ]);
    expect(time.value).toBe('today');
    time.value = 'live';
    act(() => {
      time.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const [positions, orders] = [...host.querySelectorAll<HTMLButtonElement>('.mk-panel-toggle')];
    act(() => positions.click());
    act(() => orders.click());
    act(() => q<HTMLButtonElement>('.mk-reload').click());
    await settle();
    expect(sent).toEqual([
      { cmd: 'markets_set', args: { category: 'politics' } },
      { cmd: 'markets_set', args: { favoritesOnly: true } },
      { cmd: 'markets_set', args: { search: 'f' } },
      { cmd: 'markets_set', args: { search: 'fl' } },
      { cmd: 'markets_set', args: { search: 'fla' } },
      { cmd: 'markets_set', args: { sort: 'alfabetica' } },
      { cmd: 'markets_set', args: { timeFilter: 'live' } },
      { cmd: 'markets_panels', args: { positions: true } },
      { cmd: 'markets_panels', args: { orders: true } },
      { cmd: 'markets_reload', args: {} },
    ]);

    act(() => push('markets', state({ loading: true, filters: { ...state().filters, favoritesOnly: true } })));
    await settle();
    expect(q<HTMLButtonElement>('.mk-reload').disabled).toBe(true);
    expect(q('.mk-reload .mk-spin').classList.contains('mk-spinning')).toBe(true);
    expect(q('.mk-fav').classList.contains('mk-fav-on')).toBe(true);
    expect(q('.mk-fav').title).toBe('Mostrando só os favoritos');
    // What the trader typed stays while the box has the focus.
    expect(search.value).toBe('fla');
  });

  it('title bar: balance only when known, dark toggle with its titles, settings and sign-out; footer: wallet and games', async () => {
    await mount();
    expect(q('.mk-title').textContent).toBe('🗂️ Navegador de Mercados');
    expect(host.querySelector('.mk-balance')).toBeNull();
    expect(q('.mk-wallet').textContent).toBe('Carteira local');
    expect(q('.mk-games').textContent).toBe('2 jogos');
    expect(q('.mk-dark').title).toBe('Escurecer a lista e as ladders abertas');

    act(() => push('markets_account', { ready: true, walletLabel: '0x12ab…cdef', balance: 'pUSD 12.50', openOrders: 2 }));
    act(() => push('markets', state({ dark: true, games: 1 })));
    await settle();
    expect(q('.mk-balance').textContent).toBe('pUSD 12.50');
    expect(q('.mk-balance').title).toBe('Saldo pUSD');
    expect(q('.mk-wallet').textContent).toBe('0x12ab…cdef');
    expect(q('.mk-games').textContent).toBe('1 jogos');
    expect(q('.mk-dark').title).toBe('Voltar ao claro — a lista e as ladders abertas juntas');

    sent.length = 0;
    act(() => q('.mk-dark').click());
    act(() => q('.mk-signout').click());
    await settle();
    expect(sent).toEqual([
      { cmd: 'markets_dark', args: { on: false } },
      { cmd: 'clear_signing_key', args: {} },
    ]);
    expect(location.pathname).toBe('/');
  });

  it('puts the skin variables on its root and replaces them with the next skin', async () => {
    await mount();
    push('markets_skin', { colors: { azul: '#112233' }, vars: { '--mk-azul': '#112233', '--gt-title-b': '#112233' } });
    await settle();
    const root = q('.mk-view');
    expect(root.style.getPropertyValue('--mk-azul')).toBe('#112233');
    expect(root.style.getPropertyValue('--mk-row-h')).toBe('28px');
    push('markets_skin', { colors: {}, vars: { '--mk-papel': '#161719' } });
    await settle();
    expect(root.style.getPropertyValue('--mk-azul')).toBe('');
    expect(root.style.getPropertyValue('--mk-papel')).toBe('#161719');
  });

  it('list messages and bars: confined search, more arriving, a favourites message with its star', async () => {
    await mount();
    push(
      'markets',
      state({
        more: true,
        confined: { groups: plain('⚽ Futebol · Brasileirão'), category: ph('categorias.sports') },
        message: {
          title: ph('mercados.nadaEncontradoEm', plain('⚽ Futebol · Brasileirão')),
          detail: ph('mercados.masHa', 1),
          detail2: null,
          star: false,
          searchAll: true,
        },
      }),
    );
    await settle();
    expect(q('.mk-confined').textContent).toBe('Buscando em ⚽ Futebol · BrasileirãoBuscar em Esportes');
    expect(q('.mk-more').textContent).toBe('Ainda chegando mais jogos e esportes…');
    expect(q('.mk-message-title').textContent).toBe('Nada encontrado em ⚽ Futebol · Brasileirão.');
    expect(q('.mk-message-detail').textContent).toBe('Mas há 1 resultado em outros grupos.');
    const buttons = [...host.querySelectorAll<HTMLButtonElement>('.mk-search-all')];
    expect(buttons.map((b) => b.title)).toEqual([
      'Fechar os grupos abertos e buscar em Esportes',
      'Fechar os grupos abertos e buscar em Esportes',
    ]);
    sent.length = 0;
    act(() => buttons[1].click());
    await settle();
    expect(sent).toEqual([{ cmd: 'markets_search_all', args: {} }]);

    push(
      'markets',
      state({
        message: {
          title: ph('mercados.nenhumFavoritoAinda'),
          detail: ph('mercados.nenhumFavoritoAindaDetalhe1'),
          detail2: ph('mercados.nenhumFavoritoAindaDetalhe2'),
          star: true,
          searchAll: false,
        },
      }),
    );
    await settle();
    expect(host.querySelector('.mk-confined')).toBeNull();
    expect(host.querySelector('.mk-more')).toBeNull();
    expect(q('.mk-message-detail').textContent).toBe(
      'Clique na estrela ★ ao lado de uma liga, jogo ou mercado pra guardar aqui.',
    );
    expect(host.querySelector('.mk-search-all')).toBeNull();
  });

  it('panels: positions with totals, rows that open a ladder and the settled toggle; orders with cancel', async () => {
    const pos = (tokenId: string, title: string, outcome: string, up = true) => ({
      tokenId,
      title,
      outcome,
      prices: '40.0¢→50.0¢',
      value: '$5.00',
      pnl: up ? '+$1.00' : '-$1.00',
      pct: up ? '+25.00%' : '-25.00%',
      up,
    });
    push('markets_panels', { positions: true, orders: true });
    push('positions_panel', {
      loading: true,
      count: 1,
      total: '$5.00',
      pnl: '-$1.00',
      pct: '-16.67%',
      up: false,
      active: [pos('p1', '', '')],
      settled: [pos('s1', 'Done', 'Yes'), pos('s2', 'Dust', 'No', false)],
      toRedeem: 1,
    });
    push('orders_panel', { loading: false, orders: [{ id: 'o1', side: 'back', sideText: 'BUY', odd: 'odd 1.92', filled: '0/10' }] });
    await mount();

    expect(q('.mk-positions .mk-panel-head').textContent).toBe('Em jogo (1) · $5.00-$1.00 (-16.67%)⟳');
    expect(q('.mk-positions .mk-panel-head .mk-loss')).not.toBeNull();
    expect(q<HTMLButtonElement>('.mk-positions .mk-refresh').disabled).toBe(true);
    const first = q<HTMLButtonElement>('.mk-pos');
    expect(first.title).toBe('Abrir a ladder deste mercado');
    expect([...first.children].map((c) => c.textContent)).toEqual(['Mercado', '?', '40.0¢→50.0¢', '$5.00', '+$1.00 (+25.00%)']);

    const toggle = q<HTMLButtonElement>('.mk-settled-toggle');
    expect(toggle.textContent).toBe('▸ Encerradas (2) · 1 a resgatar');
    expect(host.querySelector('.mk-settled')).toBeNull();
    act(() => toggle.click());
    expect(host.querySelectorAll('.mk-settled .mk-pos')).toHaveLength(2);

    expect(q('.mk-orders .mk-panel-head').textContent).toBe('Ordens Abertas (1)⟳');
    expect(q('.mk-order').textContent).toBe('BUYodd 1.920/10Cancelar');
    expect(q('.mk-order .mk-tag').className).toContain('mk-side-back');

    sent.length = 0;
    act(() => first.click());
    act(() => q<HTMLButtonElement>('.mk-cancel').click());
    act(() => q<HTMLButtonElement>('.mk-orders .mk-refresh').click());
    await settle();
    expect(sent).toEqual([
      { cmd: 'position_ladder', args: { tokenId: 'p1' } },
      { cmd: 'orders_cancel_row', args: { key: 'o1' } },
      { cmd: 'orders_refresh', args: {} },
      { cmd: 'ladder_open', args: { link: '/ladder?token=p1', token: 'p1', title: 'Pos' } },
    ]);

    push('positions_panel', { loading: false, count: 0, total: '$0.00', pnl: '+$0.00', pct: '0.00%', up: true, active: [], settled: [], toRedeem: 0 });
    push('orders_panel', { loading: false, orders: [] });
    await settle();
    expect(q('.mk-positions .mk-panel-empty').textContent).toBe('Nenhuma posição em mercado aberto.');
    expect(q('.mk-orders .mk-panel-empty').textContent).toBe('Nenhuma ordem em aberto.');
    expect(host.querySelector('.mk-settled-toggle')).toBeNull();
  });
});
