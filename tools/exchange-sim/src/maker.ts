// A market maker that keeps every book quoted around a drifting fair price, and a flow
// trader that now and then takes liquidity so trades print and screens look alive.
import { Account, Exchange, MICRO, Order } from './exchange.js';
import type { Market } from './catalogue.js';
import { Rng } from './rng.js';

const LEVELS = 5;

/** `standard` keeps the shallow, slow books tests step by hand; `practice` behaves like a
 * busy real market for a person learning to trade. */
export type MakerProfile = 'standard' | 'practice';

/** The practice profile's shape. Prices and drift are in ticks of the market. */
export const PRACTICE = {
  /** Levels quoted on each side. */
  levels: 12,
  /** Fewest levels either side may ever have: the fair price stays this far from the ends. */
  minLevels: 10,
  /** Shares at the touch, and added per level away from it (each then scaled by 0.5–1.5). */
  touchShares: 200,
  sharesPerLevel: 250,
  /** Mean time between moves of one market's fair price, and between trades at its touch
   * (each gap drawn evenly from 0.5–1.5 and 0.4–1.6 of it); games under way go twice as fast. */
  moveMs: 3_000,
  tradeMs: 4_000,
  liveSpeedUp: 2,
  /** Step of the fair price per move (standard deviation, ticks; at least `minDrift` of a
   * dollar on fine ticks) and the pull back towards where the market opened. */
  drift: 0.45,
  minDrift: 0.002,
  reversion: 0.015,
  timerMs: 100,
};

/** A practice market's fair price (millionths, unrounded), where it opened, and when it
 * next moves and next trades (on the maker's practice clock). */
interface Drift {
  fair: number;
  anchor: number;
  nextMove: number;
  nextTrade: number;
}

export class MarketMaker {
  readonly quoter: Account;
  readonly flow: Account;
  private rng: Rng;
  private fair = new Map<string, number>();
  private timer: NodeJS.Timeout | null = null;
  private drift = new Map<string, Drift>();
  /** Milliseconds of practice activity so far. */
  private clock = 0;
  /** Order-list length at which the internal accounts' finished orders are next forgotten. */
  private pruneAt = new Map<Account, number>();
  running = false;

  constructor(
    private ex: Exchange,
    seed: number,
    readonly profile: MakerProfile = 'standard',
  ) {
    this.rng = new Rng(seed ^ 0x3a3a);
    const rich = 10_000_000 * MICRO;
    this.quoter = ex.addAccount({ signer: '0x00000000000000000000000000000000000a11ce', internal: true, collateral: rich });
    this.flow = ex.addAccount({ signer: '0x0000000000000000000000000000000000000f10', internal: true, collateral: rich });
    for (const m of ex.catalogue.markets) if (!ex.unquoted.has(m.conditionId)) this.provision(m);
  }

  /** Shares for the internal accounts to quote and take with. */
  private provision(m: Market): void {
    const rich = 10_000_000 * MICRO;
    for (const t of m.tokens) {
      this.quoter.positions.set(t, rich);
      this.flow.positions.set(t, rich);
    }
  }

  private tick(m: Market): number {
    return this.ex.books.get(m.conditionId)!.tick;
  }

  private snap(m: Market, p: number): number {
    const t = this.tick(m);
    return Math.min(MICRO - 2 * t, Math.max(2 * t, Math.round(p / t) * t));
  }

  private quote(m: Market, aSide: 'bid' | 'ask', aPrice: number): void {
    if (aPrice <= 0 || aPrice >= MICRO) return;
    const size = this.rng.int(2, 80) * 5 * MICRO;
    this.ex.place(this.quoter, {
      market: m,
      tokenId: m.tokens[0],
      side: aSide === 'bid' ? 'BUY' : 'SELL',
      price: aPrice,
      size,
    });
  }

  /** Quotes the open markets around their starting fair prices; those the exchange keeps
   * unquoted get theirs when first used. */
  seedBooks(): void {
    for (const m of this.ex.catalogue.markets) {
      if (m.closed || !m.acceptingOrders || this.ex.unquoted.has(m.conditionId)) continue;
      this.seedMarket(m);
    }
    this.ex.quoteOnDemand = (m) => {
      this.provision(m);
      if (m.acceptingOrders) this.seedMarket(m);
    };
  }

