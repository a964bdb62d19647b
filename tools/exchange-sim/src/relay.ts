// The maker's relay server: account context, signing context, relayed CLOB calls, order
// entry for view-less modes, the relayer for deposit-wallet batches, the catalogue in
// parts, nicknames and server assignment.
import { createHash } from 'node:crypto';
import { Interface } from 'ethers/abi';
import { getAddress } from 'ethers/address';
import type { Sim } from './sim.js';
import { Ctx, Reply, Router } from './http.js';
import { Account, MICRO } from './exchange.js';
import { bookSnapshot, orderRecord } from './wire.js';
import { checkBatchSignature, checkL1, CHAIN_ID, CONTRACTS, lowerHeaders, nicknameMessage, recoverMessage, SignedOrder } from './auth.js';
import { orderAnswer, placeSigned } from './clob.js';
import { fillRow, positionRows } from './data.js';
import { ledger } from './ledger.js';
import { eventJson, searchText, tradedVolumes } from './gamma.js';
import type { Event } from './catalogue.js';

export const RELAYER_CONTRACTS = {
  factory: '0x00000000000Fb5C9ADea0298D729A0CB3823Cc07',
  collateral: '0x2791Bca1f2de4661ED88A30C99A7a9449Aa84174',
  conditionalTokens: '0x4D97DCd97eC945f40cF65F87097ACe5EA0476045',
  negRiskAdapter: '0xd91E80cF2E7be2e162c6513ceD06f1dD0dA35296',
  v2Router: '0x5151515151515151515151515151515151515151',
  positionManager: '0x6262626262626262626262626262626262626262',
};

const CALLS = new Interface([
  'function mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 conditionId, uint256[] partition, uint256 amount)',
  'function merge(bytes31 conditionId, uint256 amount)',
  'function setApprovalForAll(address operator, bool approved)',
  'function approve(address spender, uint256 amount)',
]);

function detail(status: number, text: string): Reply {
  return { status, body: { detail: text } };
}

/** How the next submitted transaction ends instead of running: refused by the chain with
 * an error text, dropped as invalid without one, or left waiting for ever. */
export type RelayerOutcome = 'fail' | 'invalid' | 'stuck';
export const RELAYER_OUTCOMES: RelayerOutcome[] = ['fail', 'invalid', 'stuck'];
/** `time`: states move on the settlement timers; `polls`: each read of the transaction
 * moves it one state on (NEW → EXECUTED → MINED → CONFIRMED), so a test sees every state. */
export type RelayerProgress = 'time' | 'polls';

interface RelayerTx {
  id: string;
  acct: Account;
  state: string;
  transactionHash: string;
  errorMsg: string;
  calls: { target: string; value: string; data: string }[];
  plan: RelayerOutcome | 'run';
  planText: string;
}

const TERMINAL = new Set(['STATE_CONFIRMED', 'STATE_FAILED', 'STATE_INVALID']);

export class Relayer {
  readonly txs = new Map<string, RelayerTx>();
  progress: RelayerProgress = 'time';
  next: { outcome: RelayerOutcome; errorMsg: string } | null = null;

  constructor(private sim: Sim) {}

  stop(): void {}

  submit(acct: Account, calls: RelayerTx['calls']): RelayerTx {
    const plan = this.next;
    this.next = null;
    const tx: RelayerTx = {
      id: this.sim.ex.rng.uuid(),
      acct,
      state: 'STATE_NEW',
      transactionHash: '',
      errorMsg: '',
      calls,
      plan: plan?.outcome ?? 'run',
      planText: plan?.errorMsg ?? '',
    };
    this.txs.set(tx.id, tx);
    if (this.progress === 'time') {
      const st = this.sim.ex.settlement;
      this.sim.ex.later(Math.floor(st.minedMs / 2), () => this.step(tx));
      this.sim.ex.later(st.minedMs, () => this.step(tx));
      this.sim.ex.later(Math.max(st.minedMs, st.confirmedMs), () => this.step(tx));
    }
    return tx;
  }

  /** A read of the transaction; in `polls` mode it moves the transaction on first. */
  read(id: string): RelayerTx | undefined {
    const tx = this.txs.get(id);
    if (tx && this.progress === 'polls') this.step(tx);
    return tx;
  }

