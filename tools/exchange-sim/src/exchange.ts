// The exchange: accounts, one price-time-priority book per market, matching, balances,
// trades and their settlement. Amounts are integers in millionths (prices and sizes).
//
// Both outcomes of a market share one book kept in the price space of outcome 0: a buy
// of outcome 1 at q rests as an offer of outcome 0 at 1 − q, and a sell of outcome 1 at
// q as a bid at 1 − q. So a buy of one outcome at p meets a buy of the other at 1 − p.
import { EventEmitter } from 'node:events';
import { Catalogue, CatalogueSize, FeeDescriptor, Market, buildCatalogue } from './catalogue.js';
import { Rng } from './rng.js';
import { CONTRACTS, exchangeContract } from './auth.js';

export const MICRO = 1_000_000;

export type Side = 'BUY' | 'SELL';
export type OrderStatus = 'LIVE' | 'MATCHED' | 'CANCELED';
export type TradeStatus = 'MATCHED' | 'MINED' | 'CONFIRMED' | 'RETRYING' | 'FAILED';

export interface ApiKey {
  key: string;
  secret: string;
  passphrase: string;
  nonce: string;
}

export interface Account {
  /** Lower-case signer address. */
  id: string;
  signer: string;
  funder: string;
  signatureType: number;
  collateral: number;
  positions: Map<string, number>;
  apiKeys: ApiKey[];
  deployed: boolean;
  /** Approvals of the newer exchange (collateral, positions) and of the merge adapters. */
  approvals: { collateral: boolean; positions: boolean; adapter: boolean };
  /** Exchange contracts (lower case) the account has not approved to move its collateral
   * (buys) or its outcome tokens (sells). */
  withheld: { collateral: Set<string>; conditional: Set<string> };
  relayerNonce: number;
  internal: boolean;
  orders: Order[];
  fills: Fill[];
  merges: { conditionId: string; size: number; time: number; txHash: string }[];
}

/** Whether the account keeps `spender` from moving its collateral (buys) or its outcome
 * tokens (sells). A deposit wallet gives the newer exchange both only through a relayer
 * batch of approvals. */
export function withholds(acct: Account, kind: 'collateral' | 'conditional', spender: string): boolean {
  const c = spender.toLowerCase();
  if (acct.withheld[kind].has(c)) return true;
  if (acct.signatureType !== 3 || c !== CONTRACTS.v3.toLowerCase()) return false;
  return !(kind === 'collateral' ? acct.approvals.collateral : acct.approvals.positions);
}

export interface Order {
  id: string;
  account: Account;
  market: Market;
  tokenId: string;
  outcome: 0 | 1;
  side: Side;
  price: number;
  original: number;
  matched: number;
  status: OrderStatus;
  createdAt: number;
  seq: number;
  aSide: 'bid' | 'ask';
  aPrice: number;
  owner: string;
  orderType: string;
  expiration: string;
  trades: string[];
}

export interface Fill {
  account: Account;
  order: Order;
  tokenId: string;
  conditionId: string;
  side: Side;
  size: number;
  price: number;
  taker: boolean;
  tradeId: string;
  time: number;
  txHash: string;
  /** Fee charged on this fill, in millionths of a dollar (taken from cash). */
  fee: number;
}

export interface MakerLeg {
  order: Order;
  matched: number;
  price: number;
}

export interface Trade {
  id: string;
  market: Market;
  takerOrder: Order;
  side: Side;
  size: number;
  /** The taker's limit price. */
  price: number;
  /** Size-weighted execution price in the taker's outcome. */
  avgPrice: number;
  makers: MakerLeg[];
  fills: Fill[];
  status: TradeStatus;
  matchTime: number;
  lastUpdate: number;
  txHash: string;
  fails: boolean;
  /** Position of this trade among those one match was split into (they share matchTime). */
  bucketIndex: number;
  /** Moved by the settlement control: the timers leave it alone. */
  manual: boolean;
}

export interface BookState {
  market: Market;
  bids: Order[];
  asks: Order[];
  tick: number;
  lastTrade: number | null;
}

