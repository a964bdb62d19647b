// WebSocket channels: Polymarket's market and user channels on the CLOB port, and the
// relay's order-book and user sockets on the relay port.
import http from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, WebSocket } from 'ws';
import type { Sim } from './sim.js';
import { Account, BookState, Exchange, LevelChange, MICRO, Order, Trade, fmt, toMicro } from './exchange.js';
import type { Market } from './catalogue.js';
import { bookSnapshot, hash40, orderEvent, streamedBook, tradeAccounts, tradeEvent } from './wire.js';
import { cdnPage } from './http.js';

export type Kind = 'market' | 'user' | 'relayBook' | 'relayUser';

interface Client {
  ws: WebSocket;
  kind: Kind;
  /** Says nothing at all, not even PONG (a socket that never really opened). */
  silent: boolean;
  assets: Set<string>;
  account: Account | null;
  markets: Set<string>;
  /** Subscribed with `custom_feature_enabled` (asks for `best_bid_ask`). */
  custom: boolean;
  /** Market-channel events waiting for the end of this turn, sent as one frame. */
  queue: unknown[];
  /** User-channel MATCHED events held back to follow the trade's next status. */
  heldMatched: Map<string, unknown>;
}

/** Which sockets stop hearing data while still answering PING (a stalled feed). */
export interface Mute {
  kind?: Kind;
  token?: string;
}

function send(c: Client, msg: unknown): void {
  if (c.silent || c.ws.readyState !== WebSocket.OPEN) return;
  c.ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg));
}

// Close codes a server may put on the wire.
export function validCloseCode(code: number): boolean {
  return Number.isInteger(code) && ((code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999));
}

export class Streams {
  private clients = new Set<Client>();
  private wss = new WebSocketServer({ noServer: true });
  private attached: Exchange | null = null;
  mutes: Mute[] = [];
  private flushScheduled = false;
  /** Markets that traded this turn: their sides get a fresh `book` with the turn's frame. */
  private traded = new Set<Market>();
  /** The last best bid and ask told per token, so `best_bid_ask` goes out only on a change. */
  private tops = new Map<string, string>();
  private changeSeq = 0;

  constructor(private sim: Sim) {}

