// The control API for tests and practice sessions: scenarios, accounts, activity, the
// market channel's form, and faults per route and per socket. Every endpoint and body is
// listed in README.md beside this directory.
import { REFUSAL_FORMS, type Sim } from './sim.js';
import { EXCHANGES } from './clob.js';
import { Reply, Router, Fault, FAULT_KINDS } from './http.js';
import { Account, Exchange, MICRO, Trade, TradeStatus, decimalText, fmt, toMicro, withholds } from './exchange.js';
import { CONTRACTS } from './auth.js';
import { RELAYER_OUTCOMES } from './relay.js';
import { ledger } from './ledger.js';
import { PLAIN_WIRE, UserWire } from './wire.js';
import type { UserWireRule } from './sim.js';
import { CATALOGUE_SIZES, type Market } from './catalogue.js';
import { Kind, validCloseCode } from './streams.js';
import { updateRoutes } from './updates.js';

const SOCKET_KINDS: Kind[] = ['market', 'user', 'relayBook', 'relayUser'];
// Resting orders of this account make a crossed book on purpose.
const GHOST = '0x0000000000000000000000000000000000009405';

function bad(text: string): Reply {
  return { status: 400, body: { error: text } };
}

/** Per exchange contract, whether the account lets it move its collateral and its tokens. */
function approvalsJson(a: Account) {
  return Object.fromEntries(
    EXCHANGES.map((c) => [c, { collateral: !withholds(a, 'collateral', c), conditional: !withholds(a, 'conditional', c) }]),
  );
}

function accountJson(sim: Sim, address: string) {
  const a = sim.ex.accounts.get(address.toLowerCase()) ?? sim.ex.accountByFunder(address);
  if (!a) return null;
  return {
    signer: a.signer,
    funder: a.funder,
    signatureType: a.signatureType,
    collateral: a.collateral / MICRO,
    positions: Object.fromEntries([...a.positions].filter(([, n]) => n !== 0).map(([t, n]) => [t, n / MICRO])),
    apiKeys: a.apiKeys.map((k) => ({ apiKey: k.key, secret: k.secret, passphrase: k.passphrase })),
    approvals: a.approvals,
    exchangeApprovals: approvalsJson(a),
    deployed: a.deployed,
    openOrders: a.orders.filter((o) => o.status === 'LIVE').map((o) => o.id),
    accountLookups: sim.accountLookups.get(a.signer.toLowerCase()) ?? 0,
    openOrderReads: sim.openOrderReads.get(a.signer.toLowerCase()) ?? 0,
  };
}

/** One token's book level by level, best first on each side, as the exchange holds it. */
function bookJson(ex: Exchange, tokenId: string) {
  const t = ex.tokens.get(tokenId);
  const b = ex.tokenBook(tokenId);
  if (!t || !b) return null;
  const side = (list: [number, number][]) => [...list].reverse().map(([p, n]) => ({ price: fmt(p), size: fmt(n) }));
  const bestBid = b.bids.length ? b.bids[b.bids.length - 1][0] : 0;
  const bestAsk = b.asks.length ? b.asks[b.asks.length - 1][0] : MICRO;
  const ltp = ex.lastTradePrice(tokenId);
  return {
    tokenId,
    conditionId: t.market.conditionId,
    outcome: t.market.outcomes[t.outcome],
    tickSize: t.market.tickSize,
    lastTradePrice: ltp === null ? null : fmt(ltp),
    bestBid: fmt(bestBid),
    bestAsk: fmt(bestAsk),
    crossed: bestBid > 0 && bestAsk < MICRO && bestAsk <= bestBid,
    bids: side(b.bids),
    asks: side(b.asks),
  };
}

function tradeJson(t: Trade) {
  return {
    id: t.id,
    status: t.status,
    conditionId: t.market.conditionId,
    tokenId: t.takerOrder.tokenId,
    side: t.side,
    size: decimalText(t.size),
    price: fmt(t.price),
    bucketIndex: t.bucketIndex,
    matchTime: t.matchTime,
    transactionHash: t.txHash,
    takerOrderId: t.takerOrder.id,
    taker: t.takerOrder.account.funder,
    makers: t.makers.map((mk) => ({ orderId: mk.order.id, account: mk.order.account.funder, tokenId: mk.order.tokenId, side: mk.order.side, matched: decimalText(mk.matched), price: fmt(mk.price) })),
  };
}

