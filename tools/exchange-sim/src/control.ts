// The control API for tests and practice sessions: scenarios, accounts, activity, and
// faults per route and per socket.
import type { Sim } from './sim.js';
import { Reply, Router, Fault } from './http.js';
import { MICRO, toMicro } from './exchange.js';
import type { Market } from './catalogue.js';

function bad(text: string): Reply {
  return { status: 400, body: { error: text } };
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
    deployed: a.deployed,
    openOrders: a.orders.filter((o) => o.status === 'LIVE').map((o) => o.id),
    accountLookups: sim.accountLookups.get(a.signer.toLowerCase()) ?? 0,
  };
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
  };
}

export function controlRoutes(sim: Sim, r: Router): Router {
  const market = (id: string) => sim.ex.market(id) ?? sim.ex.tokens.get(id)?.market;

  r.on('GET', '/state', () => ({
    body: {
      seed: sim.seed,
      urls: sim.urls,
      activity: sim.maker.running,
      markets: sim.ex.catalogue.markets.map(marketSummary),
      events: sim.ex.catalogue.events.map((e) => ({ id: e.id, title: e.title, slug: e.slug, markets: e.markets.map((m) => m.conditionId) })),
      trades: sim.ex.trades.length,
      down: sim.ex.down,
      faults: sim.faults.list(),
    },
  }));

  // A scenario is a fresh exchange for a seed, with or without the market maker's quotes.
  r.on('POST', '/scenario', (ctx) => {
    const b = ctx.json();
    const seed = Number.isInteger(b?.seed) ? b.seed : sim.seed;
    sim.reset(seed, b?.name !== 'empty');
    if (b?.activity === true) sim.maker.start(b.activityMs);
    if (b?.activity === false) sim.maker.stop();
    return { body: { seed, markets: sim.ex.catalogue.markets.length } };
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
    if (Number.isFinite(b.minedMs)) sim.ex.settlement.minedMs = b.minedMs;
    if (Number.isFinite(b.confirmedMs)) sim.ex.settlement.confirmedMs = b.confirmedMs;
    return { body: sim.ex.settlement };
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

  // ---- faults ----
  r.on('POST', '/faults', (ctx) => {
    const f = ctx.json() as Fault;
    const kinds = ['status', 'hang', 'slow', 'drop', 'ws-never-open', 'ws-drop', 'ws-silent'];
    if (!kinds.includes(f.kind)) return bad(`kind must be one of ${kinds.join(', ')}`);
    if (!['clob', 'data', 'gamma', 'status', 'relay'].includes(f.service)) return bad('unknown service');
    sim.faults.add({ ...f, path: f.path ?? '/' });
    return { body: { faults: sim.faults.list() } };
  });
  r.on('DELETE', '/faults', () => {
    sim.faults.clear();
    return { body: { faults: [] } };
  });
  r.on('POST', '/sockets/drop', (ctx) => ({ body: { dropped: sim.streams.dropAll(ctx.json().kind) } }));

  r.on('POST', '/markets/{id}/crossed', (ctx) => {
    const m = market(ctx.params[0]);
    if (!m) return bad('unknown market');
    const book = sim.ex.books.get(m.conditionId)!;
    const bestAsk = book.asks[0]?.aPrice ?? 600_000;
    const ghost = sim.ex.addAccount({ signer: '0x0000000000000000000000000000000000009405', internal: true });
    const size = toMicro(ctx.json().size ?? 50);
    // A bid two ticks through the best offer, left resting: the exchange's own book is crossed.
    const o = sim.ex.restUnmatched(ghost, m, m.tokens[0], 'BUY', Math.min(1_000_000 - book.tick, bestAsk + 2 * book.tick), size);
    return { body: { id: o.id, price: o.price / MICRO } };
  });
  r.on('POST', '/markets/{id}/tick-size', (ctx) => {
    const m = market(ctx.params[0]);
    const tick = String(ctx.json().tick ?? '');
    if (!m) return bad('unknown market');
    if (!['0.1', '0.01', '0.005', '0.0025', '0.001', '0.0001'].includes(tick)) return bad('unknown tick size');
    sim.ex.setTickSize(m, tick);
    return { body: marketSummary(m) };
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
  r.on('POST', '/trades/fail-next', (ctx) => {
    sim.ex.failNextTrades = Math.max(0, Number(ctx.json().count ?? 1));
    return { body: { failNext: sim.ex.failNextTrades } };
  });
  r.on('POST', '/exchange', (ctx) => {
    const b = ctx.json();
    sim.ex.down = b.down ? { status: Number(b.status ?? 503), text: String(b.text ?? 'Trading is currently disabled. Check polymarket.com for updates') } : null;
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
    const form = ctx.json().form;
    if (form !== 'status' && form !== 'success-false') return bad('form must be status or success-false');
    sim.refusalForm = form;
    return { body: { form } };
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