export interface PlaceRequest {
  market: Market;
  tokenId: string;
  side: Side;
  price: number;
  size: number;
  id?: string;
  owner?: string;
  orderType?: string;
  expiration?: string;
  /** What the maker gives, in millionths (the signed amount), for the balance check. */
  makerAmount?: number;
  /** Refused rather than matched when it would take liquidity. */
  postOnly?: boolean;
  /** Meets only the resting orders of this account (a counterparty aimed at one trader). */
  only?: Account;
}

export type PlaceResult =
  | {
      ok: true;
      order: Order;
      status: 'matched' | 'live' | 'delayed';
      making: number;
      taking: number;
      tradeIds: string[];
    }
  | { ok: false; status: number; error: string };

export interface LevelChange {
  aSide: 'bid' | 'ask';
  aPrice: number;
  size: number;
}

// Polymarket's texts for orders refused by the matching rules.
export const POST_ONLY_CROSSES = 'invalid post-only order: order crosses book';
export const FAK_UNMATCHED = 'no orders found to match with FAK order. FAK orders are partially filled or killed if no match is found.';
export const FOK_UNFILLED = "order couldn't be fully filled. FOK orders are fully filled or killed.";

export function fmt(micro: number): string {
  return (micro / MICRO).toString();
}

/** Exact decimal text of an integer count of 10^-scale units, rounded half away from zero to
 * 6 decimals, trailing zeros dropped ("15", "-0.5"). */
export function decimalText(units: bigint | number, scale = 6): string {
  let v = typeof units === 'bigint' ? units : BigInt(Number.isFinite(units) ? Math.round(units) : 0);
  if (scale > 6) {
    const d = 10n ** BigInt(scale - 6);
    const neg = v < 0n;
    const a = neg ? -v : v;
    v = (a + d / 2n) / d;
    if (neg) v = -v;
  }
  const neg = v < 0n;
  const a = neg ? -v : v;
  const whole = a / 1_000_000n;
  const frac = (a % 1_000_000n).toString().padStart(6, '0').replace(/0+$/, '');
  const text = frac ? `${whole}.${frac}` : `${whole}`;
  return neg && text !== '0' ? '-' + text : text;
}

/** The fee of a fill of `size` millionths of a share at `price` millionths, in millionths of
 * a dollar: size × r × (price × (1 − price))^e, nothing for a maker under a taker-only
 * descriptor. */
export function fillFee(fd: FeeDescriptor | null, size: number, price: number, taker: boolean): number {
  if (!fd || !(fd.r > 0) || size <= 0 || price <= 0 || price >= MICRO) return 0;
  if (fd.to !== false && !taker) return 0;
  const p = price / MICRO;
  const e = fd.e > 0 ? fd.e : 1;
  return Math.round(size * fd.r * Math.pow(p * (1 - p), e));
}

export function toMicro(x: number | string): number {
  return Math.round(Number(x) * MICRO);
}

export class Exchange extends EventEmitter {
  readonly rng: Rng;
  catalogue: Catalogue;
  readonly books = new Map<string, BookState>();
  readonly tokens = new Map<string, { market: Market; outcome: 0 | 1 }>();
  readonly accounts = new Map<string, Account>();
  readonly byApiKey = new Map<string, Account>();
  readonly orders = new Map<string, Order>();
  readonly trades: Trade[] = [];
  readonly tradeById = new Map<string, Trade>();
  /** Every order hash ever accepted, for the duplicate check. */
  readonly seenHashes = new Set<string>();
  /** Trade settlement timing; `auto` false leaves trades MATCHED until the settlement control
   * moves them. `split` makes one trade per resting order met (one match, several trades). */
  settlement: { minedMs: number; confirmedMs: number; auto?: boolean; split?: boolean } = { minedMs: 400, confirmedMs: 900 };
  failNextTrades = 0;
  /** Polymarket cancels every open order of an account whose heartbeats stop for this long. */
  heartbeatTimeoutMs = 10_000;
  readonly heartbeats = new Map<Account, { id: string; timer: NodeJS.Timeout; expiresAt: number }>();
  /** Matching delay per market, in milliseconds (Polymarket delays live sports). */
  readonly matchDelays = new Map<string, number>();
  /** Polymarket paused: no orders, or (cancel-only) no new orders while cancels still run. */
  down: { status: number; text: string; cancelOnly: boolean } | null = null;
  /** Markets whose book is quoted when first used (by `quoteOnDemand`), not at start. */
  readonly unquoted = new Set<string>();
  quoteOnDemand: ((m: Market) => void) | null = null;
  private seq = 0;
  private timers = new Set<NodeJS.Timeout>();

