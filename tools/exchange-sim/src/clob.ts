// Polymarket's CLOB REST API: market data, credentials (level 1), orders and account
// reads (level 2).
import type { Sim } from './sim.js';
import { Ctx, Reply, Router } from './http.js';
import { Account, MICRO, Order, PlaceResult, fmt, withholds } from './exchange.js';
import { checkL1, checkL2, checkOrderSignature, CONTRACTS, orderHash, SignedOrder } from './auth.js';
import { bookSnapshot, orderRecord } from './wire.js';

const END_CURSOR = 'LTE=';
const MAX_ALLOWANCE = (2n ** 256n - 1n).toString();
/** Every exchange contract an account approves, as the allowances of /balance-allowance name them. */
export const EXCHANGES = [CONTRACTS.v2Standard, CONTRACTS.v2NegRisk, CONTRACTS.v3];

/** An order post's refusal, its text in the field the control chose. */
export function orderRefusal(sim: Sim, reply: Reply): Reply {
  const status = reply.status ?? 200;
  if (status < 400) return reply;
  const text = (reply.body as { error?: string } | undefined)?.error ?? '';
  switch (sim.refusalForm) {
    case 'success-false':
      if (status !== 400) return reply;
      return { body: { success: false, errorMsg: text, orderID: '', status: '', makingAmount: '', takingAmount: '', transactionsHashes: [], tradeIDs: [] } };
    case 'error_msg':
    case 'errorMsg':
      return { ...reply, body: { [sim.refusalForm]: text } };
    default:
      return reply;
  }
}

function err(status: number, error: string): Reply {
  return { status, body: { error } };
}

export function encodeCursor(offset: number): string {
  return Buffer.from(String(offset)).toString('base64');
}

export function decodeCursor(c: string | null): number {
  if (!c) return 0;
  const n = Number(Buffer.from(c, 'base64').toString('utf8'));
  return Number.isInteger(n) && n >= 0 ? n : 0;
}

/** The level-2 account of a request, or the refusal to send back. */
export function l2(sim: Sim, ctx: Ctx): Account | Reply {
  const r = checkL2(sim.ex, ctx.headers, ctx.method, ctx.path, ctx.body, sim.auth);
  if ('error' in r) return err(r.status, r.error);
  return r;
}

function isReply(x: Account | Reply): x is Reply {
  return !('signer' in x);
}

export function orderAnswer(r: Extract<PlaceResult, { ok: true }>) {
  return {
    success: true,
    errorMsg: '',
    orderID: r.order.id,
    status: r.status,
    makingAmount: r.making ? fmt(r.making) : '',
    takingAmount: r.taking ? fmt(r.taking) : '',
    transactionsHashes: [],
    tradeIDs: r.tradeIds,
  };
}

/** Verifies and places a signed exchange order for an account. */
export function placeSigned(sim: Sim, acct: Account, o: SignedOrder, opts: { owner?: string; orderType?: string; postOnly?: boolean }): Reply {
  if (!o || typeof o !== 'object') return err(400, 'Invalid order payload');
  const tok = sim.ex.tokens.get(String(o.tokenId));
  if (!tok) return err(400, 'Invalid token id');
  const m = tok.market;
  const bad = checkOrderSignature(o, m, acct);
  if (bad) return err(400, bad);
  let maker: bigint, taker: bigint;
  try {
    maker = BigInt(o.makerAmount);
    taker = BigInt(o.takerAmount);
  } catch {
    return err(400, 'Invalid order payload');
  }
  if (maker <= 0n || taker <= 0n) return err(400, 'Invalid order payload');
  const side = o.side === 'BUY' ? 'BUY' : 'SELL';
  const size = side === 'BUY' ? taker : maker;
  const cash = side === 'BUY' ? maker : taker;
  const id = orderHash(o, m);
  // A price that the amounts cannot express exactly breaks the tick rule.
  const priceNum = cash * BigInt(MICRO);
  if (priceNum % size !== 0n) {
    return err(400, `order ${id} is invalid. Price (${Number(cash) / Number(size)}) breaks minimum tick size rule: ${m.tickSize}`);
  }
  const price = Number(priceNum / size);
  const r = sim.ex.place(acct, {
    market: m,
    tokenId: tok.market.tokens[tok.outcome],
    side,
    price,
    size: Number(size),
    id,
    owner: opts.owner,
    orderType: opts.orderType,
    expiration: o.expiration ?? '0',
    makerAmount: Number(maker),
    postOnly: opts.postOnly,
  });
  if (!r.ok) return err(r.status, r.error);
  return { body: orderAnswer(r) };
}

