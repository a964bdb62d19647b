// One simulator instance: the exchange, its services on their own loopback ports, the
// relay server, the market maker and the control API.
import http from 'node:http';
import { computeAddress } from 'ethers/transaction';
import { Account, Exchange, MICRO } from './exchange.js';
import { FaultTable, Router, listen } from './http.js';
import { clobRoutes } from './clob.js';
import { dataRoutes } from './data.js';
import { gammaRoutes } from './gamma.js';
import { statusRoutes } from './status.js';
import { relayRoutes, Relayer } from './relay.js';
import { controlRoutes } from './control.js';
import { Streams } from './streams.js';
import { MarketMaker } from './maker.js';
import { AuthOptions } from './auth.js';
import { PLAIN_WIRE, UserWire } from './wire.js';
import { CatalogueSize, settledHoldings } from './catalogue.js';

export interface Urls {
  clob: string;
  clobWs: string;
  data: string;
  gamma: string;
  status: string;
  relay: string;
  relayWs: string;
  control: string;
}

export interface StatusPage {
  status: string;
  incidents: { name: string; impact: string }[];
}

/** How the market channel writes its messages. */
export interface FeedOptions {
  /** Adds the REST book's `tick_size`, `last_trade_price`, `min_order_size` and `neg_risk`
   * to streamed `book` events, which Polymarket's channel does not send. */
  legacyBook: boolean;
  /** `best_bid_ask` events: to sockets that subscribed with `custom_feature_enabled` (as
   * Polymarket does), to every market socket, or to none. */
  bestBidAsk: 'subscribed' | 'always' | 'never';
  /** A fresh `book` of each side after a trade touches the book, as Polymarket sends. */
  bookAfterTrade: boolean;
}

/** A user-channel form for the sockets of one account (signer or funder), of one connection
 * (`clob` the CLOB's `/ws/user`, `relay` the relay's), or of all. */
export interface UserWireRule extends Partial<UserWire> {
  account?: string;
  connection?: 'clob' | 'relay';
}

export const REFUSAL_FORMS = ['error', 'error_msg', 'errorMsg', 'success-false'] as const;
export type RefusalForm = (typeof REFUSAL_FORMS)[number];

export interface SimOptions {
  seed: number;
  legacyBook?: boolean;
  /** The standard catalogue, or the large one (2,000 events, books quoted on first use). */
  catalogue?: CatalogueSize;
  /** Start the market maker's timer (tests usually step it by hand). */
  activity?: boolean;
  activityMs?: number;
  /** A market like a real one for a person learning to trade: deep books, steady trades,
   * drifting prices, and every account that signs in funded at once. */
  practice?: boolean;
}

/** What an account that signs in to a practice exchange starts with, in dollars. */
export const PRACTICE_FUNDS = 1000;

export class Sim {
  ex!: Exchange;
  readonly faults = new FaultTable();
  seed: number;
  clockOffsetSec = 0;
  maxSkewSec = 300;
  ordersPageSize = 100;
  /** Where refusals of order posts carry their text: the HTTP error's `error`, `error_msg`
   * or `errorMsg`, or a 200 answer with `success` false and `errorMsg`. */
  refusalForm: RefusalForm = 'error';
  /** The relay adds `detail` to the CLOB refusals it passes on; without it they go as they came. */
  relayDetail = true;
  /** Tokens whose relay signing context leaves out `neg_risk`. */
  readonly signingContextWithoutNegRisk = new Set<string>();
  relayAccount: Account | null = null;
  /** User-channel forms; later rules win for the fields they set. */
  userWire: UserWireRule[] = [];
  /** Kept across scenarios: a run chooses its feed once. */
  readonly feed: FeedOptions = { legacyBook: false, bestBidAsk: 'subscribed', bookAfterTrade: true };
  statusPage: StatusPage = { status: 'UP', incidents: [] };
  catalogueSize: CatalogueSize = 'standard';
  catalogueParts = 3;
  catalogueGeneration = 1;
  assignment: { nome: string; api: string; fixo: boolean } | null = null;
  readonly nicknames = new Map<string, string | null>();
  readonly tickets = new Map<string, Account>();
  /** Account look-ups asked of the relay, per signer (lower case), so tests can see them. */
  readonly accountLookups = new Map<string, number>();
  /** Signed open-order reads (`/data/orders` first pages), per signer (lower case). */
  readonly openOrderReads = new Map<string, number>();
  relayer!: Relayer;
  maker!: MarketMaker;
  streams!: Streams;
  urls!: Urls;
  private servers: http.Server[] = [];
  readonly routers: Record<string, Router> = {};

  readonly practice: boolean;

  constructor(opts: SimOptions) {
    this.seed = opts.seed;
    this.practice = !!opts.practice;
    this.feed.legacyBook = !!opts.legacyBook;
    this.catalogueSize = opts.catalogue ?? 'standard';
    // The large catalogue travels in more, smaller parts.
    if (this.catalogueSize === 'large') this.catalogueParts = 8;
    this.reset(opts.seed);
  }

  nowSec(): number {
    return Math.floor(Date.now() / 1000) + this.clockOffsetSec;
  }

  get auth(): AuthOptions {
    return { maxSkewSec: this.maxSkewSec, nowSec: () => this.nowSec() };
  }