  private seedMarket(m: Market): void {
    if (this.profile === 'practice') return this.seedPractice(m);
    const f = this.snap(m, Math.round(m.fair * MICRO));
    this.fair.set(m.conditionId, f);
    // Markets open with a history: the last trade sits at the fair price.
    this.ex.books.get(m.conditionId)!.lastTrade = f;
    const step = Math.max(this.tick(m), 10_000);
    for (let k = 0; k < LEVELS; k++) {
      this.quote(m, 'bid', this.snap(m, f - step * (k + 1)));
      this.quote(m, 'ask', this.snap(m, f + step * (k + 1)));
    }
  }

  /** One move of activity: drift, re-quote, and sometimes a trade, in a few markets. */
  step(): void {
    if (this.profile === 'practice') return this.practiceStep(PRACTICE.timerMs);
    this.prune();
    // Books nobody has used yet stay still (the large catalogue has thousands).
    const markets = this.ex.catalogue.markets.filter((m) => m.acceptingOrders && !this.ex.unquoted.has(m.conditionId));
    if (!markets.length || this.ex.down) return;
    // Several markets move each step, games under way three times as often as the rest.
    const live = new Set(this.ex.catalogue.events.filter((e) => e.live).map((e) => e.id));
    const weighted = markets.flatMap((m) => (live.has(m.eventId) ? [m, m, m] : [m]));
    const n = Math.max(1, Math.round(markets.length / 8));
    for (let i = 0; i < n; i++) this.stepMarket(this.rng.pick(weighted));
  }

  private stepMarket(m: Market): void {
    const book = this.ex.books.get(m.conditionId)!;
    const t = this.tick(m);
    const step = Math.max(t, 10_000);
    let f = this.fair.get(m.conditionId) ?? this.snap(m, 500_000);
    f = this.snap(m, f + this.rng.int(-1, 1) * step);
    this.fair.set(m.conditionId, f);
    const roll = this.rng.next();
    if (roll < 0.35) {
      // Flow takes the best level on one side.
      const buy = this.rng.next() < 0.5;
      const opp = buy ? book.asks : book.bids;
      const best = opp.find((o) => o.account !== this.flow);
      if (best) {
        const size = Math.min(best.original - best.matched, this.rng.int(1, 10) * 5 * MICRO);
        if (size >= m.minOrderSize * MICRO) {
          this.ex.place(this.flow, { market: m, tokenId: m.tokens[0], side: buy ? 'BUY' : 'SELL', price: best.aPrice, size });
        }
      }
    } else {
      // Pull one quote that strayed from fair and put a fresh one nearer.
      const mine = this.quoterOrders(m);
      if (mine.length > 2 * LEVELS + 2 || (mine.length && this.rng.next() < 0.5)) {
        const far = mine.reduce((a, b) => (Math.abs(a.aPrice - f) > Math.abs(b.aPrice - f) ? a : b));
        this.ex.cancel(this.quoter, far.id);
      }
    }
    // Keep both sides quoted without crossing the flow's resting orders.
    const bestAsk = book.asks[0]?.aPrice ?? MICRO;
    const bestBid = book.bids[0]?.aPrice ?? 0;
    if (book.bids.length < LEVELS) {
      const p = this.snap(m, Math.min(f - step * this.rng.int(1, LEVELS), bestAsk - t));
      if (p < bestAsk) this.quote(m, 'bid', p);
    }
    if (book.asks.length < LEVELS) {
      const p = this.snap(m, Math.max(f + step * this.rng.int(1, LEVELS), bestBid + t));
      if (p > bestBid) this.quote(m, 'ask', p);
    }
  }