  constructor(readonly seed: number, now = Date.now(), size: CatalogueSize = 'standard') {
    super();
    this.setMaxListeners(0);
    this.rng = new Rng(seed);
    this.catalogue = buildCatalogue(seed, now, size);
    for (const m of this.catalogue.markets) {
      this.books.set(m.conditionId, { market: m, bids: [], asks: [], tick: toMicro(m.tickSize), lastTrade: null });
      this.tokens.set(m.tokens[0], { market: m, outcome: 0 });
      this.tokens.set(m.tokens[1], { market: m, outcome: 1 });
      if (!m.quotedAtStart && !m.closed) this.unquoted.add(m.conditionId);
    }
  }

  /** Gives a market its quotes the first time anything reads or trades its book. */
  touch(m: Market): void {
    if (!this.unquoted.delete(m.conditionId)) return;
    this.quoteOnDemand?.(m);
  }

  stop(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    for (const h of this.heartbeats.values()) clearTimeout(h.timer);
    this.heartbeats.clear();
  }

  later(ms: number, fn: () => void): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }

  market(conditionId: string): Market | undefined {
    return this.books.get(conditionId.toLowerCase())?.market ?? this.books.get(conditionId)?.market;
  }

  // ---- accounts ----

  addAccount(a: {
    signer: string;
    funder?: string;
    signatureType?: number;
    collateral?: number;
    internal?: boolean;
    deployed?: boolean;
  }): Account {
    const id = a.signer.toLowerCase();
    let acct = this.accounts.get(id);
    if (!acct) {
      acct = {
        id,
        signer: a.signer,
        funder: a.funder ?? a.signer,
        signatureType: a.signatureType ?? 0,
        collateral: 0,
        positions: new Map(),
        apiKeys: [],
        deployed: a.deployed ?? true,
        approvals: { collateral: false, positions: false, adapter: false },
        withheld: { collateral: new Set(), conditional: new Set() },
        relayerNonce: 0,
        internal: a.internal ?? false,
        orders: [],
        fills: [],
        merges: [],
      };
      this.accounts.set(id, acct);
    } else {
      if (a.funder) acct.funder = a.funder;
      if (a.signatureType !== undefined) acct.signatureType = a.signatureType;
      if (a.deployed !== undefined) acct.deployed = a.deployed;
    }
    if (a.collateral) acct.collateral += a.collateral;
    return acct;
  }

  accountByFunder(addr: string): Account | undefined {
    const a = addr.toLowerCase();
    for (const acct of this.accounts.values()) if (acct.funder.toLowerCase() === a) return acct;
    return undefined;
  }

  fund(acct: Account, collateral: number, positions: Record<string, number> = {}): void {
    acct.collateral += collateral;
    for (const [tok, n] of Object.entries(positions)) {
      acct.positions.set(tok, (acct.positions.get(tok) ?? 0) + n);
    }
  }

  createApiKey(acct: Account, nonce: string): ApiKey | null {
    if (acct.apiKeys.some((k) => k.nonce === nonce)) return null;
    const k: ApiKey = {
      key: this.rng.uuid(),
      secret: this.rng.bytes(32).toString('base64url') + '=',
      passphrase: this.rng.hex(64),
      nonce,
    };
    acct.apiKeys.push(k);
    this.byApiKey.set(k.key, acct);
    return k;
  }

  // ---- reservations ----

  reservedCash(acct: Account): number {
    let r = 0;
    for (const o of acct.orders) {
      if (o.status === 'LIVE' && o.side === 'BUY') r += Math.round(((o.original - o.matched) * o.price) / MICRO);
    }
    return r;
  }

  reservedShares(acct: Account, tokenId: string): number {
    let r = 0;
    for (const o of acct.orders) {
      if (o.status === 'LIVE' && o.side === 'SELL' && o.tokenId === tokenId) r += o.original - o.matched;
    }
    return r;
  }

  // ---- orders ----

  newOrderId(): string {
    return '0x' + this.rng.hex(64);
  }

  /** Places an order after the checks Polymarket makes; matches it at once where it crosses. */
  place(acct: Account, req: PlaceRequest): PlaceResult {
    const m = req.market;
    this.touch(m);
    const book = this.books.get(m.conditionId)!;
    const id = (req.id ?? this.newOrderId()).toLowerCase();
    const outcome: 0 | 1 = m.tokens[0] === req.tokenId ? 0 : 1;
    if (this.down) return { ok: false, status: this.down.status, error: this.down.text };
    if (!m.acceptingOrders) {
      return { ok: false, status: 400, error: `order ${id} is invalid. The market is not accepting orders` };
    }
    const tick = book.tick;
    if (req.price % tick !== 0 || req.price < tick || req.price > MICRO - tick) {
      return {
        ok: false,
        status: 400,
        error: `order ${id} is invalid. Price (${fmt(req.price)}) breaks minimum tick size rule: ${fmt(tick)}`,
      };
    }
    if (req.size < m.minOrderSize * MICRO) {
      return {
        ok: false,
        status: 400,
        error: `order ${id} is invalid. Size (${fmt(req.size)}) lower than the minimum: ${m.minOrderSize}`,
      };
    }
    const twin = !acct.internal && acct.orders.find(
      (o) =>
        o.status === 'LIVE' &&
        o.tokenId === req.tokenId &&
        o.side === req.side &&
        o.price === req.price &&
        o.original === req.size,
    );
    if (this.seenHashes.has(id) || twin) {
      return { ok: false, status: 400, error: `order ${id} is invalid. Duplicated.` };
    }
    const aSide: 'bid' | 'ask' = (req.side === 'BUY') === (outcome === 0) ? 'bid' : 'ask';
    const aPrice = outcome === 0 ? req.price : MICRO - req.price;
    const opposite = aSide === 'bid' ? book.asks : book.bids;
    const crosses = (p: number) => (aSide === 'bid' ? p <= aPrice : p >= aPrice);
    if (opposite.some((o) => o.account === acct && crosses(o.aPrice))) {
      return { ok: false, status: 400, error: `order ${id} is invalid. Order crosses the book with your own order` };
    }
    const kind = String(req.orderType ?? 'GTC').toUpperCase();
    const eligible = (o: Order) => !req.only || o.account === req.only;
    const marketable = opposite.some((o) => crosses(o.aPrice) && eligible(o));
    if (req.postOnly) {
      if (kind !== 'GTC' && kind !== 'GTD') {
        return { ok: false, status: 400, error: 'invalid post-only order: only GTC and GTD order types are allowed' };
      }
      if (marketable) return { ok: false, status: 400, error: POST_ONLY_CROSSES };
    }
    if (kind === 'FOK') {
      let fillable = 0;
      for (const o of opposite) if (crosses(o.aPrice) && eligible(o)) fillable += o.original - o.matched;
      if (fillable < req.size) return { ok: false, status: 400, error: FOK_UNFILLED };
    }
    if (kind === 'FAK' && !marketable) return { ok: false, status: 400, error: FAK_UNMATCHED };
    if (!acct.internal) {
      if (req.side === 'BUY') {
        const need = req.makerAmount ?? Math.round((req.size * req.price) / MICRO);
        const active = this.reservedCash(acct);
        if (need > acct.collateral - active) {
          return {
            ok: false,
            status: 400,
            error: `not enough balance / allowance: the balance is not enough -> balance: ${acct.collateral}, sum of active orders: ${active}, order amount: ${need}`,
          };
        }
      } else {
        const held = acct.positions.get(req.tokenId) ?? 0;
        const active = this.reservedShares(acct, req.tokenId);
        if (req.size > held - active) {
          return {
            ok: false,
            status: 400,
            error: `not enough balance / allowance: the balance is not enough -> balance: ${held}, sum of active orders: ${active}, order amount: ${req.size}`,
          };
        }
      }
      const spender = exchangeContract(m);
      if (withholds(acct, req.side === 'BUY' ? 'collateral' : 'conditional', spender)) {
        return { ok: false, status: 400, error: `not enough balance / allowance: the allowance is not enough -> spender: ${spender}, allowance: 0` };
      }
    }

    const now = Date.now();
    const order: Order = {
      id,
      account: acct,
      market: m,
      tokenId: req.tokenId,
      outcome,
      side: req.side,
      price: req.price,
      original: req.size,
      matched: 0,
      status: 'LIVE',
      createdAt: now,
      seq: ++this.seq,
      aSide,
      aPrice,
      owner: req.owner ?? acct.apiKeys[0]?.key ?? acct.id,
      orderType: kind,
      expiration: req.expiration ?? '0',
      trades: [],
    };
    // The simulator's own orders have random ids; remembering them would only grow the set.
    if (!acct.internal) this.seenHashes.add(id);
    this.orders.set(id, order);
    acct.orders.push(order);

    const delay = this.matchDelays.get(m.conditionId) ?? 0;
    if (delay > 0 && opposite.length > 0 && crosses(opposite[0].aPrice)) {
      // Marketable orders on a delayed market (live sports) wait before they meet the book.
      this.later(delay, () => {
        if (order.status !== 'LIVE' || this.down) return;
        // It joins the book when the delay ends: orders that rested meanwhile stay ahead of it.
        order.seq = ++this.seq;
        this.execute(order);
      });
      return { ok: true, order, status: 'delayed', making: 0, taking: 0, tradeIds: [] };
    }
    const r = this.execute(order, req.only);
    if ((kind === 'FAK' || kind === 'FOK') && r.tradeIds.length === 0) {
      // Every crossing order was gone by the time it met them (owners short of funds).
      return { ok: false, status: 400, error: kind === 'FAK' ? FAK_UNMATCHED : FOK_UNFILLED };
    }
    return { ok: true, order, ...r };
  }

  /** Matches an accepted order against the book and rests what is left. */
  private execute(order: Order, only?: Account): { status: 'matched' | 'live'; making: number; taking: number; tradeIds: string[] } {
    const m = order.market;
    const book = this.books.get(m.conditionId)!;
    const { aSide, aPrice } = order;
    const opposite = aSide === 'bid' ? book.asks : book.bids;
    const crosses = (p: number) => (aSide === 'bid' ? p <= aPrice : p >= aPrice);
    const nextMaker = () => {
      for (let i = 0; i < opposite.length && crosses(opposite[i].aPrice); i++) {
        if (!only || opposite[i].account === only) return i;
      }
      return -1;
    };
    const now = Date.now();
    const touched: LevelChange[] = [];
    const split = !!this.settlement.split;
    // One match is one trade, or with `split` one trade per resting order met.
    const groups: { id: string; makers: MakerLeg[]; fills: Fill[] }[] = [];
    let making = 0;
    let taking = 0;
    const firstId = this.rng.uuid();
    for (let i = nextMaker(); order.matched < order.original && i >= 0; i = nextMaker()) {
      const rest = opposite[i];
      const q = Math.min(order.original - order.matched, rest.original - rest.matched);
      const p = rest.aPrice;
      if (!this.canCover(rest, q, p)) {
        // Funds are not escrowed: a resting order whose owner spent them elsewhere
        // (a merge, another fill) is cancelled rather than settled into debt.
        opposite.splice(i, 1);
        rest.status = 'CANCELED';
        touched.push({ aSide: rest.aSide, aPrice: p, size: 0 });
        this.emit('order', rest, 'CANCELLATION');
        continue;
      }
      if (!groups.length || split) groups.push({ id: groups.length ? this.rng.uuid() : firstId, makers: [], fills: [] });
      const g = groups[groups.length - 1];
      g.fills.push(this.settle(rest, q, p, false, g.id, now));
      const tf = this.settle(order, q, p, true, g.id, now);
      g.fills.push(tf);
      const cash = Math.round((q * tf.price) / MICRO);
      if (order.side === 'BUY') {
        making += cash;
        taking += q;
      } else {
        making += q;
        taking += cash;
      }
      rest.matched += q;
      order.matched += q;
      g.makers.push({ order: rest, matched: q, price: rest.price });
      if (rest.matched >= rest.original) {
        rest.status = 'MATCHED';
        opposite.splice(i, 1);
      }
      touched.push({ aSide: rest.aSide, aPrice: p, size: 0 });
      book.lastTrade = p;
      this.emit('print', m, order.tokenId, tf.price, q, order.side);
    }
    if (order.matched >= order.original) order.status = 'MATCHED';
    else if (order.orderType === 'FAK' || order.orderType === 'FOK') {
      // Fill-and-kill: what did not match at once is cancelled, never rested.
      order.status = order.matched > 0 ? 'MATCHED' : 'CANCELED';
    } else {
      this.insert(book, order);
      touched.push({ aSide, aPrice, size: 0 });
    }
    const tradeIds: string[] = [];
    groups.forEach((g, bucket) => {
      const trade = this.recordTrade(g.id, order, g.makers, g.fills, now, bucket);
      tradeIds.push(trade.id);
    });
    const updated = new Set<Order>();
    for (const g of groups) for (const mk of g.makers) updated.add(mk.order);
    for (const o of updated) this.emit('order', o, 'UPDATE');
    if (order.status === 'LIVE') this.emit('order', order, 'PLACEMENT');
    this.emitLevels(book, touched);
    return { status: groups.length > 0 ? 'matched' : 'live', making, taking, tradeIds };
  }

  private insert(book: BookState, o: Order): void {
    const list = o.aSide === 'bid' ? book.bids : book.asks;
    const better = (a: Order, b: Order) => (o.aSide === 'bid' ? a.aPrice > b.aPrice : a.aPrice < b.aPrice);
    let i = 0;
    while (i < list.length && (better(list[i], o) || (list[i].aPrice === o.aPrice && list[i].seq < o.seq))) i++;
    list.splice(i, 0, o);
  }

  /** Rests an order without matching it (a crossed book on purpose). */
  restUnmatched(acct: Account, m: Market, tokenId: string, side: Side, price: number, size: number): Order {
    const book = this.books.get(m.conditionId)!;
    const outcome: 0 | 1 = m.tokens[0] === tokenId ? 0 : 1;
    const aSide: 'bid' | 'ask' = (side === 'BUY') === (outcome === 0) ? 'bid' : 'ask';
    const o: Order = {
      id: this.newOrderId(),
      account: acct,
      market: m,
      tokenId,
      outcome,
      side,
      price,
      original: size,
      matched: 0,
      status: 'LIVE',
      createdAt: Date.now(),
      seq: ++this.seq,
      aSide,
      aPrice: outcome === 0 ? price : MICRO - price,
      owner: acct.id,
      orderType: 'GTC',
      expiration: '0',
      trades: [],
    };
    this.orders.set(o.id, o);
    acct.orders.push(o);
    this.insert(book, o);
    this.emitLevels(book, [{ aSide, aPrice: o.aPrice, size: 0 }]);
    return o;
  }

  private canCover(o: Order, q: number, aPrice: number): boolean {
    if (o.account.internal) return true;
    const price = o.outcome === 0 ? aPrice : MICRO - aPrice;
    if (o.side === 'BUY') return o.account.collateral >= Math.round((q * price) / MICRO);
    return (o.account.positions.get(o.tokenId) ?? 0) >= q;
  }

  private settle(o: Order, q: number, aPrice: number, taker: boolean, tradeId: string, now: number): Fill {
    const price = o.outcome === 0 ? aPrice : MICRO - aPrice;
    const cash = Math.round((q * price) / MICRO);
    const acct = o.account;
    const pos = acct.positions.get(o.tokenId) ?? 0;
    if (o.side === 'BUY') {
      acct.collateral -= cash;
      acct.positions.set(o.tokenId, pos + q);
    } else {
      acct.collateral += cash;
      acct.positions.set(o.tokenId, pos - q);
    }
    const fee = acct.internal ? 0 : fillFee(o.market.fd, q, price, taker);
    acct.collateral -= fee;
    if (!o.trades.includes(tradeId)) o.trades.push(tradeId);
    const f: Fill = {
      account: acct,
      order: o,
      tokenId: o.tokenId,
      conditionId: o.market.conditionId,
      side: o.side,
      size: q,
      price,
      taker,
      tradeId,
      time: now,
      txHash: '',
      fee,
    };
    acct.fills.push(f);
    return f;
  }

  private unsettle(f: Fill): void {
    const acct = f.account;
    const cash = Math.round((f.size * f.price) / MICRO);
    const pos = acct.positions.get(f.tokenId) ?? 0;
    if (f.side === 'BUY') {
      acct.collateral += cash;
      acct.positions.set(f.tokenId, pos - f.size);
    } else {
      acct.collateral -= cash;
      acct.positions.set(f.tokenId, pos + f.size);
    }
    acct.collateral += f.fee;
    acct.fills = acct.fills.filter((x) => x !== f);
  }

  private recordTrade(id: string, taker: Order, makers: MakerLeg[], fills: Fill[], now: number, bucketIndex = 0): Trade {
    const size = makers.reduce((s, mk) => s + mk.matched, 0);
    let cost = 0;
    for (const f of fills) if (f.taker) cost += f.size * f.price;
    const trade: Trade = {
      id,
      market: taker.market,
      takerOrder: taker,
      side: taker.side,
      size,
      price: taker.price,
      avgPrice: Math.round(cost / size),
      makers,
      fills,
      status: 'MATCHED',
      matchTime: now,
      lastUpdate: now,
      txHash: '',
      fails: false,
      bucketIndex,
      manual: false,
    };
    // Only a trader's trade takes the fault: the background flow must not use it up.
    const involvesTrader = !taker.account.internal || makers.some((mk) => !mk.order.account.internal);
    if (this.failNextTrades > 0 && involvesTrader) {
      this.failNextTrades--;
      trade.fails = true;
    }
    this.trades.push(trade);
    this.tradeById.set(id, trade);
    this.emit('trade', trade);
    if (this.settlement.auto !== false) this.later(this.settlement.minedMs, () => this.advanceTrade(trade));
    return trade;
  }

  /** MATCHED → MINED → CONFIRMED, or MATCHED → FAILED with the fills taken back. */
  private advanceTrade(t: Trade): void {
    if (t.manual) return;
    if (t.status === 'MATCHED' && t.fails) {
      this.setTradeStatus(t, 'FAILED');
      return;
    }
    if (t.status === 'MATCHED') {
      this.setTradeStatus(t, 'MINED');
      this.later(Math.max(0, this.settlement.confirmedMs - this.settlement.minedMs), () => this.advanceTrade(t));
    } else if (t.status === 'MINED') {
      this.setTradeStatus(t, 'CONFIRMED');
    }
  }

  /** Moves a trade on; FAILED takes its fills back out of both accounts (cash, shares, fees).
   * Returns an error text when the move is not one the chain allows. */
  setTradeStatus(t: Trade, status: TradeStatus): string | null {
    const allowed: Record<TradeStatus, TradeStatus[]> = {
      MATCHED: [],
      RETRYING: ['MATCHED', 'MINED'],
      MINED: ['MATCHED', 'RETRYING'],
      CONFIRMED: ['MATCHED', 'RETRYING', 'MINED'],
      FAILED: ['MATCHED', 'RETRYING', 'MINED'],
    };
    if (!allowed[status].includes(t.status)) return `trade ${t.id} is ${t.status}; it cannot become ${status}`;
    // Shares a buyer has sold on cannot be taken back: the chain would not settle that sale
    // either, and no exchange leaves an account short.
    if (status === 'FAILED') {
      for (const f of t.fills) {
        if (f.side === 'BUY' && (f.account.positions.get(f.tokenId) ?? 0) < f.size) {
          return `trade ${t.id}'s shares were sold on; its settlement can no longer fail`;
        }
      }
    }
    t.lastUpdate = Date.now();
    t.status = status;
    if (status === 'FAILED') {
      for (const f of t.fills) this.unsettle(f);
    } else if ((status === 'MINED' || status === 'CONFIRMED') && !t.txHash) {
      t.txHash = '0x' + this.rng.hex(64);
      for (const f of t.fills) f.txHash = t.txHash;
    }
    this.emit('trade', t);
    return null;
  }

  /** A counterparty that meets the book: a fill-and-kill order of an internal account, aimed
   * at one account's resting orders when `only` is given. */
  tradeThrough(m: Market, tokenId: string, side: Side, price: number, size: number, only?: Account): PlaceResult {
    const cp = this.addAccount({ signer: '0x0000000000000000000000000000000000007777', internal: true });
    return this.place(cp, { market: m, tokenId, side, price, size, orderType: 'FAK', only });
  }

  // ---- heartbeats ----

  /** One heartbeat of an account. An empty id starts a chain; the latest id continues it; any
   * other id is refused with the one expected. Missing the window cancels every open order. */
  heartbeat(acct: Account, id: string): { ok: true; id: string } | { ok: false; expected: string } {
    const cur = this.heartbeats.get(acct);
    if (id && id !== cur?.id) return { ok: false, expected: cur?.id ?? '' };
    if (cur) clearTimeout(cur.timer);
    const next = this.rng.uuid();
    const timer = setTimeout(() => {
      this.heartbeats.delete(acct);
      this.cancelAll(acct);
    }, this.heartbeatTimeoutMs);
    this.heartbeats.set(acct, { id: next, timer, expiresAt: Date.now() + this.heartbeatTimeoutMs });
    return { ok: true, id: next };
  }

  /** Cancels every open order of an account, even while the exchange refuses cancels. */
  cancelAll(acct: Account): string[] {
    const out: string[] = [];
    for (const o of acct.orders) {
      if (o.status !== 'LIVE') continue;
      this.removeFromBook(o);
      o.status = 'CANCELED';
      this.emit('order', o, 'CANCELLATION');
      out.push(o.id);
    }
    return out;
  }

  cancel(acct: Account, id: string): { canceled: string[]; not_canceled: Record<string, string> } {
    const key = id.toLowerCase();
    const o = this.orders.get(key);
    if (!o || (o.account !== acct && !acct.internal)) return { canceled: [], not_canceled: { [id]: 'order not found' } };
    if (this.down && !this.down.cancelOnly) return { canceled: [], not_canceled: { [id]: this.down.text } };
    if (o.status === 'CANCELED') return { canceled: [], not_canceled: { [id]: 'order already canceled' } };
    if (o.status === 'MATCHED') return { canceled: [], not_canceled: { [id]: 'order already matched' } };
    this.removeFromBook(o);
    o.status = 'CANCELED';
    this.emit('order', o, 'CANCELLATION');
    return { canceled: [o.id], not_canceled: {} };
  }

  private removeFromBook(o: Order): void {
    const book = this.books.get(o.market.conditionId)!;
    const list = o.aSide === 'bid' ? book.bids : book.asks;
    const i = list.indexOf(o);
    if (i >= 0) {
      list.splice(i, 1);
      this.emitLevels(book, [{ aSide: o.aSide, aPrice: o.aPrice, size: 0 }]);
    }
  }

  levelSize(book: BookState, aSide: 'bid' | 'ask', aPrice: number): number {
    let s = 0;
    for (const o of aSide === 'bid' ? book.bids : book.asks) if (o.aPrice === aPrice) s += o.original - o.matched;
    return s;
  }

  private emitLevels(book: BookState, touched: LevelChange[]): void {
    const seen = new Set<string>();
    const changes: LevelChange[] = [];
    for (const t of touched) {
      const k = `${t.aSide}:${t.aPrice}`;
      if (seen.has(k)) continue;
      seen.add(k);
      changes.push({ aSide: t.aSide, aPrice: t.aPrice, size: this.levelSize(book, t.aSide, t.aPrice) });
    }
    if (changes.length) this.emit('levels', book, changes);
  }

  /** Aggregated levels of one token: bids best-last ascending, asks best-last descending. */
  tokenBook(tokenId: string): { bids: [number, number][]; asks: [number, number][] } | null {
    const t = this.tokens.get(tokenId);
    if (!t) return null;
    this.touch(t.market);
    const book = this.books.get(t.market.conditionId)!;
    const agg = (list: Order[]) => {
      const mp = new Map<number, number>();
      for (const o of list) mp.set(o.aPrice, (mp.get(o.aPrice) ?? 0) + o.original - o.matched);
      return [...mp.entries()];
    };
    let bids = agg(book.bids);
    let asks = agg(book.asks);
    if (t.outcome === 1) {
      const nb = asks.map(([p, s]) => [MICRO - p, s] as [number, number]);
      asks = bids.map(([p, s]) => [MICRO - p, s] as [number, number]);
      bids = nb;
    }
    bids.sort((a, b) => a[0] - b[0]);
    asks.sort((a, b) => b[0] - a[0]);
    return { bids, asks };
  }

  lastTradePrice(tokenId: string): number | null {
    const t = this.tokens.get(tokenId);
    if (!t) return null;
    this.touch(t.market);
    const lt = this.books.get(t.market.conditionId)!.lastTrade;
    if (lt === null) return null;
    return t.outcome === 0 ? lt : MICRO - lt;
  }

  setTickSize(m: Market, tick: string): void {
    const book = this.books.get(m.conditionId)!;
    const old = m.tickSize;
    m.tickSize = tick;
    book.tick = toMicro(tick);
    this.emit('tick', m, old, tick);
  }
}