  /** Fresh exchange and catalogue for a seed; accounts, orders and faults are dropped. */
  reset(seed: number, withMaker = true): void {
    const running = this.maker?.running ?? false;
    this.maker?.stop();
    this.maker?.stopChurn();
    this.ex?.stop();
    this.ex?.removeAllListeners();
    this.seed = seed;
    this.ex = new Exchange(seed, Date.now(), this.catalogueSize);
    this.relayAccount = null;
    this.tickets.clear();
    this.accountLookups.clear();
    this.openOrderReads.clear();
    this.nicknames.clear();
    this.signingContextWithoutNegRisk.clear();
    this.faults.clear();
    this.userWire = [];
    if (this.streams) this.streams.mutes = [];
    this.catalogueGeneration++;
    this.relayer = new Relayer(this);
    this.maker = new MarketMaker(this.ex, seed, this.practice ? 'practice' : 'standard');
    if (withMaker) this.maker.seedBooks();
    this.streams?.attach(this.ex);
    if (running) this.maker.start();
  }

  /** The user-channel form for an account's socket of one connection. */
  wireFor(acct: Account, connection: 'clob' | 'relay'): UserWire {
    const w: UserWire = { ...PLAIN_WIRE };
    for (const r of this.userWire) {
      if (r.connection && r.connection !== connection) continue;
      if (r.account && r.account.toLowerCase() !== acct.id && r.account.toLowerCase() !== acct.funder.toLowerCase()) continue;
      for (const k of Object.keys(PLAIN_WIRE) as (keyof UserWire)[]) if (r[k] !== undefined) (w as any)[k] = r[k];
    }
    return w;
  }

  /** The account of a signer who proves its key. A stranger gets a new account; on a practice
   * exchange it is funded and approved at once, so a fresh key can trade without set-up. */
  signIn(address: string): Account {
    const known = this.ex.accounts.get(address.toLowerCase());
    if (known) return known;
    const acct = this.ex.addAccount({ signer: address });
    if (this.practice) {
      this.ex.fund(acct, PRACTICE_FUNDS * MICRO);
      acct.approvals = { collateral: true, positions: true, adapter: true };
    }
    return acct;
  }

  /** Creates (or updates) a funded trading account; makes a key when none is given. */
  createAccount(a: {
    privateKey?: string;
    signer?: string;
    funder?: string;
    signatureType?: number;
    collateral?: number;
    positions?: Record<string, number>;
    /** Adds shares in resolved markets (`settledHoldings`). */
    settled?: boolean;
    deployed?: boolean;
    apiKey?: boolean;
  }) {
    let privateKey = a.privateKey;
    let signer = a.signer;
    if (!signer) {
      privateKey ??= '0x' + this.ex.rng.hex(64);
      signer = computeAddress(privateKey);
    }
    const sigType = a.signatureType ?? 0;
    let funder = a.funder;
    if (!funder) funder = sigType === 0 ? signer : '0x' + this.ex.rng.hex(40);
    const acct = this.ex.addAccount({ signer, funder, signatureType: sigType, deployed: a.deployed });
    const pos: Record<string, number> = {};
    const given = a.settled ? { ...settledHoldings(this.ex.catalogue), ...a.positions } : (a.positions ?? {});
    for (const [t, n] of Object.entries(given)) pos[t] = Math.round(n * MICRO);
    this.ex.fund(acct, Math.round((a.collateral ?? 0) * MICRO), pos);
    const cred = a.apiKey ? (acct.apiKeys[0] ?? this.ex.createApiKey(acct, '0')) : null;
    return { acct, privateKey, cred };
  }

  async start(opts: SimOptions): Promise<Urls> {
    this.streams = new Streams(this);
    this.streams.attach(this.ex);
    const mk = (name: string, prefix = '') => {
      const r = new Router(name, this.faults, prefix);
      this.routers[name] = r;
      return r;
    };
    const clob = clobRoutes(this, mk('clob'));
    const data = dataRoutes(this, mk('data'));
    const gamma = gammaRoutes(this, mk('gamma'));
    const status = statusRoutes(this, mk('status'));
    const relay = relayRoutes(this, mk('relay'));
    const control = controlRoutes(this, mk('control'));
    const ports: number[] = [];
    for (const [name, r] of [
      ['clob', clob],
      ['data', data],
      ['gamma', gamma],
      ['status', status],
      ['relay', relay],
      ['control', control],
    ] as const) {
      const srv = http.createServer((req, res) => {
        r.handle(req, res).catch(() => res.destroy());
      });
      srv.keepAliveTimeout = 1000;
      if (name === 'clob' || name === 'relay') this.streams.serve(srv, name);
      this.servers.push(srv);
      ports.push(await listen(srv));
    }
    const [pc, pd, pg, ps, pr, pk] = ports;
    const h = '127.0.0.1';
    this.urls = {
      clob: `http://${h}:${pc}`,
      clobWs: `ws://${h}:${pc}`,
      data: `http://${h}:${pd}`,
      gamma: `http://${h}:${pg}`,
      status: `http://${h}:${ps}/summary.json`,
      relay: `http://${h}:${pr}/api`,
      relayWs: `ws://${h}:${pr}`,
      control: `http://${h}:${pk}`,
    };
    if (opts.activity) this.maker.start(opts.activityMs);
    return this.urls;
  }

  async stop(): Promise<void> {
    this.maker.stop();
    this.maker.stopChurn();
    this.ex.stop();
    this.relayer.stop();
    this.streams?.close();
    await Promise.all(
      this.servers.map(
        (s) =>
          new Promise<void>((r) => {
            s.close(() => r());
            s.closeAllConnections();
          }),
      ),
    );
  }
}