function socketKind(v: unknown): Kind | undefined | null {
  if (v === undefined || v === null) return undefined;
  return SOCKET_KINDS.includes(v as Kind) ? (v as Kind) : null;
}

function marketSummary(m: Market) {
  return {
    conditionId: m.conditionId,
    question: m.question,
    eventId: m.eventId,
    tokens: m.tokens,
    outcomes: m.outcomes,
    tickSize: m.tickSize,
    negRisk: m.negRisk,
    version: m.version,
    sportsMarketType: m.sportsMarketType ?? null,
    fd: m.fd,
    acceptingOrders: m.acceptingOrders,
    closed: m.closed,
    winner: m.winner,
  };
}

export function controlRoutes(sim: Sim, r: Router): Router {
  const market = (id: string) => sim.ex.market(id) ?? sim.ex.tokens.get(id)?.market;
  updateRoutes(r);

  r.on('GET', '/state', () => ({
    body: {
      seed: sim.seed,
      urls: sim.urls,
      activity: sim.maker.running,
      markets: sim.ex.catalogue.markets.map(marketSummary),
      events: sim.ex.catalogue.events.map((e) => ({
        id: e.id,
        title: e.title,
        slug: e.slug,
        gameId: e.gameId ?? null,
        sport: e.sport?.sport ?? null,
        live: e.live,
        ended: e.ended,
        closed: e.closed,
        markets: e.markets.map((m) => m.conditionId),
      })),
      trades: sim.ex.trades.length,
      down: sim.ex.down,
      feed: sim.feed,
      mutes: sim.streams.mutes,
      faults: sim.faults.list(),
    },
  }));

  // A scenario is a fresh exchange for a seed, with or without the market maker's quotes.
  r.on('POST', '/scenario', (ctx) => {
    const b = ctx.json();
    const seed = Number.isInteger(b?.seed) ? b.seed : sim.seed;
    if (b?.catalogue !== undefined) {
      if (!CATALOGUE_SIZES.includes(b.catalogue)) return bad(`catalogue takes ${CATALOGUE_SIZES.join(' or ')}`);
      sim.catalogueSize = b.catalogue;
      sim.catalogueParts = b.catalogue === 'large' ? 8 : 3;
    }
    sim.reset(seed, b?.name !== 'empty');
    if (b?.activity === true) sim.maker.start(b.activityMs);
    if (b?.activity === false) sim.maker.stop();
    return { body: { seed, catalogue: sim.catalogueSize, events: sim.ex.catalogue.events.length, markets: sim.ex.catalogue.markets.length } };
  });

  r.on('POST', '/accounts', (ctx) => {
    const b = ctx.json();
    const { acct, privateKey, cred } = sim.createAccount({
      privateKey: b.privateKey,
      signer: b.signer,
      funder: b.funder,
      signatureType: b.signatureType,
      collateral: b.collateral,
      positions: b.positions,
      settled: b.settled === true,
      deployed: b.deployed,
      apiKey: b.apiKey,
    });
    if (b.relay) sim.relayAccount = acct;
    if (b.approvals) Object.assign(acct.approvals, b.approvals);
    return { body: { ...accountJson(sim, acct.id), privateKey, credentials: cred ? { key: cred.key, secret: cred.secret, passphrase: cred.passphrase } : null } };
  });
  r.on('POST', '/accounts/{address}/fund', (ctx) => {
    const a = sim.ex.accounts.get(ctx.params[0].toLowerCase()) ?? sim.ex.accountByFunder(ctx.params[0]);
    if (!a) return { status: 404, body: { error: 'no such account' } };
    const b = ctx.json();
    const pos: Record<string, number> = {};
    for (const [t, n] of Object.entries(b.positions ?? {})) pos[t] = toMicro(n as number);
    sim.ex.fund(a, toMicro(b.collateral ?? 0), pos);
    return { body: accountJson(sim, a.id) };
  });
  // Approvals the account withholds from exchange contracts: its buys (collateral) or sells
  // (conditional) on markets those contracts settle are refused.
  r.on('POST', '/accounts/{address}/approvals', (ctx) => {
    const a = sim.ex.accounts.get(ctx.params[0].toLowerCase()) ?? sim.ex.accountByFunder(ctx.params[0]);
    if (!a) return { status: 404, body: { error: 'no such account' } };
    const b = ctx.json();
    for (const k of ['collateral', 'conditional'] as const) {
      if (b[k] !== undefined && typeof b[k] !== 'boolean') return bad(`${k} must be true or false`);
    }
    if (b.exchanges !== undefined && !(Array.isArray(b.exchanges) && b.exchanges.every((x: unknown) => typeof x === 'string'))) {
      return bad('exchanges must be a list of contract addresses');
    }
    const known = EXCHANGES.map((c) => c.toLowerCase());
    const chosen: string[] = b.exchanges === undefined ? known : b.exchanges.map((x: string) => x.toLowerCase());
    const unknown = chosen.find((c) => !known.includes(c));
    if (unknown) return bad(`unknown exchange contract ${unknown}; known: ${EXCHANGES.join(', ')}`);
    const newer = CONTRACTS.v3.toLowerCase();
    for (const k of ['collateral', 'conditional'] as const) {
      if (b[k] === undefined) continue;
      for (const c of chosen) {
        if (b[k]) a.withheld[k].delete(c);
        else a.withheld[k].add(c);
      }
      // The newer exchange's approvals are the ones a deposit wallet's relayer batch grants.
      if (chosen.includes(newer)) a.approvals[k === 'collateral' ? 'collateral' : 'positions'] = b[k];
    }
    return { body: approvalsJson(a) };
  });
  r.on('GET', '/accounts/{address}', (ctx) => {
    const j = accountJson(sim, ctx.params[0]);
    return j ? { body: j } : { status: 404, body: { error: 'no such account' } };
  });
  r.on('POST', '/relay-account', (ctx) => {
    const a = sim.ex.accounts.get(String(ctx.json().address ?? '').toLowerCase());
    if (!a) return { status: 404, body: { error: 'no such account' } };
    sim.relayAccount = a;
    return { body: { ok: true } };
  });

  // Activity: run or freeze the market maker, or step it by hand.
  r.on('POST', '/activity', (ctx) => {
    const b = ctx.json();
    if (b.running) sim.maker.start(b.intervalMs);
    else sim.maker.stop();
    return { body: { running: sim.maker.running } };
  });
  r.on('POST', '/advance', (ctx) => {
    const steps = Math.min(10_000, Math.max(1, Number(ctx.json().steps ?? 1)));
    for (let i = 0; i < steps; i++) sim.maker.step();
    return { body: { steps, trades: sim.ex.trades.length } };
  });
  r.on('POST', '/settlement', (ctx) => {
    const b = ctx.json();
    for (const k of ['auto', 'split'] as const) if (b[k] !== undefined && typeof b[k] !== 'boolean') return bad(`${k} must be true or false`);
    if (Number.isFinite(b.minedMs)) sim.ex.settlement.minedMs = b.minedMs;
    if (Number.isFinite(b.confirmedMs)) sim.ex.settlement.confirmedMs = b.confirmedMs;
    if (b.auto !== undefined) sim.ex.settlement.auto = b.auto;
    if (b.split !== undefined) sim.ex.settlement.split = b.split;
    return { body: settlementJson() };
  });
  // The relayer: how transactions move through their states, and how the next one ends.
  const relayerJson = () => ({ progress: sim.relayer.progress, next: sim.relayer.next });
  r.on('GET', '/relayer', () => ({ body: relayerJson() }));
  r.on('POST', '/relayer', (ctx) => {
    const b = ctx.json() ?? {};
    if (b.progress !== undefined && !['time', 'polls'].includes(b.progress)) return bad('progress must be time or polls');
    if (b.next !== undefined && b.next !== null && !RELAYER_OUTCOMES.includes(b.next)) {
      return bad(`next must be one of ${RELAYER_OUTCOMES.join(', ')} or null`);
    }
    if (b.errorMsg !== undefined && typeof b.errorMsg !== 'string') return bad('errorMsg must be text');
    if (b.progress !== undefined) sim.relayer.progress = b.progress;
    if (b.next !== undefined) sim.relayer.next = b.next === null ? null : { outcome: b.next, errorMsg: b.errorMsg ?? '' };
    return { body: relayerJson() };
  });
  const settlementJson = () => ({ ...sim.ex.settlement, auto: sim.ex.settlement.auto !== false, split: !!sim.ex.settlement.split });

  // ---- trades one by one: read, move along the settlement chain, deliver again ----
  const trade = (id: string) => sim.ex.tradeById.get(id);
  r.on('GET', '/trades/{id}', (ctx) => {
    const t = trade(ctx.params[0]);
    return t ? { body: tradeJson(t) } : { status: 404, body: { error: 'no such trade' } };
  });
  r.on('POST', '/trades/{id}/status', (ctx) => {
    const t = trade(ctx.params[0]);
    if (!t) return { status: 404, body: { error: 'no such trade' } };
    const status = String(ctx.json().status ?? '').toUpperCase() as TradeStatus;
    if (!['MINED', 'CONFIRMED', 'RETRYING', 'FAILED'].includes(status)) return bad('status must be MINED, CONFIRMED, RETRYING or FAILED');
    t.manual = true;
    const refusal = sim.ex.setTradeStatus(t, status);
    return refusal ? { status: 409, body: { error: refusal } } : { body: tradeJson(t) };
  });
  r.on('POST', '/trades/{id}/resend', (ctx) => {
    const t = trade(ctx.params[0]);
    if (!t) return { status: 404, body: { error: 'no such trade' } };
    sim.ex.emit('trade', t);
    return { body: tradeJson(t) };
  });

  // ---- the user channel's form, per account and connection ----
  r.on('GET', '/user-channel', () => ({ body: { rules: sim.userWire } }));
  r.on('DELETE', '/user-channel', () => {
    sim.userWire = [];
    return { body: { rules: [] } };
  });
  r.on('POST', '/user-channel', (ctx) => {
    const b = ctx.json();
    const rule: UserWireRule = {};
    if (b.account !== undefined) {
      if (typeof b.account !== 'string' || !/^0x[0-9a-fA-F]{40}$/.test(b.account)) return bad('account must be an address');
      rule.account = b.account.toLowerCase();
    }
    if (b.connection !== undefined) {
      if (b.connection !== 'clob' && b.connection !== 'relay') return bad('connection must be clob or relay');
      rule.connection = b.connection;
    }
    for (const k of Object.keys(PLAIN_WIRE) as (keyof UserWire)[]) {
      if (b[k] === undefined) continue;
      const want = typeof PLAIN_WIRE[k];
      if (k === 'timestamps' ? b[k] !== 'seconds' && b[k] !== 'milliseconds' : typeof b[k] !== want) {
        return bad(k === 'timestamps' ? 'timestamps must be seconds or milliseconds' : `${k} must be a ${want}`);
      }
      (rule as any)[k] = k === 'duplicates' ? Math.max(0, Math.min(10, Math.trunc(b[k]))) : b[k];
    }
    sim.userWire.push(rule);
    return { body: { rules: sim.userWire } };
  });

  // ---- the order heartbeat's window ----
  r.on('GET', '/heartbeats', () => ({ body: heartbeatsJson() }));
  r.on('POST', '/heartbeats', (ctx) => {
    const ms = ctx.json().timeoutMs;
    if (!(Number.isInteger(ms) && ms >= 10 && ms <= 3_600_000)) return bad('timeoutMs must be a whole number of milliseconds from 10 to 3600000');
    sim.ex.heartbeatTimeoutMs = ms;
    return { body: heartbeatsJson() };
  });
  const heartbeatsJson = () => ({
    timeoutMs: sim.ex.heartbeatTimeoutMs,
    accounts: [...sim.ex.heartbeats].map(([a, h]) => ({ signer: a.signer, funder: a.funder, heartbeatId: h.id, expiresInMs: Math.max(0, h.expiresAt - Date.now()) })),
  });

  // ---- the account's books as the exchange keeps them, exact ----
  r.on('GET', '/accounts/{address}/ledger', (ctx) => {
    const a = sim.ex.accounts.get(ctx.params[0].toLowerCase()) ?? sim.ex.accountByFunder(ctx.params[0]);
    if (!a) return { status: 404, body: { error: 'no such account' } };
    const cond = ctx.query.get('condition') ?? ctx.query.get('condition_id');
    const m = cond ? sim.ex.market(cond) : undefined;
    if (cond && !m) return bad('unknown market');
    const lg = ledger(a, m?.conditionId);
    const tokens = m ? [...m.tokens] : [...new Set([...a.positions.keys(), ...lg.holdings.keys()])].filter((t) => sim.ex.tokens.has(t));
    return {
      body: {
        signer: a.signer,
        funder: a.funder,
        condition: m?.conditionId ?? null,
        cash: decimalText(a.collateral),
        tokens: tokens.map((t) => {
          const info = sim.ex.tokens.get(t)!;
          const h = lg.holdings.get(t);
          return {
            tokenId: t,
            conditionId: info.market.conditionId,
            outcome: info.market.outcomes[info.outcome],
            shares: decimalText(a.positions.get(t) ?? 0),
            cost: decimalText(h?.costExact ?? 0n, 12),
            averagePrice: h && h.size > 0 ? decimalText((h.costExact + BigInt(h.size) / 2n) / BigInt(h.size)) : '0',
          };
        }),
        realized: decimalText(lg.realizedExact, 12),
        fees: decimalText(lg.fees),
        realizedAfterFees: decimalText(lg.realizedExact - BigInt(lg.fees) * BigInt(MICRO), 12),
        openOrders: a.orders
          .filter((o) => o.status === 'LIVE' && (!m || o.market === m))
          .map((o) => ({ id: o.id, tokenId: o.tokenId, side: o.side, price: fmt(o.price), size: decimalText(o.original), matched: decimalText(o.matched) })),
      },
    };
  });

  // Resting orders placed by hand (no signature), for a named account or the market maker.
  r.on('POST', '/orders', (ctx) => {
    const b = ctx.json();
    const t = sim.ex.tokens.get(String(b.tokenId ?? ''));
    if (!t) return bad('unknown token');
    const acct = b.account ? sim.ex.accounts.get(String(b.account).toLowerCase()) : sim.maker.quoter;
    if (!acct) return bad('unknown account');
    const res = sim.ex.place(acct, {
      market: t.market,
      tokenId: String(b.tokenId),
      side: b.side === 'SELL' ? 'SELL' : 'BUY',
      price: toMicro(b.price),
      size: toMicro(b.size),
    });
    return res.ok ? { body: { id: res.order.id, status: res.status, tradeIDs: res.tradeIds } } : { status: res.status, body: { error: res.error } };
  });

  // ---- the market channel's form ----
  r.on('GET', '/feed', () => ({ body: sim.feed }));
  r.on('POST', '/feed', (ctx) => {
    const b = ctx.json();
    if (b.bestBidAsk !== undefined && !['subscribed', 'always', 'never'].includes(b.bestBidAsk)) {
      return bad('bestBidAsk must be subscribed, always or never');
    }
    if (typeof b.legacyBook === 'boolean') sim.feed.legacyBook = b.legacyBook;
    if (typeof b.bookAfterTrade === 'boolean') sim.feed.bookAfterTrade = b.bookAfterTrade;
    if (b.bestBidAsk !== undefined) sim.feed.bestBidAsk = b.bestBidAsk;
    return { body: sim.feed };
  });

  // ---- the exchange's book as it is, for comparing with what a client shows ----
  r.on('GET', '/books/{token}', (ctx) => {
    const j = bookJson(sim.ex, ctx.params[0]);
    return j ? { body: j } : { status: 404, body: { error: 'unknown token' } };
  });

  // ---- faults ----
  r.on('POST', '/faults', (ctx) => {
    const f = ctx.json() as Fault;
    if (!FAULT_KINDS.includes(f.kind)) return bad(`kind must be one of ${FAULT_KINDS.join(', ')}`);
    if (!['clob', 'data', 'gamma', 'status', 'relay'].includes(f.service)) return bad('unknown service');
    if (f.status !== undefined && !(Number.isInteger(f.status) && f.status >= 200 && f.status <= 599)) return bad('status must be an HTTP status');
    if (f.path !== undefined && typeof f.path !== 'string') return bad('path must be text');
    sim.faults.add({ ...f, path: f.path ?? '/' });
    return { body: { faults: sim.faults.list() } };
  });
  r.on('DELETE', '/faults', () => {
    sim.faults.clear();
    return { body: { faults: [] } };
  });
  r.on('POST', '/sockets/drop', (ctx) => {
    const b = ctx.json();
    const kind = socketKind(b.kind);
    if (kind === null) return bad(`kind must be one of ${SOCKET_KINDS.join(', ')}`);
    if (b.code !== undefined && !validCloseCode(b.code)) return bad('code must be a close code a server may send');
    const token = b.token === undefined ? undefined : String(b.token);
    return { body: { dropped: sim.streams.drop({ kind, token, code: b.code, reason: b.reason === undefined ? undefined : String(b.reason).slice(0, 120) }) } };
  });
  r.on('POST', '/sockets/mute', (ctx) => {
    const b = ctx.json();
    const kind = socketKind(b.kind);
    if (kind === null) return bad(`kind must be one of ${SOCKET_KINDS.join(', ')}`);
    if (b.muted === false) sim.streams.mutes = [];
    else sim.streams.mutes.push({ kind, token: b.token === undefined ? undefined : String(b.token) });
    return { body: { mutes: sim.streams.mutes } };
  });

  r.on('POST', '/markets/{id}/crossed', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    const b = ctx.json();
    const tok = b.token === undefined ? m.tokens[0] : String(b.token);
    const outcome = m.tokens.indexOf(tok);
    if (outcome < 0) return bad('the token is not of this market');
    const tb = sim.ex.tokenBook(tok)!;
    const tick = sim.ex.books.get(m.conditionId)!.tick;
    const bestAsk = tb.asks.length ? tb.asks[tb.asks.length - 1][0] : 600_000;
    const size = toMicro(b.size ?? 50);
    if (!(size > 0)) return bad('size must be above 0');
    // A bid two ticks through the best offer.
    const price = Math.min(MICRO - tick, bestAsk + 2 * tick);
    if (b.streamOnly) {
      // Only the feed shows it; the REST book stays clean, so a fresh snapshot cures it.
      sim.streams.injectLevel(m, tok, 'BUY', price, size);
      return { body: { tokenId: tok, price: fmt(price), streamOnly: true } };
    }
    const ghost = sim.ex.addAccount({ signer: GHOST, internal: true });
    // Left resting: the exchange's own book is crossed, REST snapshots included.
    const o = sim.ex.restUnmatched(ghost, m, tok, 'BUY', price, size);
    return { body: { id: o.id, tokenId: tok, price: fmt(price), streamOnly: false } };
  });
  r.on('DELETE', '/markets/{id}/crossed', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    const ghost = sim.ex.accounts.get(GHOST);
    const open = ghost ? ghost.orders.filter((o) => o.status === 'LIVE' && o.market === m) : [];
    for (const o of open) sim.ex.cancel(ghost!, o.id);
    return { body: { canceled: open.length } };
  });
  r.on('POST', '/markets/{id}/tick-size', (ctx) => {
    const m = market(ctx.params[0]);
    const tick = String(ctx.json().tick ?? '');
    if (!m) return bad('unknown market');
    if (!['0.1', '0.01', '0.005', '0.0025', '0.001', '0.0001'].includes(tick)) return bad('unknown tick size');
    sim.ex.setTickSize(m, tick);
    return { body: marketSummary(m) };
  });
  r.on('POST', '/tokens/{token}/signing-context', (ctx) => {
    const t = sim.ex.tokens.get(ctx.params[0]);
    if (!t) return bad('unknown token');
    const b = ctx.json();
    if (typeof b.omitNegRisk !== 'boolean') return bad('omitNegRisk must be true or false');
    if (b.omitNegRisk) sim.signingContextWithoutNegRisk.add(ctx.params[0]);
    else sim.signingContextWithoutNegRisk.delete(ctx.params[0]);
    return { body: { tokenId: ctx.params[0], omitNegRisk: b.omitNegRisk } };
  });
  r.on('POST', '/markets/{id}/accepting', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    m.acceptingOrders = !!ctx.json().accepting;
    return { body: marketSummary(m) };
  });
  r.on('POST', '/markets/{id}/delay', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    const ms = Math.max(0, Number(ctx.json().ms ?? 0) || 0);
    sim.ex.matchDelays.set(m.conditionId, ms);
    return { body: { conditionId: m.conditionId, delayMs: ms } };
  });
  r.on('POST', '/markets/{id}/churn', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    const perSecond = Math.min(5000, Math.max(0, Number(ctx.json().perSecond ?? 0) || 0));
    sim.maker.churn(m, perSecond);
    return { body: { conditionId: m.conditionId, perSecond } };
  });
  // A counterparty meets the book at once (fill-and-kill), optionally only one account's orders.
  r.on('POST', '/markets/{id}/trade-through', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    const b = ctx.json();
    const tok = b.token === undefined ? m.tokens[0] : String(b.token);
    if (!m.tokens.includes(tok)) return bad('the token is not of this market');
    if (b.side !== 'BUY' && b.side !== 'SELL') return bad('side must be BUY or SELL');
    const price = toMicro(b.price);
    const size = toMicro(b.size);
    if (!(price > 0 && price < MICRO)) return bad('price must be between 0 and 1');
    if (!(size > 0)) return bad('size must be above 0');
    let only: Account | undefined;
    if (b.account !== undefined) {
      only = sim.ex.accounts.get(String(b.account).toLowerCase()) ?? sim.ex.accountByFunder(String(b.account));
      if (!only) return bad('unknown account');
    }
    const res = sim.ex.tradeThrough(m, tok, b.side, price, size, only);
    if (!res.ok) return { body: { matched: '0', tradeIDs: [], error: res.error } };
    return { body: { orderId: res.order.id, matched: decimalText(res.order.matched), tradeIDs: res.tradeIds } };
  });
  r.on('POST', '/trades/fail-next', (ctx) => {
    sim.ex.failNextTrades = Math.max(0, Number(ctx.json().count ?? 1));
    return { body: { failNext: sim.ex.failNextTrades } };
  });
  r.on('POST', '/exchange', (ctx) => {
    const b = ctx.json();
    if (b.mode !== undefined && b.mode !== 'disabled' && b.mode !== 'cancel-only') return bad('mode must be disabled or cancel-only');
    const status = Number(b.status ?? 503);
    if (!(Number.isInteger(status) && status >= 400 && status <= 599)) return bad('status must be an HTTP error status');
    const cancelOnly = b.mode === 'cancel-only';
    // Polymarket's own texts for the two pauses.
    const text = cancelOnly
      ? 'Trading is currently cancel-only. New orders are not accepted, but cancels are allowed.'
      : 'Trading is currently disabled. Check polymarket.com for updates';
    sim.ex.down = b.down ? { status, text: b.text === undefined ? text : String(b.text), cancelOnly } : null;
    return { body: { down: sim.ex.down } };
  });
  r.on('POST', '/status', (ctx) => {
    const b = ctx.json();
    sim.statusPage = {
      status: String(b.status ?? 'UP'),
      incidents: Array.isArray(b.incidents) ? b.incidents.map((x: any) => ({ name: String(x.name ?? ''), impact: String(x.impact ?? 'MINOROUTAGE') })) : [],
    };
    return { body: sim.statusPage };
  });
  r.on('POST', '/clock', (ctx) => {
    sim.clockOffsetSec = Math.trunc(Number(ctx.json().offsetSec ?? 0)) || 0;
    return { body: { offsetSec: sim.clockOffsetSec, now: sim.nowSec() } };
  });
  r.on('POST', '/refusals', (ctx) => {
    const b = ctx.json();
    // "status" was the first name of the plain HTTP error.
    const form = b.form === 'status' ? 'error' : b.form;
    if (form !== undefined && !REFUSAL_FORMS.includes(form)) return bad(`form must be one of ${REFUSAL_FORMS.join(', ')}`);
    if (b.relayDetail !== undefined && typeof b.relayDetail !== 'boolean') return bad('relayDetail must be true or false');
    if (form !== undefined) sim.refusalForm = form;
    if (b.relayDetail !== undefined) sim.relayDetail = b.relayDetail;
    return { body: { form: sim.refusalForm, relayDetail: sim.relayDetail } };
  });
  r.on('POST', '/paging', (ctx) => {
    const n = Number(ctx.json().ordersPageSize);
    if (Number.isInteger(n) && n > 0) sim.ordersPageSize = n;
    return { body: { ordersPageSize: sim.ordersPageSize } };
  });
  r.on('POST', '/catalogue', (ctx) => {
    const b = ctx.json();
    if (Number.isInteger(b.parts) && b.parts > 0) sim.catalogueParts = b.parts;
    if (b.bump) sim.catalogueGeneration++;
    return { body: { parts: sim.catalogueParts, generation: sim.catalogueGeneration } };
  });
  r.on('POST', '/assignment', (ctx) => {
    const b = ctx.json();
    sim.assignment = b && b.api ? { nome: String(b.nome ?? 'sim'), api: String(b.api), fixo: !!b.fixo } : null;
    return { body: sim.assignment ?? {} };
  });
  return r;
}
