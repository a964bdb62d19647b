// Polymarket's data API: trades, activity and positions, paged by cursor.
import type { Sim } from './sim.js';
import { Router } from './http.js';
import { Account, Fill, MICRO, Trade } from './exchange.js';
import { ledger } from './ledger.js';
import { decodeCursor, encodeCursor } from './clob.js';
import type { Market } from './catalogue.js';

function page<T>(rows: T[], limitText: string | null, cursor: string | null) {
  const limit = Math.max(1, Math.min(1000, Number(limitText) || 100));
  const start = decodeCursor(cursor);
  const data = rows.slice(start, start + limit);
  const next = start + limit < rows.length ? encodeCursor(start + limit) : '';
  return { data, pagination: { next_cursor: next, limit, count: data.length } };
}

const sec = (ms: number) => Math.floor(ms / 1000);
const num = (micro: number) => micro / MICRO;

/** What a share of the token is worth now: the payout once its market resolved, the fair
 * price of a book nobody has quoted yet (reading it would quote it), else the book's middle. */
export function currentPrice(sim: Sim, tokenId: string): number {
  const t = sim.ex.tokens.get(tokenId);
  if (t?.market.closed) return t.market.winner === t.outcome ? 1 : 0;
  if (t && sim.ex.unquoted.has(t.market.conditionId)) {
    const tick = Number(t.market.tickSize);
    const f = Math.round(t.market.fair / tick) * tick;
    return Number((t.outcome === 0 ? f : 1 - f).toFixed(4));
  }
  const b = sim.ex.tokenBook(tokenId);
  if (b && b.bids.length && b.asks.length) {
    return (b.bids[b.bids.length - 1][0] + b.asks[b.asks.length - 1][0]) / 2 / MICRO;
  }
  const lt = sim.ex.lastTradePrice(tokenId);
  return lt === null ? 0.5 : lt / MICRO;
}

function marketOf(sim: Sim, tokenId: string): { m: Market; i: 0 | 1 } | null {
  const t = sim.ex.tokens.get(tokenId);
  return t ? { m: t.market, i: t.outcome } : null;
}

export function fillRow(f: Fill) {
  const m = f.order.market;
  return {
    proxyWallet: f.account.funder,
    side: f.side,
    asset: f.tokenId,
    token_id: f.tokenId,
    conditionId: f.conditionId,
    size: num(f.size),
    price: num(f.price),
    timestamp: sec(f.time),
    title: m.question,
    slug: m.slug,
    outcome: m.outcomes[f.order.outcome],
    outcomeIndex: f.order.outcome,
    transactionHash: f.txHash,
    transaction_hash: f.txHash,
    taker: f.taker,
  };
}

function takerRow(t: Trade) {
  const f = t.fills.find((x) => x.taker)!;
  return { ...fillRow(f), size: num(t.size), price: num(t.avgPrice) };
}

/** Trades that still count (a FAILED trade was taken back). */
function liveTrades(sim: Sim): Trade[] {
  return sim.ex.trades.filter((t) => t.status !== 'FAILED');
}

export function positionRows(sim: Sim, acct: Account, conditionId?: string) {
  const lg = ledger(acct, conditionId);
  const rows = [];
  for (const [tokenId, held] of acct.positions) {
    if (held <= 0) continue;
    const mo = marketOf(sim, tokenId);
    if (!mo || (conditionId && mo.m.conditionId !== conditionId)) continue;
    const h = lg.holdings.get(tokenId);
    const avg = h && h.size > 0 ? h.cost / h.size : 0;
    const cur = currentPrice(sim, tokenId);
    const size = num(held);
    const ev = sim.ex.catalogue.eventById.get(mo.m.eventId);
    rows.push({
      proxyWallet: acct.funder,
      asset: tokenId,
      token_id: tokenId,
      conditionId: mo.m.conditionId,
      condition_id: mo.m.conditionId,
      size,
      current_size: size,
      avgPrice: avg,
      avg_price: avg,
      initialValue: size * avg,
      entry_cost_usdc: size * avg,
      initial_value: size * avg,
      curPrice: cur,
      current_price: cur,
      cur_price: cur,
      currentValue: size * cur,
      current_value: size * cur,
      cashPnl: size * (cur - avg),
      cash_pnl: size * (cur - avg),
      unrealized_pnl: size * (cur - avg),
      percent_pnl: avg > 0 ? ((cur - avg) / avg) * 100 : 0,
      title: mo.m.question,
      slug: mo.m.slug,
      outcome: mo.m.outcomes[mo.i],
      outcomeIndex: mo.i,
      oppositeOutcome: mo.m.outcomes[1 - mo.i],
      opposite_outcome: mo.m.outcomes[1 - mo.i],
      oppositeAsset: mo.m.tokens[1 - mo.i],
      opposite_token_id: mo.m.tokens[1 - mo.i],
      eventId: mo.m.eventId,
      event_id: mo.m.eventId,
      icon: ev?.image ? (sim.urls?.gamma ?? '') + ev.image : '',
      // A resolved market's shares are redeemed for what they pay (1 or 0).
      redeemable: mo.m.closed,
      endDate: ev?.endDate ?? null,
      end_date: ev?.endDate ?? null,
    });
  }
  return rows;
}