  serve(server: http.Server, service: 'clob' | 'relay'): void {
    server.on('upgrade', (req: http.IncomingMessage, socket: Duplex, head: Buffer) => {
      const url = new URL(req.url ?? '/', 'http://localhost');
      const path = url.pathname;
      const kind: Kind | null =
        service === 'clob'
          ? path === '/ws/market'
            ? 'market'
            : path === '/ws/user'
              ? 'user'
              : null
          : path === '/ws/orderbook'
            ? 'relayBook'
            : path === '/ws/user'
              ? 'relayUser'
              : null;
      if (!kind) {
        socket.destroy();
        return;
      }
      const fault = this.sim.faults.take(service, 'GET', path, true);
      if (fault?.kind === 'ws-never-open') {
        // With a status the refusal is an HTTP answer (a CDN's 403 page); without, a reset.
        if (fault.status) {
          const body = typeof fault.body === 'string' ? fault.body : cdnPage(fault.status);
          socket.write(
            `HTTP/1.1 ${fault.status} ${http.STATUS_CODES[fault.status] ?? 'Error'}\r\n` +
              `Content-Type: text/html; charset=UTF-8\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
          );
          socket.end();
        } else socket.destroy();
        return;
      }
      let ticketAccount: Account | null = null;
      if (kind === 'relayUser' && url.searchParams.has('ticket')) {
        const t = url.searchParams.get('ticket') ?? '';
        ticketAccount = this.sim.tickets.get(t) ?? null;
        if (!ticketAccount) {
          socket.write('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n');
          socket.destroy();
          return;
        }
        this.sim.tickets.delete(t);
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => {
        const c: Client = {
          ws,
          kind,
          silent: fault?.kind === 'ws-silent',
          assets: new Set(),
          account: ticketAccount,
          markets: new Set(),
          custom: false,
          queue: [],
          heldMatched: new Map(),
        };
        this.clients.add(c);
        ws.on('close', () => this.clients.delete(c));
        ws.on('error', () => ws.terminate());
        ws.on('message', (data) => this.onMessage(c, data.toString()));
        if (fault?.kind === 'ws-drop') setTimeout(() => ws.terminate(), fault.delayMs ?? 1000);
        if (kind === 'relayBook') {
          const tok = url.searchParams.get('token_id') ?? '';
          this.touchToken(tok);
          c.assets.add(tok);
          const snap = bookSnapshot(this.sim.ex, tok);
          if (snap) {
            this.data(c, {
              events: [
                {
                  type: 'orderbook_update',
                  snapshot: true,
                  bids: snap.bids,
                  asks: snap.asks,
                  tick_size: snap.tick_size,
                  last_trade_price: snap.last_trade_price || undefined,
                },
              ],
            });
          } else this.data(c, { events: [{ type: 'error', message: `unknown token ${tok}` }] });
        }
      });
    });
  }

  close(): void {
    for (const c of this.clients) c.ws.terminate();
    this.clients.clear();
    this.wss.close();
  }

  private touchToken(tokenId: string): void {
    const t = this.sim.ex.tokens.get(tokenId);
    if (t) this.sim.ex.touch(t.market);
  }

  private matches(c: Client, sel: { kind?: Kind; token?: string }): boolean {
    return (!sel.kind || c.kind === sel.kind) && (!sel.token || c.assets.has(sel.token));
  }

  /** Ends open sockets of a kind (and token): with a close frame when a code is given,
   * else cut without one. Returns how many. */
  drop(sel: { kind?: Kind; token?: string; code?: number; reason?: string } = {}): number {
    let n = 0;
    for (const c of [...this.clients]) {
      if (!this.matches(c, sel)) continue;
      if (sel.code !== undefined) c.ws.close(sel.code, sel.reason ?? '');
      else c.ws.terminate();
      n++;
    }
    return n;
  }

  private muted(c: Client): boolean {
    return this.mutes.some((m) => this.matches(c, m));
  }

  /** Sends a data message unless the socket is muted (PONG goes through `send`). */
  private data(c: Client, msg: unknown): void {
    if (!this.muted(c)) send(c, msg);
  }

  /** Queues a market-channel event; the turn's events leave as one frame. */
  private push(c: Client, event: unknown): void {
    c.queue.push(event);
    if (this.flushScheduled) return;
    this.flushScheduled = true;
    setImmediate(() => this.flush());
  }

  private flush(): void {
    this.flushScheduled = false;
    const traded = [...this.traded];
    this.traded.clear();
    for (const c of this.clients) {
      if (c.kind !== 'market') continue;
      if (this.sim.feed.bookAfterTrade) {
        for (const m of traded) {
          for (const tok of m.tokens) {
            if (!c.assets.has(tok)) continue;
            const book = streamedBook(this.sim.ex, tok, this.sim.feed.legacyBook);
            if (book) c.queue.push(book);
          }
        }
      }
      this.flushClient(c);
    }
  }

  private flushClient(c: Client): void {
    if (!c.queue.length) return;
    const q = c.queue;
    c.queue = [];
    this.data(c, q.length === 1 ? q[0] : q);
  }

  private onMessage(c: Client, text: string): void {
    if (text === 'PING') {
      send(c, 'PONG');
      return;
    }
    let msg: any;
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (msg?.action === 'ping') {
      send(c, { action: 'pong' });
      return;
    }
    if (c.kind === 'market') {
      const assets: string[] = Array.isArray(msg?.assets_ids) ? msg.assets_ids.map(String) : [];
      if (msg?.operation === 'unsubscribe') {
        for (const a of assets) c.assets.delete(a);
        return;
      }
      if (msg?.custom_feature_enabled === true) c.custom = true;
      const books = [];
      for (const a of assets) {
        // A book quoted on first use gets its quotes before this socket follows it.
        this.touchToken(a);
        c.assets.add(a);
        const book = streamedBook(this.sim.ex, a, this.sim.feed.legacyBook);
        if (book) books.push(book);
      }
      // The answer to a subscription is always a list, even of one book.
      this.flushClient(c);
      if (books.length) this.data(c, books);
      return;
    }
    if ((c.kind === 'user' || c.kind === 'relayUser') && !c.account && msg?.auth) {
      const a = msg.auth;
      const acct = this.sim.ex.byApiKey.get(String(a.apiKey ?? ''));
      const cred = acct?.apiKeys.find((k) => k.key === a.apiKey);
      if (!acct || !cred || cred.secret !== a.secret || cred.passphrase !== a.passphrase) {
        c.ws.close(4001, 'Unauthorized');
        return;
      }
      c.account = acct;
      if (Array.isArray(msg.markets)) for (const m of msg.markets) c.markets.add(String(m).toLowerCase());
    }
  }

  attach(ex: Exchange): void {
    if (this.attached === ex) return;
    this.attached = ex;
    this.tops.clear();
    this.traded.clear();
    ex.on('levels', (book: BookState, changes: LevelChange[]) => this.onLevels(book, changes));
    ex.on('print', (m: Market, tokenId: string, price: number, size: number, side: string) => this.onPrint(m, tokenId, price, size, side));
    ex.on('tick', (m: Market, old: string, tick: string) => this.onTick(m, old, tick));
    ex.on('order', (o: Order, type: string) => this.onOrder(o, type));
    ex.on('trade', (t: Trade) => this.onTrade(t));
  }

  /** Best bid and ask of a token as the channel writes them: empty text for an empty side. */
  private best(tok: string): { best_bid: string; best_ask: string } {
    const b = this.sim.ex.tokenBook(tok)!;
    return {
      best_bid: b.bids.length ? fmt(b.bids[b.bids.length - 1][0]) : '',
      best_ask: b.asks.length ? fmt(b.asks[b.asks.length - 1][0]) : '',
    };
  }

  private wantsBestBidAsk(c: Client): boolean {
    const mode = this.sim.feed.bestBidAsk;
    return mode === 'always' || (mode === 'subscribed' && c.custom);
  }

  private onLevels(book: BookState, changes: LevelChange[]): void {
    const m = book.market;
    const per = new Map<string, { price: string; size: string; side: 'BUY' | 'SELL' }[]>([
      [m.tokens[0], []],
      [m.tokens[1], []],
    ]);
    for (const ch of changes) {
      // Outcome 0 sees the level as it is; outcome 1 sees it mirrored on the other side.
      per.get(m.tokens[0])!.push({ price: fmt(ch.aPrice), size: fmt(ch.size), side: ch.aSide === 'bid' ? 'BUY' : 'SELL' });
      per.get(m.tokens[1])!.push({ price: fmt(MICRO - ch.aPrice), size: fmt(ch.size), side: ch.aSide === 'bid' ? 'SELL' : 'BUY' });
    }
    this.sendLevels(m, per);
  }

  /** Level changes of a market's tokens to the sockets that follow them. */
  private sendLevels(
    m: Market,
    per: Map<string, { price: string; size: string; side: 'BUY' | 'SELL' }[]>,
    bestOverride?: Map<string, { best_bid: string; best_ask: string }>,
  ): void {
    const ts = String(Date.now());
    const best = new Map(m.tokens.map((t) => [t, bestOverride?.get(t) ?? this.best(t)] as const));
    const entries = new Map<string, object[]>();
    for (const [tok, list] of per) {
      entries.set(
        tok,
        list.map((e) => ({ asset_id: tok, ...e, hash: hash40(`${tok}:${e.price}:${e.size}:${++this.changeSeq}`), ...best.get(tok)! })),
      );
    }
    const topChanged = new Set<string>();
    for (const tok of m.tokens) {
      const b = best.get(tok)!;
      const key = `${b.best_bid}|${b.best_ask}`;
      if (this.tops.get(tok) !== key) topChanged.add(tok);
      this.tops.set(tok, key);
    }
    for (const c of this.clients) {
      if (c.kind === 'market') {
        const mine = m.tokens.filter((t) => c.assets.has(t));
        const list = mine.flatMap((t) => entries.get(t) ?? []);
        if (list.length) this.push(c, { event_type: 'price_change', market: m.conditionId, price_changes: list, timestamp: ts });
        if (this.wantsBestBidAsk(c)) {
          for (const tok of mine) {
            if (!topChanged.has(tok)) continue;
            const b = best.get(tok)!;
            const spread = b.best_bid && b.best_ask ? fmt(Math.round((Number(b.best_ask) - Number(b.best_bid)) * MICRO)) : '';
            this.push(c, { event_type: 'best_bid_ask', market: m.conditionId, asset_id: tok, ...b, spread, timestamp: ts });
          }
        }
      } else if (c.kind === 'relayBook') {
        for (const tok of m.tokens) {
          if (!c.assets.has(tok)) continue;
          const list = per.get(tok) ?? [];
          if (!list.length) continue;
          const bids = list.filter((e) => e.side === 'BUY').map(({ price, size }) => ({ price, size }));
          const asks = list.filter((e) => e.side === 'SELL').map(({ price, size }) => ({ price, size }));
          this.data(c, { events: [{ type: 'orderbook_update', bids, asks }] });
        }
      }
    }
  }

  /** Streams one level of one token that the exchange's book does not hold (a feed that
   * disagrees with the REST book, as a crossed stream does). */
  injectLevel(m: Market, tok: string, side: 'BUY' | 'SELL', price: number, size: number): void {
    const per = new Map([[tok, [{ price: fmt(price), size: fmt(size), side }]]]);
    // The best prices written beside it agree with the level, as a feed that believes it would.
    const b = this.best(tok);
    const key = side === 'BUY' ? 'best_bid' : 'best_ask';
    const better = b[key] === '' || (side === 'BUY' ? price > toMicro(b[key]) : price < toMicro(b[key]));
    this.sendLevels(m, per, new Map([[tok, better ? { ...b, [key]: fmt(price) } : b]]));
  }

  private onPrint(m: Market, tokenId: string, price: number, size: number, side: string): void {
    const ts = String(Date.now());
    this.traded.add(m);
    for (const c of this.clients) {
      if (!c.assets.has(tokenId)) continue;
      if (c.kind === 'market') {
        this.push(c, {
          event_type: 'last_trade_price',
          asset_id: tokenId,
          market: m.conditionId,
          price: fmt(price),
          size: fmt(size),
          side,
          fee_rate_bps: '0',
          timestamp: ts,
        });
      } else if (c.kind === 'relayBook') {
        this.data(c, { events: [{ type: 'trade', price: fmt(price), size: fmt(size), side }] });
      }
    }
  }

  // No book follows a tick size change on Polymarket's channel; the next level change does.
  private onTick(m: Market, old: string, tick: string): void {
    for (const c of this.clients) {
      for (const tok of m.tokens) {
        if (!c.assets.has(tok)) continue;
        if (c.kind === 'market') {
          this.push(c, {
            event_type: 'tick_size_change',
            asset_id: tok,
            market: m.conditionId,
            old_tick_size: old,
            new_tick_size: tick,
            timestamp: String(Date.now()),
          });
        } else if (c.kind === 'relayBook') {
          this.data(c, { events: [{ type: 'tick_size_change', tick_size: tick }] });
        }
      }
    }
  }

  private userClients(acct: Account, conditionId: string): Client[] {
    const out: Client[] = [];
    for (const c of this.clients) {
      if ((c.kind === 'user' || c.kind === 'relayUser') && c.account === acct) {
        if (c.kind === 'user' && c.markets.size > 0 && !c.markets.has(conditionId)) continue;
        out.push(c);
      }
    }
    return out;
  }

  private onOrder(o: Order, type: string): void {
    if (o.account.internal) return;
    for (const c of this.userClients(o.account, o.market.conditionId)) {
      const payload = orderEvent(o, type, this.sim.wireFor(o.account, c.kind === 'user' ? 'clob' : 'relay'));
      this.data(c, c.kind === 'user' ? payload : { type: 'user_order', token_id: payload.asset_id, status: payload.status, payload });
    }
  }

  private onTrade(t: Trade): void {
    for (const acct of tradeAccounts(t)) {
      if (acct.internal) continue;
      for (const c of this.userClients(acct, t.market.conditionId)) {
        const w = this.sim.wireFor(acct, c.kind === 'user' ? 'clob' : 'relay');
        const payload = tradeEvent(t, acct, w);
        const msg = c.kind === 'user' ? payload : { type: 'user_trade', token_id: payload.asset_id, status: payload.status, payload };
        const held = c.heldMatched.get(t.id);
        if (w.minedBeforeMatched && t.status === 'MATCHED' && !held) {
          // Out of order: MATCHED waits for the trade's next status and follows it.
          c.heldMatched.set(t.id, msg);
          continue;
        }
        for (let i = 0; i <= Math.min(10, Math.max(0, w.duplicates)); i++) this.data(c, msg);
        if (held) {
          c.heldMatched.delete(t.id);
          this.data(c, held);
        }
      }
    }
  }
}
