// Wire forms of orders, trades and books, as Polymarket writes them.
import { createHash } from 'node:crypto';
import { Account, Exchange, Order, Trade, fmt } from './exchange.js';

const sec = (ms: number) => String(Math.floor(ms / 1000));

export function orderRecord(o: Order) {
  return {
    id: o.id,
    status: o.status,
    owner: o.owner,
    maker_address: o.account.funder,
    market: o.market.conditionId,
    asset_id: o.tokenId,
    side: o.side,
    original_size: fmt(o.original),
    size_matched: fmt(o.matched),
    price: fmt(o.price),
    outcome: o.market.outcomes[o.outcome],
    expiration: o.expiration,
    order_type: o.orderType,
    associate_trades: [...o.trades],
    created_at: Math.floor(o.createdAt / 1000),
  };
}

/** How the user channel writes its events for one account and connection: the forms
 * Polymarket has been seen to use, and deliveries out of the ordinary. */
export interface UserWire {
  omitTraderSide: boolean;
  omitMakerSide: boolean;
  /** Trade statuses as `TRADE_STATUS_MATCHED`. */
  statusPrefix: boolean;
  /** `side` and `status` in lower case. */
  lowerCase: boolean;
  timestamps: 'seconds' | 'milliseconds';
  /** Order events carry `associate_trades: null`. */
  nullAssociateTrades: boolean;
  /** Each trade event goes out this many more times. */
  duplicates: number;
  /** A trade's MATCHED event is held back and delivered after its next status. */
  minedBeforeMatched: boolean;
}

export const PLAIN_WIRE: UserWire = {
  omitTraderSide: false,
  omitMakerSide: false,
  statusPrefix: false,
  lowerCase: false,
  timestamps: 'seconds',
  nullAssociateTrades: false,
  duplicates: 0,
  minedBeforeMatched: false,
};

const stamp = (ms: number, w: UserWire) => (w.timestamps === 'milliseconds' ? String(ms) : sec(ms));
const cased = (text: string, w: UserWire) => (w.lowerCase ? text.toLowerCase() : text);

export function orderEvent(o: Order, type: string, w: UserWire = PLAIN_WIRE) {
  const rec = orderRecord(o);
  return {
    event_type: 'order',
    type,
    ...rec,
    side: cased(rec.side, w),
    status: cased(rec.status, w),
    associate_trades: w.nullAssociateTrades ? null : rec.associate_trades,
    created_at: w.timestamps === 'milliseconds' ? o.createdAt : rec.created_at,
    order_owner: o.owner,
    timestamp: stamp(Date.now(), w),
  };
}

export function tradeEvent(t: Trade, acct: Account, w: UserWire = PLAIN_WIRE) {
  const taker = t.takerOrder;
  const ev: Record<string, unknown> = {
    event_type: 'trade',
    type: 'TRADE',
    id: t.id,
    taker_order_id: taker.id,
    market: t.market.conditionId,
    asset_id: taker.tokenId,
    side: cased(t.side, w),
    size: fmt(t.size),
    price: fmt(t.price),
    fee_rate_bps: '0',
    status: cased((w.statusPrefix ? 'TRADE_STATUS_' : '') + t.status, w),
    match_time: stamp(t.matchTime, w),
    last_update: stamp(t.lastUpdate, w),
    timestamp: stamp(t.lastUpdate, w),
    outcome: t.market.outcomes[taker.outcome],
    owner: taker.owner,
    trade_owner: acct.apiKeys[0]?.key ?? acct.id,
    maker_address: taker.account.funder,
    transaction_hash: t.txHash,
    bucket_index: t.bucketIndex,
    trader_side: taker.account === acct ? 'TAKER' : 'MAKER',
    maker_orders: t.makers.map((mk) => {
      const e: Record<string, unknown> = {
        order_id: mk.order.id,
        owner: mk.order.owner,
        maker_address: mk.order.account.funder,
        matched_amount: fmt(mk.matched),
        price: fmt(mk.price),
        fee_rate_bps: '0',
        asset_id: mk.order.tokenId,
        outcome: mk.order.market.outcomes[mk.order.outcome],
        side: cased(mk.order.side, w),
      };
      if (w.omitMakerSide) delete e.side;
      return e;
    }),
  };
  if (w.omitTraderSide) delete ev.trader_side;
  return ev as Record<string, unknown> & { asset_id: string; status: string; id: string };
}

/** Accounts that hear about a trade: its taker and every maker. */
export function tradeAccounts(t: Trade): Account[] {
  const set = new Set<Account>([t.takerOrder.account]);
  for (const mk of t.makers) set.add(mk.order.account);
  return [...set];
}

export function levels(list: [number, number][]) {
  return list.map(([p, s]) => ({ price: fmt(p), size: fmt(s) }));
}

/** 40 hexadecimal digits summarising a text: book hashes are content hashes, so reading a
 * book never draws from the seeded stream that ids and quotes come from. */
export function hash40(text: string): string {
  return createHash('sha1').update(text).digest('hex');
}

/** The REST book (GET /book): the only book that carries tick size and last trade price. */
export function bookSnapshot(ex: Exchange, tokenId: string) {
  const t = ex.tokens.get(tokenId);
  const b = ex.tokenBook(tokenId);
  if (!t || !b) return null;
  const ltp = ex.lastTradePrice(tokenId);
  const bids = levels(b.bids);
  const asks = levels(b.asks);
  return {
    market: t.market.conditionId,
    asset_id: tokenId,
    timestamp: String(Date.now()),
    hash: hash40(JSON.stringify([tokenId, bids, asks])),
    bids,
    asks,
    min_order_size: String(t.market.minOrderSize),
    tick_size: t.market.tickSize,
    neg_risk: t.market.negRisk,
    last_trade_price: ltp === null ? '' : fmt(ltp),
  };
}

/** The market channel's `book` event. The documented form has no tick size and no last
 * trade price; `legacy` adds the REST fields back for clients that still lean on them. */
export function streamedBook(ex: Exchange, tokenId: string, legacy: boolean) {
  const snap = bookSnapshot(ex, tokenId);
  if (!snap) return null;
  if (legacy) return { event_type: 'book', ...snap };
  const { market, asset_id, timestamp, hash, bids, asks } = snap;
  return { event_type: 'book', asset_id, market, bids, asks, timestamp, hash };
}