  /** One state on: the batch runs on EXECUTED; a failing batch stops there as FAILED. */
  private step(tx: RelayerTx): void {
    if (TERMINAL.has(tx.state) || tx.plan === 'stuck') return;
    if (tx.state === 'STATE_NEW') {
      if (tx.plan === 'invalid') {
        tx.state = 'STATE_INVALID';
        return;
      }
      tx.transactionHash = '0x' + this.sim.ex.rng.hex(64);
      const err = tx.plan === 'fail' ? tx.planText || 'execution reverted: simulated failure' : this.execute(tx);
      if (err) {
        tx.state = 'STATE_FAILED';
        tx.errorMsg = err;
        return;
      }
      tx.state = 'STATE_EXECUTED';
    } else if (tx.state === 'STATE_EXECUTED') {
      tx.state = 'STATE_MINED';
    } else if (tx.state === 'STATE_MINED') {
      tx.state = 'STATE_CONFIRMED';
    }
  }

  /** Applies the batch atomically; returns an error text when any call cannot run. */
  private execute(tx: RelayerTx): string | null {
    const acct = tx.acct;
    const merges: { tokens: [string, string]; conditionId: string; amount: number }[] = [];
    const approvals: (() => void)[] = [];
    for (const c of tx.calls) {
      let p;
      try {
        p = CALLS.parseTransaction({ data: c.data });
      } catch {
        return 'execution reverted: unknown call';
      }
      if (!p) return 'execution reverted: unknown call';
      const target = c.target.toLowerCase();
      if (p.name === 'mergePositions' || p.name === 'merge') {
        const cid = p.name === 'merge' ? String(p.args[0]).toLowerCase() + '00' : String(p.args[2]).toLowerCase();
        const m = this.sim.ex.market(cid);
        if (!m) return 'execution reverted: unknown condition';
        const wantTarget = p.name === 'merge' ? RELAYER_CONTRACTS.v2Router : m.negRisk ? RELAYER_CONTRACTS.negRiskAdapter : RELAYER_CONTRACTS.conditionalTokens;
        if (target !== wantTarget.toLowerCase()) return 'execution reverted: wrong merge contract';
        merges.push({ tokens: m.tokens, conditionId: m.conditionId, amount: Number(p.args[p.name === 'merge' ? 1 : 4]) });
      } else if (p.name === 'setApprovalForAll') {
        const op = String(p.args[0]).toLowerCase();
        if (target === RELAYER_CONTRACTS.positionManager.toLowerCase() && op === CONTRACTS.v3.toLowerCase()) approvals.push(() => (acct.approvals.positions = true));
        else approvals.push(() => (acct.approvals.adapter = true));
      } else if (p.name === 'approve') {
        if (String(p.args[0]).toLowerCase() === CONTRACTS.v3.toLowerCase()) approvals.push(() => (acct.approvals.collateral = true));
      }
    }
    for (const mg of merges) {
      const held = Math.min(acct.positions.get(mg.tokens[0]) ?? 0, acct.positions.get(mg.tokens[1]) ?? 0);
      if (mg.amount <= 0 || mg.amount > held) return 'execution reverted: insufficient balance for merge';
    }
    for (const a of approvals) a();
    for (const mg of merges) {
      for (const t of mg.tokens) acct.positions.set(t, (acct.positions.get(t) ?? 0) - mg.amount);
      acct.collateral += mg.amount;
      acct.merges.push({ conditionId: mg.conditionId, size: mg.amount, time: Date.now(), txHash: tx.transactionHash });
    }
    return null;
  }
}

/** The account the relay trades for when the view sends no credentials of its own. */
export function relayAccount(sim: Sim): Account | null {
  if (sim.relayAccount) return sim.relayAccount;
  let last: Account | null = null;
  for (const a of sim.ex.accounts.values()) if (!a.internal) last = a;
  return last;
}

/** Events the relay sends whole: live games and whatever starts (or, without a start, ends)
 * within a day and a half. Later parts send the others as summaries, completed on demand. */
const WHOLE_WITHIN_MS = 36 * 3600_000;

function sentWhole(e: Event, now: number): boolean {
  if (e.live) return true;
  const when = Date.parse(e.startTime ?? e.endDate);
  return Number.isFinite(when) && when - now <= WHOLE_WITHIN_MS;
}