  /** Forgets the internal accounts' finished orders and fills so long sessions stay small. */
  private prune(): void {
    for (const a of [this.quoter, this.flow]) {
      // Deep books keep thousands of orders live; forget only once finished ones pile up.
      if (a.orders.length > (this.pruneAt.get(a) ?? 4000)) {
        a.orders = a.orders.filter((o) => o.status === 'LIVE');
        for (const [id, o] of this.ex.orders) if (o.account === a && o.status !== 'LIVE') this.ex.orders.delete(id);
        this.pruneAt.set(a, Math.max(4000, a.orders.length + 4000));
      }
      if (a.fills.length > 4000) a.fills = a.fills.slice(-1000);
    }
    // Settled trades among the simulator's own accounts are only history; keep the recent ones.
    const trades = this.ex.trades;
    // Practice trades a hundred times a second: a few minutes of history is plenty.
    const [most, keep] = this.profile === 'practice' ? [20_000, 15_000] : [50_000, 40_000];
    if (trades.length > most) {
      const own = (t: (typeof trades)[number]) =>
        t.status === 'CONFIRMED' && t.takerOrder.account.internal && t.makers.every((mk) => mk.order.account.internal);
      let drop = trades.length - keep;
      const kept = trades.filter((t) => {
        if (drop > 0 && own(t)) {
          drop--;
          this.ex.tradeById.delete(t.id);
          return false;
        }
        return true;
      });
      trades.length = 0;
      for (const t of kept) trades.push(t);
    }
  }

  private quoterOrders(m: Market): Order[] {
    const book = this.ex.books.get(m.conditionId)!;
    return [...book.bids, ...book.asks].filter((o) => o.account === this.quoter);
  }

  // ---- practice ----

  /** A fair price (millionths) kept where both sides have room for the fewest levels. */
  private boundFair(m: Market, fair: number): number {
    const lo = (PRACTICE.minLevels + 1) * this.tick(m);
    if (2 * lo > MICRO) return MICRO / 2;
    return Math.min(MICRO - lo, Math.max(lo, fair));
  }

  /** The maker's best bid and offer around a fair price: one tick apart when the fair price
   * falls between ticks, two when it sits on one. */
  private touchOf(m: Market, fair: number): { bidTop: number; askTop: number } {
    const t = this.tick(m);
    const f = fair / t;
    return { bidTop: (Math.ceil(f) - 1) * t, askTop: (Math.floor(f) + 1) * t };
  }

