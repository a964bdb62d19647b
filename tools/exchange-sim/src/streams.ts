// WebSocket channels: Polymarket's market and user channels on the CLOB port, and the
// relay's order-book and user sockets on the relay port.
import http from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, WebSocket } from 'ws';
import type { Sim } from './sim.js';
import { Account, BookState, Exchange, LevelChange, MICRO, Order, Trade, fmt } from './exchange.js';
import type { Market } from './catalogue.js';
import { bookSnapshot, orderEvent, tradeAccounts, tradeEvent } from './wire.js';

type Kind = 'market' | 'user' | 'relayBook' | 'relayUser';

interface Client {
  ws: WebSocket;
  kind: Kind;
  silent: boolean;
  assets: Set<string>;
  account: Account | null;
  markets: Set<string>;
}

function send(c: Client, msg: unknown): void {
  if (c.silent || c.ws.readyState !== WebSocket.OPEN) return;
  c.ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg));
}

export class Streams {
  private clients = new Set<Client>();
  private wss = new WebSocketServer({ noServer: true });
  private attached: Exchange | null = null;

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
        socket.destroy();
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
        };
        this.clients.add(c);
        ws.on('close', () => this.clients.delete(c));
        ws.on('error', () => ws.terminate());
        ws.on('message', (data) => this.onMessage(c, data.toString()));
        if (fault?.kind === 'ws-drop') setTimeout(() => ws.terminate(), fault.delayMs ?? 1000);
        if (kind === 'relayBook') {
          const tok = url.searchParams.get('token_id') ?? '';
          c.assets.add(tok);
          const snap = bookSnapshot(this.sim.ex, tok);
          if (snap) {
            send(c, {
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
          } else send(c, { events: [{ type: 'error', message: `unknown token ${tok}` }] });
        }
      });
    });
  }

  close(): void {
    for (const c of this.clients) c.ws.terminate();
    this.clients.clear();
    this.wss.close();
  }

  /** Drops every open socket of a kind (a fault that cuts the streams). */
  dropAll(kind?: Kind): number {
    let n = 0;
    for (const c of this.clients) {
      if (!kind || c.kind === kind) {
        c.ws.terminate();
        n++;
      }
    }
    return n;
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
      const books = [];
      for (const a of assets) {
        c.assets.add(a);
        const snap = bookSnapshot(this.sim.ex, a);
        if (snap) books.push({ event_type: 'book', ...snap });
      }
      if (books.length) send(c, books);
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
    ex.on('levels', (book: BookState, changes: LevelChange[]) => this.onLevels(book, changes));
    ex.on('print', (m: Market, tokenId: string, price: number, size: number, side: string) => this.onPrint(m, tokenId, price, size, side));
    ex.on('tick', (m: Market, old: string, tick: string) => this.onTick(m, old, tick));
    ex.on('order', (o: Order, type: string) => this.onOrder(o, type));
    ex.on('trade', (t: Trade) => this.onTrade(t));
  }

  private onLevels(book: BookState, changes: LevelChange[]): void {
    const m = book.market;
    const per = new Map<string, { price: string; size: string; side: 'BUY' | 'SELL' }[]>();
    for (const ch of changes) {
      // Outcome 0 sees the level as it is; outcome 1 sees it mirrored on the other side.
      const a = { price: fmt(ch.aPrice), size: fmt(ch.size), side: (ch.aSide === 'bid' ? 'BUY' : 'SELL') as 'BUY' | 'SELL' };
      const b = { price: fmt(MICRO - ch.aPrice), size: fmt(ch.size), side: (ch.aSide === 'bid' ? 'SELL' : 'BUY') as 'BUY' | 'SELL' };
      (per.get(m.tokens[0]) ?? per.set(m.tokens[0], []).get(m.tokens[0])!).push(a);
      (per.get(m.tokens[1]) ?? per.set(m.tokens[1], []).get(m.tokens[1])!).push(b);
    }
    const best = (tok: string) => {
      const b = this.sim.ex.tokenBook(tok)!;
      return {
        best_bid: b.bids.length ? fmt(b.bids[b.bids.length - 1][0]) : '0',
        best_ask: b.asks.length ? fmt(b.asks[b.asks.length - 1][0]) : '1',
      };
    };
    const ts = String(Date.now());
    for (const c of this.clients) {
      if (c.kind === 'market') {
        const entries = [];
        for (const tok of m.tokens) {
          if (!c.assets.has(tok)) continue;
          const bb = best(tok);
          for (const e of per.get(tok) ?? []) entries.push({ asset_id: tok, ...e, hash: '', ...bb });
        }
        if (entries.length) send(c, { event_type: 'price_change', market: m.conditionId, price_changes: entries, timestamp: ts });
      } else if (c.kind === 'relayBook') {
        for (const tok of m.tokens) {
          if (!c.assets.has(tok)) continue;
          const list = per.get(tok) ?? [];
          const bids = list.filter((e) => e.side === 'BUY').map(({ price, size }) => ({ price, size }));
          const asks = list.filter((e) => e.side === 'SELL').map(({ price, size }) => ({ price, size }));
          send(c, { events: [{ type: 'orderbook_update', bids, asks }] });
        }
      }
    }
  }

  private onPrint(m: Market, tokenId: string, price: number, size: number, side: string): void {
    const ts = String(Date.now());
    for (const c of this.clients) {
      if (!c.assets.has(tokenId)) continue;
      if (c.kind === 'market') {
        send(c, {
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
        send(c, { events: [{ type: 'trade', price: fmt(price), size: fmt(size), side }] });
      }
    }
  }

  private onTick(m: Market, old: string, tick: string): void {
    for (const c of this.clients) {
      for (const tok of m.tokens) {
        if (!c.assets.has(tok)) continue;
        if (c.kind === 'market') {
          send(c, {
            event_type: 'tick_size_change',
            asset_id: tok,
            market: m.conditionId,
            old_tick_size: old,
            new_tick_size: tick,
            timestamp: String(Date.now()),
          });
        } else if (c.kind === 'relayBook') {
          send(c, { events: [{ type: 'tick_size_change', tick_size: tick }] });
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
    const payload = orderEvent(o, type);
    for (const c of this.userClients(o.account, o.market.conditionId)) {
      send(c, c.kind === 'user' ? payload : { type: 'user_order', token_id: payload.asset_id, status: payload.status, payload });
    }
  }

  private onTrade(t: Trade): void {
    for (const acct of tradeAccounts(t)) {
      if (acct.internal) continue;
      const payload = tradeEvent(t, acct);
      for (const c of this.userClients(acct, t.market.conditionId)) {
        send(c, c.kind === 'user' ? payload : { type: 'user_trade', token_id: payload.asset_id, status: payload.status, payload });
      }
    }
  }
}