export function pageOrders(sim: Sim, list: Order[], cursor: string | null) {
  const start = decodeCursor(cursor);
  const size = sim.ordersPageSize;
  const page = list.slice(start, start + size);
  const next = start + size < list.length ? encodeCursor(start + size) : END_CURSOR;
  return { data: page.map(orderRecord), next_cursor: next, limit: size, count: page.length };
}

export function clobRoutes(sim: Sim, r: Router): Router {
  const ex = () => sim.ex;
  const token = (ctx: Ctx) => ctx.query.get('token_id') ?? '';

  r.on('GET', '/time', () => ({ body: String(sim.nowSec()), raw: true, headers: { 'content-type': 'application/json' } }));
  r.on('GET', '/', () => ({ body: 'OK' }));

  r.on('GET', '/book', (ctx) => {
    if (!token(ctx)) return err(400, 'Invalid token id');
    // A resolved market's book is gone.
    if (ex().tokens.get(token(ctx))?.market.closed) return err(404, 'No orderbook exists for the requested token id');
    const b = bookSnapshot(ex(), token(ctx));
    return b ? { body: b } : err(404, 'No orderbook exists for the requested token id');
  });
  r.on('GET', '/tick-size', (ctx) => {
    const t = ex().tokens.get(token(ctx));
    return t ? { body: { minimum_tick_size: Number(t.market.tickSize) } } : err(404, 'market not found');
  });
  r.on('GET', '/neg-risk', (ctx) => {
    const t = ex().tokens.get(token(ctx));
    return t ? { body: { neg_risk: t.market.negRisk } } : err(404, 'market not found');
  });
  r.on('GET', '/markets-by-token/{token}', (ctx) => {
    const t = ex().tokens.get(ctx.params[0]);
    if (!t) return err(404, 'market not found');
    return {
      body: { condition_id: t.market.conditionId, primary_token_id: t.market.tokens[0], secondary_token_id: t.market.tokens[1] },
    };
  });
  r.on('GET', '/clob-markets/{condition}', (ctx) => {
    const m = ex().market(ctx.params[0]);
    if (!m) return err(404, 'market not found');
    const body: Record<string, unknown> = {
      condition_id: m.conditionId,
      c: m.conditionId,
      t: m.tokens.map((t, i) => ({ t, o: m.outcomes[i] })),
      mts: Number(m.tickSize),
      mos: m.minOrderSize,
      nr: m.negRisk,
      v: m.version,
    };
    if (m.fd) body.fd = m.fd;
    return { body };
  });

  // ---- level 1: credentials ----
  r.on('POST', '/auth/api-key', (ctx) => {
    const a = checkL1(ctx.headers, sim.auth);
    if ('error' in a) return err(a.status, a.error);
    const k = ex().createApiKey(sim.signIn(a.address), a.nonce);
    if (!k) return err(400, 'Could not create api key');
    return { body: { apiKey: k.key, secret: k.secret, passphrase: k.passphrase } };
  });
  r.on('GET', '/auth/derive-api-key', (ctx) => {
    const a = checkL1(ctx.headers, sim.auth);
    if ('error' in a) return err(a.status, a.error);
    // A practice exchange funds whoever signs in, whichever call comes first.
    const acct = sim.practice ? sim.signIn(a.address) : ex().accounts.get(a.address.toLowerCase());
    const k = acct?.apiKeys.find((x) => x.nonce === a.nonce);
    if (!k) return err(400, 'Could not derive api key!');
    return { body: { apiKey: k.key, secret: k.secret, passphrase: k.passphrase } };
  });

  // ---- level 2: orders and account ----
  r.on('POST', '/order', (ctx) => {
    const acct = l2(sim, ctx);
    if (isReply(acct)) return acct;
    const body = ctx.json();
    const owner = String(body?.owner ?? '');
    if (!acct.apiKeys.some((k) => k.key === owner)) return orderRefusal(sim, err(400, 'the order owner has to be the owner of the API KEY'));
    return orderRefusal(sim, placeSigned(sim, acct, body.order, { owner, orderType: body.orderType, postOnly: body.postOnly === true }));
  });
  r.on('DELETE', '/order', (ctx) => {
    const acct = l2(sim, ctx);
    if (isReply(acct)) return acct;
    const id = String(ctx.json()?.orderID ?? '');
    if (!id) return err(400, 'Invalid order payload');
    const down = ex().down;
    if (down && !down.cancelOnly) return err(down.status, down.text);
    return { body: ex().cancel(acct, id) };
  });
  r.on('GET', '/data/order/{id}', (ctx) => {
    const acct = l2(sim, ctx);
    if (isReply(acct)) return acct;
    const o = ex().orders.get(ctx.params[0].toLowerCase());
    if (!o || o.account !== acct) return err(404, 'order not found');
    return { body: orderRecord(o) };
  });
  r.on('GET', '/data/orders', (ctx) => {
    const acct = l2(sim, ctx);
    if (isReply(acct)) return acct;
    if (!ctx.query.get('next_cursor')) {
      const signer = acct.signer.toLowerCase();
      sim.openOrderReads.set(signer, (sim.openOrderReads.get(signer) ?? 0) + 1);
    }
    let list = acct.orders.filter((o) => o.status === 'LIVE');
    const market = ctx.query.get('market');
    const asset = ctx.query.get('asset_id');
    if (market) list = list.filter((o) => o.market.conditionId === market.toLowerCase());
    if (asset) list = list.filter((o) => o.tokenId === asset);
    return { body: pageOrders(sim, list, ctx.query.get('next_cursor')) };
  });
  // The order heartbeat: an empty id starts a chain, each answer names the id to send next,
  // and an account whose chain goes quiet for the window loses every open order.
  const heartbeat = (ctx: Ctx): Reply => {
    const acct = l2(sim, ctx);
    if (isReply(acct)) return acct;
    const raw = ctx.json()?.heartbeat_id;
    const id = raw === undefined || raw === null ? '' : String(raw);
    const r = ex().heartbeat(acct, id);
    if (!r.ok) return { status: 400, body: { error: 'Invalid Heartbeat ID', heartbeat_id: r.expected } };
    return { body: { heartbeat_id: r.id } };
  };
  r.on('POST', '/v1/heartbeats', heartbeat);
  r.on('POST', '/heartbeats', heartbeat);
  r.on('GET', '/balance-allowance', (ctx) => {
    const acct = l2(sim, ctx);
    if (isReply(acct)) return acct;
    const type = (ctx.query.get('asset_type') ?? 'COLLATERAL').toUpperCase();
    if (type !== 'COLLATERAL' && type !== 'CONDITIONAL') return err(400, 'Invalid asset type');
    const balance = type === 'CONDITIONAL' ? (acct.positions.get(ctx.query.get('token_id') ?? '') ?? 0) : acct.collateral;
    const kind = type === 'CONDITIONAL' ? 'conditional' : 'collateral';
    const allowances: Record<string, string> = {};
    for (const c of EXCHANGES) allowances[c] = withholds(acct, kind, c) ? '0' : MAX_ALLOWANCE;
    // The single field of older answers: the standard exchange's allowance.
    return { body: { balance: String(balance), allowance: allowances[CONTRACTS.v2Standard], allowances } };
  });
  return r;
}