  private gauss(): number {
    const u = 1 - this.rng.next();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * this.rng.next());
  }

  private seedPractice(m: Market): void {
    const fair = this.boundFair(m, m.fair * MICRO);
    const nextMove = this.clock + this.rng.next() * PRACTICE.moveMs;
    const nextTrade = this.clock + this.rng.next() * PRACTICE.tradeMs;
    this.drift.set(m.conditionId, { fair, anchor: fair, nextMove, nextTrade });
    this.ex.books.get(m.conditionId)!.lastTrade = this.snap(m, fair);
    this.requote(m);
  }

  /** One level of the maker's ladder, `depth` levels from the touch: bigger further out, now
   * and then a wall, in one to three orders so the level has a queue of its own. */
  private quoteLevel(m: Market, aSide: 'bid' | 'ask', aPrice: number, depth: number): void {
    let shares = (PRACTICE.touchShares + PRACTICE.sharesPerLevel * depth) * (0.5 + this.rng.next());
    if (this.rng.next() < 0.06) shares *= 3;
    const parts = this.rng.int(1, 3);
    const min = Math.max(5, m.minOrderSize);
    for (let i = 0; i < parts; i++) {
      const size = Math.max(min, Math.round(shares / parts / 5) * 5) * MICRO;
      this.ex.place(this.quoter, { market: m, tokenId: m.tokens[0], side: aSide === 'bid' ? 'BUY' : 'SELL', price: aPrice, size });
    }
  }

  /** Keeps the ladder whole: quotes off it (inside the touch, too deep, off the tick) are
   * pulled, and every level from the touch out that lacks a quote of the maker gets one, at
   * the back of the queue there. Never crosses anyone's resting order. */
  private requote(m: Market): void {
    const book = this.ex.books.get(m.conditionId)!;
    const t = book.tick;
    const { bidTop, askTop } = this.touchOf(m, this.drift.get(m.conditionId)!.fair);
    const reach = (PRACTICE.levels + 1) * t;
    for (const o of this.quoterOrders(m)) {
      const keep =
        o.aPrice % t === 0 &&
        (o.aSide === 'bid' ? o.aPrice <= bidTop && o.aPrice > bidTop - reach - t : o.aPrice >= askTop && o.aPrice < askTop + reach + t);
      if (!keep) this.ex.cancel(this.quoter, o.id);
    }
    const have = new Set(this.quoterOrders(m).map((o) => `${o.aSide}:${o.aPrice}`));
    const bestAsk = book.asks[0]?.aPrice ?? MICRO;
    const bestBid = book.bids[0]?.aPrice ?? 0;
    for (let k = 0; k < PRACTICE.levels; k++) {
      const b = bidTop - k * t;
      if (b >= t && b < bestAsk && !have.has(`bid:${b}`)) this.quoteLevel(m, 'bid', b, k);
      const a = askTop + k * t;
      if (a <= MICRO - t && a > bestBid && !have.has(`ask:${a}`)) this.quoteLevel(m, 'ask', a, k);
    }
  }

  /** The flow takes liquidity: a fill-and-kill order at `aPrice` in the book's price space
   * (`bid` buys the offers), through either outcome's token. */
  private take(m: Market, aSide: 'bid' | 'ask', aPrice: number, shares: number): void {
    const outcome = this.rng.next() < 0.5 ? 0 : 1;
    const size = Math.max(shares, Math.max(5, m.minOrderSize)) * MICRO;
    this.ex.place(this.flow, {
      market: m,
      tokenId: m.tokens[outcome],
      side: (aSide === 'bid') === (outcome === 0) ? 'BUY' : 'SELL',
      price: outcome === 0 ? aPrice : MICRO - aPrice,
      size,
      orderType: 'FAK',
    });
  }

  /** Shares of one flow trade: mostly tens, now and then hundreds or a couple of thousand. */
  private flowShares(): number {
    return Math.min(2500, Math.max(5, Math.round(Math.exp(Math.log(40) + 1.1 * this.gauss()))));
  }

  /** One move of a practice market: the fair price steps (pulled back towards where it
   * opened), the flow sweeps every order the move left on the wrong side of it, and the maker
   * re-quotes; now and then a quote is pulled and put back resized (at the back of its queue). */
  private practiceMove(m: Market, d: Drift): void {
    const book = this.ex.books.get(m.conditionId)!;
    const t = book.tick;
    const sigma = Math.max(PRACTICE.drift * t, PRACTICE.minDrift * MICRO);
    d.fair = this.boundFair(m, d.fair + sigma * this.gauss() + PRACTICE.reversion * (d.anchor - d.fair));
    const { bidTop, askTop } = this.touchOf(m, d.fair);
    const staleAsks = book.asks.filter((o) => o.aPrice <= bidTop);
    if (staleAsks.length) this.take(m, 'bid', bidTop, Math.ceil(staleAsks.reduce((s, o) => s + o.original - o.matched, 0) / MICRO));
    const staleBids = book.bids.filter((o) => o.aPrice >= askTop);
    if (staleBids.length) this.take(m, 'ask', askTop, Math.ceil(staleBids.reduce((s, o) => s + o.original - o.matched, 0) / MICRO));
    this.requote(m);
    if (this.rng.next() < 0.15) {
      const mine = this.quoterOrders(m);
      const o = mine.length ? this.rng.pick(mine) : null;
      if (o) {
        this.ex.cancel(this.quoter, o.id);
        const shares = Math.max(5, m.minOrderSize, Math.round(((o.original - o.matched) / MICRO) * (0.16 + 0.08 * this.rng.next())) * 5);
        this.ex.place(this.quoter, { market: m, tokenId: o.tokenId, side: o.side, price: o.price, size: shares * MICRO });
      }
    }
  }

  /** A trade at the touch, leaning the way the fair price sits against the middle of the book. */
  private practiceTrade(m: Market, d: Drift): void {
    const book = this.ex.books.get(m.conditionId)!;
    const bid = book.bids[0]?.aPrice;
    const ask = book.asks[0]?.aPrice;
    if (bid === undefined || ask === undefined) return;
    const lean = Math.max(-0.3, Math.min(0.3, (d.fair - (bid + ask) / 2) / (2 * book.tick)));
    const buy = this.rng.next() < 0.5 + lean;
    this.take(m, buy ? 'bid' : 'ask', buy ? ask : bid, this.flowShares());
    this.requote(m);
  }

  /** `ms` of practice activity: each market moves and trades at its own pace, games under way
   * faster; gaps are drawn evenly around the mean so no market falls quiet for long. */
  practiceStep(ms: number): void {
    if (this.ex.down) return;
    this.prune();
    this.clock += ms;
    const live = new Set(this.ex.catalogue.events.filter((e) => e.live).map((e) => e.id));
    for (const [cid, d] of this.drift) {
      const m = this.ex.books.get(cid)!.market;
      if (m.closed || !m.acceptingOrders) continue;
      const pace = live.has(m.eventId) ? 1 / PRACTICE.liveSpeedUp : 1;
      if (this.clock >= d.nextMove) {
        this.practiceMove(m, d);
        d.nextMove = this.clock + pace * PRACTICE.moveMs * (0.5 + this.rng.next());
      }
      if (this.clock >= d.nextTrade) {
        this.practiceTrade(m, d);
        d.nextTrade = this.clock + pace * PRACTICE.tradeMs * (0.4 + 1.2 * this.rng.next());
      }
    }
  }

  /** The practice fair price of a market, in millionths of outcome 0 (null before it is quoted). */
  fairOf(m: Market): number | null {
    return this.drift.get(m.conditionId)?.fair ?? null;
  }

  private churners = new Map<string, NodeJS.Timeout>();

  /** Book updates on one market at a steady rate, for load measurements: each update adds
   * a quote at or just behind the inside, or pulls one of the maker's quotes. 0 stops. */
  churn(m: Market, perSecond: number): void {
    const running = this.churners.get(m.conditionId);
    if (running) clearInterval(running);
    this.churners.delete(m.conditionId);
    if (!(perSecond > 0)) return;
    let last = Date.now();
    let owed = 0;
    const timer = setInterval(() => {
      const now = Date.now();
      owed += ((now - last) * perSecond) / 1000;
      last = now;
      // Catch up after a late timer, but never by more than a second's worth.
      owed = Math.min(owed, perSecond);
      for (; owed >= 1; owed--) this.churnStep(m);
    }, 5);
    timer.unref();
    this.churners.set(m.conditionId, timer);
  }

  stopChurn(): void {
    for (const t of this.churners.values()) clearInterval(t);
    this.churners.clear();
  }

  /** One book update on the market (one price_change on its market channel). */
  churnStep(m: Market): void {
    const book = this.ex.books.get(m.conditionId)!;
    const t = this.tick(m);
    const mine = this.quoterOrders(m);
    if (mine.length > 4 * LEVELS) {
      this.ex.cancel(this.quoter, mine[this.rng.int(0, mine.length - 1)].id);
      return;
    }
    const fair = this.fair.get(m.conditionId) ?? this.snap(m, 500_000);
    const bestBid = book.bids[0]?.aPrice ?? fair - t;
    const bestAsk = book.asks[0]?.aPrice ?? fair + t;
    const behind = this.rng.int(0, 4) * t;
    if (this.rng.next() < 0.5) {
      const p = Math.min(bestBid - behind, bestAsk - t);
      if (p > 0) this.quote(m, 'bid', p);
    } else {
      const p = Math.max(bestAsk + behind, bestBid + t);
      if (p < MICRO) this.quote(m, 'ask', p);
    }
  }

  start(intervalMs?: number): void {
    this.stop();
    this.running = true;
    if (this.profile === 'practice') {
      // Moves follow the clock, so a late timer catches up rather than slowing the market.
      let last = Date.now();
      this.timer = setInterval(() => {
        const now = Date.now();
        this.practiceStep(Math.min(1000, now - last));
        last = now;
      }, intervalMs ?? PRACTICE.timerMs);
    } else {
      this.timer = setInterval(() => this.step(), intervalMs ?? 400);
    }
    this.timer.unref();
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.running = false;
  }
}