/** Rows inside the `start` and `end` bounds (seconds, both included) of a query. */
function within(q: URLSearchParams) {
  const start = Number(q.get('start') ?? '');
  const end = Number(q.get('end') ?? '');
  return (row: { timestamp?: unknown }) => {
    const t = Number(row.timestamp);
    return (!(start > 0) || t >= start) && (!(end > 0) || t <= end);
  };
}

function userAccount(sim: Sim, user: string | null): Account | undefined {
  if (!user) return undefined;
  return sim.ex.accountByFunder(user);
}

export function dataRoutes(sim: Sim, r: Router): Router {
  r.on('GET', '/v2/trades', (ctx) => {
    const q = ctx.query;
    const cond = q.get('condition') ?? q.get('market');
    const takerOnly = q.get('taker_only') !== 'false';
    const user = q.get('user');
    let rows: ReturnType<typeof fillRow>[];
    if (user) {
      const acct = userAccount(sim, user);
      rows = (acct?.fills ?? []).filter((f) => f.tradeId && (!takerOnly || f.taker)).map(fillRow);
    } else if (takerOnly) {
      rows = liveTrades(sim).map(takerRow);
    } else {
      rows = liveTrades(sim).flatMap((t) => t.fills.map(fillRow));
    }
    if (cond) rows = rows.filter((x) => x.conditionId === cond.toLowerCase());
    rows = rows.filter(within(q));
    rows.sort((a, b) => b.timestamp - a.timestamp);
    return { body: page(rows, q.get('limit'), q.get('cursor')) };
  });

  r.on('GET', '/v2/activity', (ctx) => {
    const q = ctx.query;
    const acct = userAccount(sim, q.get('user'));
    const cond = q.get('condition') ?? q.get('market');
    const types = (q.get('type') ?? 'TRADE,MERGE').toUpperCase().split(',');
    const rows: Record<string, unknown>[] = [];
    if (acct) {
      if (types.includes('TRADE')) {
        for (const f of acct.fills) rows.push({ type: 'TRADE', ...fillRow(f), usdcSize: num(f.size) * num(f.price) });
      }
      if (types.includes('MERGE')) {
        for (const m of acct.merges) {
          rows.push({
            type: 'MERGE',
            proxyWallet: acct.funder,
            conditionId: m.conditionId,
            size: num(m.size),
            usdcSize: num(m.size),
            timestamp: sec(m.time),
            transactionHash: m.txHash,
          });
        }
      }
    }
    let out = (cond ? rows.filter((x) => x.conditionId === cond.toLowerCase()) : rows).filter(within(q));
    const asc = (q.get('sort_direction') ?? 'DESC').toUpperCase() === 'ASC';
    out = out.sort((a, b) => (asc ? 1 : -1) * ((a.timestamp as number) - (b.timestamp as number)));
    return { body: page(out, q.get('limit'), q.get('cursor')) };
  });

  r.on('GET', '/v2/positions', (ctx) => {
    const q = ctx.query;
    const acct = userAccount(sim, q.get('user'));
    const cond = q.get('condition') ?? q.get('market') ?? undefined;
    const rows = acct ? positionRows(sim, acct, cond?.toLowerCase()) : [];
    return { body: page(rows, q.get('limit'), q.get('cursor')) };
  });
  return r;
}
