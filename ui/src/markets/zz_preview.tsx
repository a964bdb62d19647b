import { render } from 'preact';
import { bridge } from '../bridge';
import '../styles.css';
import { MarketsView } from './MarketsView';

const ph = (key: string, ...args: unknown[]) => ({ key, args, text: '' });
const plain = (text: string) => ({ key: '', args: [], text });
function row(kind: string, key: string, extra: Record<string, unknown> = {}) {
  return { kind, key, depth: 0, open: false, label: '', count: null, icon: '', star: null, time: '', live: false, status: null, money: '', moneyTip: [], selections: [], note: null, retry: false, ...extra };
}
const sel = (label: string, odd: string, token: string, flash = 'none') => ({ label, odd, flash, token, title: ph('mercados.abrirLadderDe', label) });
const all: unknown[] = [];
all.push(row('sport', 'sport:soccer', { open: true, label: 'soccer', count: ph('mercados.ligasContagem', 4, 28) }));
for (let l = 0; l < 6; l++) {
  all.push(row('league', `league:${l}`, { depth: 1, open: true, label: `Liga ${l} Brasileirão`, icon: '⚽', count: plain('9'), star: { on: l === 0, title: ph('mercados.favoritarLiga') } }));
  for (let g = 0; g < 5; g++) {
    all.push(row('game', `g${l}-${g}`, { depth: 2, open: g === 0, label: `Time ${g} vs. Outro Time ${l}`, time: '16:00', live: g === 1, money: '$1.2M', moneyTip: [ph('mercados.volumeNegociado', '$1,234,567')], star: { on: g === 2, title: ph('mercados.favoritarJogo') }, status: g === 1 ? null : ph('tempo.hoje', '21:30') }));
    if (g === 0) {
      all.push(row('market', `m${l}`, { depth: 3, label: 'MATCH ODDS', money: '$800K', star: { on: false, title: ph('mercados.favoritarMercado') }, selections: [sel('Flamengo', '1.92', 't1', 'green'), sel('Empate', '3.40', 't2', 'red'), sel('Palmeiras muito longo', '4.10', 't3')] }));
      all.push(row('market', `mt${l}`, { depth: 3, label: 'TOTAL 2.5', money: '$80K', star: { on: true, title: ph('mercados.favoritarMercado') }, selections: [sel('Over', '1.80', 't4'), sel('Under', '2.05', 't5')] }));
      all.push(row('note', `n${l}`, { depth: 3, note: ph('mercados.mercadosNaoVieram'), retry: true }));
    }
  }
}
(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      async postMessage(message: string) {
        const { id, cmd, args } = JSON.parse(message);
        let ok: unknown = null;
        if (cmd === 'markets_viewport') ok = { version: 1, first: args.first, rowCount: all.length, rows: all.slice(args.first, args.first + args.count) };
        return JSON.stringify({ id, ok });
      },
    },
  },
};
bridge();
const push = (topic: string, value: unknown) => (window as unknown as { __quorvane: { dispatch(m: unknown): void } }).__quorvane.dispatch({ topic, value });
const q = new URLSearchParams(location.search);
push('markets', {
  filters: { category: 'sports', timeFilter: 'today', search: '', sort: 'padrao', favoritesOnly: false },
  loading: false, more: true, games: 30, rowCount: all.length, version: 1,
  confined: q.has('confined') ? { groups: plain('⚽ Futebol · Brasileirão'), category: ph('categorias.sports') } : null,
  message: q.has('msg') ? { title: ph('mercados.nenhumFavoritoAinda'), detail: ph('mercados.nenhumFavoritoAindaDetalhe1'), detail2: ph('mercados.nenhumFavoritoAindaDetalhe2'), star: true, searchAll: false } : null,
  dark: q.has('dark'), gammaDirect: true,
});
push('markets_account', { ready: true, walletLabel: '0x12ab…cdef', balance: 'pUSD 1,234.50', openOrders: 2 });
push('markets_panels', { positions: q.has('panels'), orders: q.has('panels') });
push('positions_panel', { loading: false, count: 1, total: '$5.00', pnl: '+$1.00', pct: '+25.00%', up: true, active: [{ tokenId: 'p', title: 'Flamengo vs. Palmeiras: Match Odds', outcome: 'Flamengo', prices: '40.0¢→50.0¢', value: '$5.00', pnl: '+$1.00', pct: '+25.00%', up: true }], settled: [{ tokenId: 's', title: 'Old', outcome: 'Yes', prices: '40.0¢→100.0¢', value: '$10.00', pnl: '+$6.00', pct: '+150.00%', up: true }], toRedeem: 1 });
push('orders_panel', { loading: false, orders: [{ id: 'o1', side: 'back', sideText: 'BUY', odd: 'odd 1.92', filled: '0/10' }, { id: 'o2', side: 'lay', sideText: 'SELL', odd: 'odd 2.50', filled: '3/10' }] });
if (q.has('dark')) push('markets_skin', { colors: {}, vars: { '--mk-azul': '#2a4d75', '--mk-borda': '#3a3f47', '--mk-barra': '#22252a', '--mk-papel': '#161719', '--mk-texto': '#e4e4e6', '--mk-texto-fraco': '#8b909a', '--mk-filete': '#2a2d33', '--mk-esporte': '#2c3a4c', '--mk-liga': '#242a33', '--mk-hover': '#20242a', '--mk-odd': '#243040', '--mk-odd-ink': 'color-mix(in srgb, #2a4d75 32%, white)' } });
render(<MarketsView />, document.getElementById('root')!);