export function cataloguePart(sim: Sim, part: number): { events: unknown[]; parts: number } {
  const all = sim.ex.catalogue.events;
  const parts = Math.max(1, sim.catalogueParts);
  const size = Math.ceil(all.length / parts);
  const slice = all.slice(part * size, part * size + size);
  const traded = tradedVolumes(sim);
  const now = Date.now();
  const events = slice.map((e) => {
    if (part === 0 || sentWhole(e, now)) return eventJson(sim, e, traded);
    const summary: Record<string, unknown> = eventJson(sim, e, traded, false);
    summary.resumo = {
      mercados: e.markets.length,
      busca: searchText(e),
      inicio: e.startTime ?? e.markets.find((m) => m.gameStartTime)?.gameStartTime ?? e.startDate,
      volume: summary.volume,
      liquidity: summary.liquidity,
    };
    return summary;
  });
  return { events, parts };
}

export function relayRoutes(sim: Sim, r: Router): Router {
  const ex = () => sim.ex;
  const api = (p: string) => '/api' + p;
  const needAccount = (): Account | Reply => relayAccount(sim) ?? detail(401, 'nenhuma conta configurada no servidor');
  const isReply = (x: Account | Reply): x is Reply => !('signer' in x);

  r.on('GET', api('/servidor/atribuir'), (ctx) => {
    const preferred = ctx.query.get('preferido');
    if (sim.assignment) return { body: sim.assignment };
    // A preferred server is honoured by name; this simulator is every server there is.
    return { body: { nome: preferred || 'sim-1', api: sim.urls.relay, fixo: !preferred } };
  });
  r.on('GET', api('/auth/time'), () => ({ body: { now: sim.nowSec() } }));

  r.on('POST', api('/auth/derive-l2'), (ctx) => {
    const b = ctx.json();
    const a = checkL1(lowerHeaders(b?.headers ?? {}), sim.auth);
    if ('error' in a) return detail(401, a.error);
    const acct = sim.signIn(a.address);
    if (b?.mode === 'derive') {
      const k = acct.apiKeys.find((x) => x.nonce === a.nonce);
      return k ? { body: { apiKey: k.key, secret: k.secret, passphrase: k.passphrase } } : detail(400, 'Could not derive api key!');
    }
    const k = ex().createApiKey(acct, a.nonce);
    return k ? { body: { apiKey: k.key, secret: k.secret, passphrase: k.passphrase } } : { body: { error: 'Could not create api key' } };
  });

  r.on('POST', api('/auth/ws-ticket'), () => {
    const acct = needAccount();
    if (isReply(acct)) return acct;
    const ticket = ex().rng.bytes(18).toString('base64url');
    sim.tickets.set(ticket, acct);
    return { body: { ticket } };
  });

  r.on('GET', api('/order/account-context'), (ctx) => {
    const signer = (ctx.query.get('signer') ?? '').toLowerCase();
    const funder = ctx.query.get('funder');
    sim.accountLookups.set(signer, (sim.accountLookups.get(signer) ?? 0) + 1);
    // A practice exchange knows every key as its own wallet from the first look.
    const own = !funder || funder.toLowerCase() === signer;
    const acct = sim.practice && own && /^0x[0-9a-f]{40}$/.test(signer) ? sim.signIn(getAddress(signer)) : ex().accounts.get(signer);
    if (funder) {
      const known = acct && acct.funder.toLowerCase() === funder.toLowerCase();
      return {
        body: {
          funder,
          signature_type: known ? acct!.signatureType : funder.toLowerCase() === signer ? 0 : 1,
          detected: !!known,
          candidates: acct ? [acct.funder] : [],
        },
      };
    }
    if (!acct || acct.internal) return { body: { funder: null, signature_type: null, detected: false, candidates: [] } };
    return { body: { funder: acct.funder, signature_type: acct.signatureType, detected: true, candidates: [acct.funder] } };
  });

  r.on('GET', api('/order/signing-context'), (ctx) => {
    const t = ex().tokens.get(ctx.query.get('token_id') ?? '');
    if (!t) return detail(404, 'token desconhecido');
    if (sim.signingContextWithoutNegRisk.has(t.market.tokens[t.outcome])) return { body: { tick_size: t.market.tickSize, versao: t.market.version } };
    return { body: { neg_risk: t.market.negRisk, tick_size: t.market.tickSize, versao: t.market.version } };
  });
  r.on('GET', api('/order/market-fee'), (ctx) => {
    const m = ex().market(ctx.query.get('condition_id') ?? '');
    if (!m) return detail(404, 'mercado desconhecido');
    return { body: { fd: m.fd } };
  });
  r.on('GET', api('/order/market-pnl'), (ctx) => {
    const m = ex().market(ctx.query.get('condition_id') ?? '');
    if (!m) return detail(404, 'mercado desconhecido');
    const acct = ex().accountByFunder(ctx.query.get('wallet') ?? '');
    if (!acct) return { body: { positions: [], realized: 0, fills: [], approx: false, taxaConhecida: true } };
    const fills = acct.fills
      .filter((f) => f.conditionId === m.conditionId)
      .map((f) => ({ ...fillRow(f), time: Math.floor(f.time / 1000), hash: f.txHash || undefined }));
    return {
      body: {
        positions: positionRows(sim, acct, m.conditionId),
        realized: ledger(acct, m.conditionId).realized / MICRO,
        fills,
        approx: false,
        taxaConhecida: true,
      },
    };
  });
  r.on('GET', api('/order/positions'), (ctx) => {
    const acct = ex().accountByFunder(ctx.query.get('wallet') ?? '');
    return { body: acct ? positionRows(sim, acct) : [] };
  });
  r.on('GET', api('/order/book/{token}'), (ctx) => {
    const b = bookSnapshot(ex(), ctx.params[0]);
    return b ? { body: b } : detail(404, 'No orderbook exists for the requested token id');
  });
  r.on('GET', api('/data/trades'), (ctx) => {
    const cid = (ctx.query.get('market') ?? '').toLowerCase();
    const limit = Math.min(20000, Number(ctx.query.get('limit') ?? 20000) || 20000);
    const rows = ex()
      .trades.filter((t) => t.market.conditionId === cid && t.status !== 'FAILED')
      .map((t) => {
        const f = t.fills.find((x) => x.taker)!;
        return { ...fillRow(f), size: t.size / MICRO, price: t.avgPrice / MICRO };
      });
    return { body: rows.slice(-limit) };
  });

  r.on('POST', api('/clob/relay'), async (ctx) => {
    const env = ctx.json();
    const method = String(env?.method ?? 'GET').toUpperCase();
    const full = new URL(String(env?.path ?? '/'), 'http://localhost');
    const started = Date.now();
    const reply = await sim.routers.clob.dispatch({
      method,
      path: full.pathname,
      query: full.searchParams,
      headers: lowerHeaders(env?.headers ?? {}) as Record<string, string>,
      body: typeof env?.body === 'string' ? env.body : '',
    });
    const ms = String(Date.now() - started);
    const headers = { 'X-Vps-Ms': ms, 'X-Corretora-Ms': ms };
    const status = reply.status ?? 200;
    if (status >= 200 && status < 300) return { ...reply, headers: { ...(reply.headers ?? {}), ...headers } };
    // Polymarket's refusal goes on in whatever field it came, with its text as `detail` too.
    const b = reply.body && typeof reply.body === 'object' ? (reply.body as Record<string, unknown>) : {};
    const text = [b.error, b.error_msg, b.errorMsg].find((x) => typeof x === 'string') ?? String(reply.body ?? '');
    return { status, body: sim.relayDetail ? { ...b, detail: text } : b, headers };
  });

  r.on('POST', api('/order/buy-signed'), (ctx) => {
    const p = ctx.json();
    const o: SignedOrder = {
      salt: String(p.salt ?? '0'),
      maker: String(p.maker ?? ''),
      signer: String(p.signer ?? ''),
      tokenId: String(p.token_id ?? ''),
      makerAmount: String(p.maker_amount ?? '0'),
      takerAmount: String(p.taker_amount ?? '0'),
      side: String(p.side ?? 'BUY'),
      signatureType: Number(p.signature_type ?? 0),
      timestamp: String(p.timestamp ?? '0'),
      metadata: p.metadata,
      builder: p.builder,
      expiration: p.expiration,
      signature: String(p.signature ?? ''),
    };
    if (o.side !== 'BUY') return detail(400, 'only buys are signed here');
    const acct = Number(o.signatureType) === 3 ? ex().accountByFunder(o.maker) : ex().accounts.get(o.signer.toLowerCase());
    if (!acct) return detail(401, 'conta desconhecida');
    const reply = placeSigned(sim, acct, o, { orderType: p.order_type, postOnly: p.post_only === true });
    if ((reply.status ?? 200) >= 300) return detail(reply.status!, (reply.body as { error: string }).error);
    return reply;
  });

  const plain = (side: 'BUY' | 'SELL') => (ctx: Ctx) => {
    const acct = needAccount();
    if (isReply(acct)) return acct;
    const b = ctx.json();
    const t = ex().tokens.get(String(b?.token_id ?? ''));
    if (!t) return detail(400, 'Invalid token id');
    const price = Math.round(Number(b.price) * MICRO);
    const size = Math.floor(Number(b.size) * 100 + 1e-9) * 10_000;
    if (!Number.isFinite(price) || !Number.isFinite(size)) return detail(400, 'Invalid order payload');
    const r = ex().place(acct, { market: t.market, tokenId: String(b.token_id), side, price, size, orderType: b.order_type, postOnly: b.post_only === true });
    return r.ok ? { body: orderAnswer(r) } : detail(r.status, r.error);
  };
  r.on('POST', api('/order/buy'), plain('BUY'));
  r.on('POST', api('/order/sell'), plain('SELL'));
  r.on('DELETE', api('/order/{id}'), (ctx) => {
    const acct = needAccount();
    if (isReply(acct)) return acct;
    return { body: ex().cancel(acct, ctx.params[0]) };
  });
  r.on('GET', api('/order/open'), () => {
    const acct = needAccount();
    if (isReply(acct)) return acct;
    return { body: acct.orders.filter((o) => o.status === 'LIVE').map(orderRecord) };
  });

  // ---- relayer ----
  const prepAccount = (wallet: string | null): Account | undefined => (wallet ? ex().accountByFunder(wallet) : undefined);
  r.on('GET', api('/relayer/merge-prep'), (ctx) => {
    const q = ctx.query;
    const acct = prepAccount(q.get('wallet'));
    const m = ex().market(q.get('conditionId') ?? '');
    if (!m) return detail(404, 'condition not found');
    const versao = q.get('versao') === 'v2' || m.version === 'v2' ? 'v2' : 'v1';
    const pares = acct ? Math.max(0, Math.min(acct.positions.get(m.tokens[0]) ?? 0, acct.positions.get(m.tokens[1]) ?? 0)) : 0;
    return {
      body: {
        configurado: true,
        deployed: !!acct && acct.signatureType === 3 && acct.deployed,
        pares,
        factory: RELAYER_CONTRACTS.factory,
        chainId: CHAIN_ID,
        nonce: String(acct?.relayerNonce ?? 0),
        adapter: versao === 'v2' ? RELAYER_CONTRACTS.v2Router : m.negRisk ? RELAYER_CONTRACTS.negRiskAdapter : RELAYER_CONTRACTS.conditionalTokens,
        collateral: RELAYER_CONTRACTS.collateral,
        conditionalTokens: RELAYER_CONTRACTS.conditionalTokens,
        // The plain CTF merge needs no operator approval; the adapters do.
        aprovado: versao === 'v1' && !m.negRisk ? true : !!acct?.approvals.adapter,
        versao,
      },
    };
  });
  r.on('GET', api('/relayer/v2-prep'), (ctx) => {
    const acct = prepAccount(ctx.query.get('wallet'));
    return {
      body: {
        configurado: true,
        deployed: !!acct && acct.signatureType === 3 && acct.deployed,
        nonce: String(acct?.relayerNonce ?? 0),
        factory: RELAYER_CONTRACTS.factory,
        chainId: CHAIN_ID,
        collateral: RELAYER_CONTRACTS.collateral,
        exchange: CONTRACTS.v3,
        positionManager: RELAYER_CONTRACTS.positionManager,
        colateralAprovado: !!acct?.approvals.collateral,
        posicoesAprovado: !!acct?.approvals.positions,
      },
    };
  });
  r.on('POST', api('/relayer/submit'), (ctx) => {
    const b = ctx.json();
    const params = b?.depositWalletParams ?? {};
    const acct = prepAccount(String(params.depositWallet ?? ''));
    if (!acct || acct.signatureType !== 3 || !acct.deployed) return detail(400, 'deposit wallet not found');
    if (b.type !== 'WALLET') return detail(400, 'unsupported transaction type');
    if (String(b.from ?? '').toLowerCase() !== acct.id) return detail(400, 'from is not the wallet owner');
    if (String(b.to ?? '').toLowerCase() !== RELAYER_CONTRACTS.factory.toLowerCase()) return detail(400, 'wrong factory');
    if (String(b.nonce) !== String(acct.relayerNonce)) return detail(400, 'invalid nonce');
    const deadline = String(params.deadline ?? '0');
    if (!/^\d+$/.test(deadline) || Number(deadline) < sim.nowSec()) return detail(400, 'deadline passed');
    const calls = Array.isArray(params.calls) ? params.calls : [];
    const norm = calls.map((c: any) => ({ target: getAddress(String(c.target)), value: String(c.value ?? '0'), data: String(c.data ?? '0x') }));
    if (!norm.length) return detail(400, 'no calls');
    if (!checkBatchSignature(acct, CHAIN_ID, String(b.nonce), deadline, norm, String(b.signature ?? ''))) {
      return detail(400, 'invalid signature');
    }
    acct.relayerNonce++;
    const tx = sim.relayer.submit(acct, norm);
    return { body: { transactionID: tx.id, state: tx.state } };
  });
  r.on('GET', api('/relayer/tx/{id}'), (ctx) => {
    const tx = sim.relayer.read(ctx.params[0]);
    if (!tx) return detail(404, 'transaction not found');
    const body: Record<string, unknown> = { transactionID: tx.id, state: tx.state };
    if (tx.transactionHash) body.transactionHash = tx.transactionHash;
    if (tx.errorMsg) body.errorMsg = tx.errorMsg;
    return { body };
  });

  // ---- catalogue and Gamma proxy ----
  r.on('GET', api('/gamma/catalogo'), (ctx) => {
    const part = Number(ctx.query.get('parte') ?? 0);
    const { events, parts } = cataloguePart(sim, part);
    if (!Number.isInteger(part) || part < 0 || part >= parts) return detail(404, 'parte inexistente');
    const text = JSON.stringify(events);
    const etag = `"g${sim.catalogueGeneration}-p${part}-${createHash('sha1').update(text).digest('hex').slice(0, 16)}"`;
    const headers = {
      'X-Catalogo-Partes': String(parts),
      'X-Catalogo-Geracao': String(sim.catalogueGeneration),
      ETag: etag,
      'Cache-Control': 'no-store',
      'Access-Control-Expose-Headers': 'X-Catalogo-Partes, X-Catalogo-Geracao, ETag',
    };
    if (ctx.headers['if-none-match'] === etag) return { status: 304, headers };
    return { body: text, raw: true, headers: { ...headers, 'content-type': 'application/json' } };
  });
  r.on('GET', /^\/api\/gamma(\/.*)$/, (ctx) =>
    sim.routers.gamma.dispatch({ method: 'GET', path: ctx.params[0], query: ctx.query, headers: ctx.headers, body: '' }),
  );

  // ---- central: nicknames ----
  r.on('POST', api('/nickname'), (ctx) => {
    const b = ctx.json();
    const address = String(b?.address ?? '');
    const nickname = b?.nickname === null || b?.nickname === undefined ? null : String(b.nickname);
    if (!/^0x[0-9a-fA-F]{40}$/.test(address)) return detail(400, 'endereço inválido');
    if (nickname !== null && nickname.length > 32) return detail(400, 'nickname longo demais');
    const rec = recoverMessage(nicknameMessage(address, nickname), String(b?.signature ?? ''))?.toLowerCase();
    const acct = ex().accountByFunder(address);
    const allowed = acct ? acct.id : address.toLowerCase();
    if (!rec || rec !== allowed) return detail(401, 'assinatura inválida');
    sim.nicknames.set(address.toLowerCase(), nickname);
    return { body: { ok: true } };
  });
  r.on('GET', api('/nickname/{address}'), (ctx) => {
    const a = ctx.params[0].toLowerCase();
    if (!sim.nicknames.has(a)) return detail(404, 'sem nickname');
    return { body: { address: ctx.params[0], nickname: sim.nicknames.get(a) } };
  });
  return r;
}
