// A market maker that keeps every book quoted around a drifting fair price, and a flow
// trader that now and then takes liquidity so trades print and screens look alive.
import { Account, Exchange, MICRO, Order } from './exchange.js';
import type { Market } from './catalogue.js';
import { Rng } from './rng.js';

const LEVELS = 5;

export class MarketMaker {
  readonly quoter: Account;
  readonly flow: Account;
  private rng: Rng;
  private fair = new Map<string, number>();
  private timer: NodeJS.Timeout | null = null;
  running = false;

  constructor(
    private ex: Exchange,
    seed: number,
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
      if (a.orders.length > 4000) {
        a.orders = a.orders.filter((o) => o.status === 'LIVE');
        for (const [id, o] of this.ex.orders) if (o.account === a && o.status !== 'LIVE') this.ex.orders.delete(id);
      }
      if (a.fills.length > 4000) a.fills = a.fills.slice(-1000);
    }
    // Settled trades among the simulator's own accounts are only history; keep the recent ones.
    const trades = this.ex.trades;
    if (trades.length > 50_000) {
      const own = (t: (typeof trades)[number]) =>
        t.status === 'CONFIRMED' && t.takerOrder.account.internal && t.makers.every((mk) => mk.order.account.internal);
      let drop = trades.length - 40_000;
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

  start(intervalMs = 400): void {
    this.stop();
    this.running = true;
    this.timer = setInterval(() => this.step(), intervalMs);
    this.timer.unref();
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.running = false;
  }
}
