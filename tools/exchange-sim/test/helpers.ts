// Test helpers. Everything here signs with ethers and node's crypto directly, never with
// the simulator's own checking code, so a test fails when either side drifts.
import { createHmac } from 'node:crypto';
import { BaseWallet, Wallet, TypedDataEncoder, getBytes, toUtf8Bytes, concat, hexlify, randomBytes } from 'ethers';
import WebSocket from 'ws';
import { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

export const EXCHANGES = {
  v2Standard: '0xE111180000d2663C0091e4f400237545B87B996B',
  v2NegRisk: '0xe2222d279d744050d28e00520010520000310F59',
  v3: '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa',
};

const ORDER_FIELDS = [
  { name: 'salt', type: 'uint256' },
  { name: 'maker', type: 'address' },
  { name: 'signer', type: 'address' },
  { name: 'tokenId', type: 'uint256' },
  { name: 'makerAmount', type: 'uint256' },
  { name: 'takerAmount', type: 'uint256' },
  { name: 'side', type: 'uint8' },
  { name: 'signatureType', type: 'uint8' },
  { name: 'timestamp', type: 'uint256' },
  { name: 'metadata', type: 'bytes32' },
  { name: 'builder', type: 'bytes32' },
];
const ORDER_TYPE =
  'Order(uint256 salt,address maker,address signer,uint256 tokenId,uint256 makerAmount,uint256 takerAmount,uint8 side,uint8 signatureType,uint256 timestamp,bytes32 metadata,bytes32 builder)';
const ZERO = '0x' + '0'.repeat(64);

export async function startSim(seed = 11, practice = false): Promise<{ sim: Sim; urls: Urls }> {
  const sim = new Sim({ seed, practice });
  const urls = await sim.start({ seed, activity: false });
  sim.ex.settlement = { minedMs: 30, confirmedMs: 60 };
  return { sim, urls };
}

export function nowSec(): number {
  return Math.floor(Date.now() / 1000);
}

export async function l1Headers(w: BaseWallet, ts = nowSec(), nonce = 0, claimed = w.address): Promise<Record<string, string>> {
  const sig = await w.signTypedData(
    { name: 'ClobAuthDomain', version: '1', chainId: 137 },
    {
      ClobAuth: [
        { name: 'address', type: 'address' },
        { name: 'timestamp', type: 'string' },
        { name: 'nonce', type: 'uint256' },
        { name: 'message', type: 'string' },
      ],
    },
    { address: claimed, timestamp: String(ts), nonce, message: 'This message attests that I control the given wallet' },
  );
  return { POLY_ADDRESS: claimed, POLY_SIGNATURE: sig, POLY_TIMESTAMP: String(ts), POLY_NONCE: String(nonce) };
}

export interface Creds {
  key: string;
  secret: string;
  passphrase: string;
}

export function l2Headers(
  c: Creds,
  address: string,
  method: string,
  path: string,
  body = '',
  ts = nowSec(),
): Record<string, string> {
  const mac = createHmac('sha256', Buffer.from(c.secret, 'base64url')).update(`${ts}${method}${path}${body}`).digest('base64');
  return {
    POLY_ADDRESS: address,
    POLY_SIGNATURE: mac.replace(/\+/g, '-').replace(/\//g, '_'),
    POLY_TIMESTAMP: String(ts),
    POLY_API_KEY: c.key,
    POLY_PASSPHRASE: c.passphrase,
  };
}

export interface OrderReq {
  market: Market;
  outcome?: 0 | 1;
  side: 'BUY' | 'SELL';
  price: number;
  size: number;
  signatureType?: number;
  funder?: string;
  /** Override the signing domain's version (to prove a wrong one is refused). */
  domainVersion?: string;
  contract?: string;
  salt?: number;
}

export function amounts(side: 'BUY' | 'SELL', price: number, size: number): { makerAmount: string; takerAmount: string } {
  const shares = Math.round(size * 1e6);
  const cash = Math.round(price * size * 1e6);
  return side === 'BUY'
    ? { makerAmount: String(cash), takerAmount: String(shares) }
    : { makerAmount: String(shares), takerAmount: String(cash) };
}

/** Builds and signs an exchange order the way the client does, with ethers. */
export async function signOrder(w: BaseWallet, r: OrderReq) {
  const m = r.market;
  const sigType = r.signatureType ?? 0;
  const maker = sigType === 0 ? w.address : r.funder!;
  const signer = sigType === 3 ? r.funder! : w.address;
  const v3 = m.version === 'v2';
  const domain = {
    name: 'Polymarket CTF Exchange',
    version: r.domainVersion ?? (v3 ? '3' : '2'),
    chainId: 137,
    verifyingContract: r.contract ?? (v3 ? EXCHANGES.v3 : m.negRisk ? EXCHANGES.v2NegRisk : EXCHANGES.v2Standard),
  };
  const order = {
    salt: r.salt ?? Math.round(Math.random() * 1e12),
    maker,
    signer,
    tokenId: m.tokens[r.outcome ?? 0],
    ...amounts(r.side, r.price, r.size),
    side: r.side,
    signatureType: sigType,
    timestamp: String(Date.now()),
    expiration: '0',
    metadata: ZERO,
    builder: ZERO,
    signature: '',
  };
  const value = { ...order, side: r.side === 'BUY' ? 0 : 1 };
  const types = { Order: ORDER_FIELDS };
  if (sigType === 3) {
    const sig = await w.signTypedData(
      domain,
      {
        TypedDataSign: [
          { name: 'contents', type: 'Order' },
          { name: 'name', type: 'string' },
          { name: 'version', type: 'string' },
          { name: 'chainId', type: 'uint256' },
          { name: 'verifyingContract', type: 'address' },
          { name: 'salt', type: 'bytes32' },
        ],
        Order: ORDER_FIELDS,
      },
      { contents: value, name: 'DepositWallet', version: '1', chainId: 137, verifyingContract: signer, salt: ZERO },
    );
    const typeBytes = toUtf8Bytes(ORDER_TYPE);
    order.signature = hexlify(
      concat([
        sig,
        TypedDataEncoder.hashDomain(domain),
        TypedDataEncoder.from(types).hashStruct('Order', value),
        typeBytes,
        new Uint8Array([typeBytes.length >> 8, typeBytes.length & 0xff]),
      ]),
    );
  } else {
    order.signature = await w.signTypedData(domain, types, value);
  }
  return order;
}

export function orderBody(order: object, owner: string): string {
  return JSON.stringify({ deferExec: false, postOnly: false, order, owner, orderType: 'GTC' });
}

export async function call(
  url: string,
  init: { method?: string; headers?: Record<string, string>; body?: string } = {},
): Promise<{ status: number; body: any; headers: Headers }> {
  const res = await fetch(url, { method: init.method ?? 'GET', headers: init.headers, body: init.body });
  const text = await res.text();
  let body: any = text;
  try {
    body = JSON.parse(text);
  } catch {
    /* plain text */
  }
  return { status: res.status, body, headers: res.headers };
}

/** Posts a signed order straight to the CLOB with level-2 headers. */
export async function postOrder(urls: Urls, w: BaseWallet, c: Creds, order: object) {
  const body = orderBody(order, c.key);
  return call(urls.clob + '/order', { method: 'POST', headers: l2Headers(c, w.address, 'POST', '/order', body), body });
}

export async function signedGet(urls: Urls, w: BaseWallet, c: Creds, pathWithQuery: string) {
  const path = pathWithQuery.split('?')[0];
  return call(urls.clob + pathWithQuery, { headers: l2Headers(c, w.address, 'GET', path) });
}

/** A socket that queues every message, for assertions that wait for a kind of message. */
export class Inbox {
  readonly msgs: any[] = [];
  /** Each frame as it arrived, parsed (a list stays a list). */
  readonly frames: any[] = [];
  private waiters: { pred: (m: any) => boolean; resolve: (m: any) => void }[] = [];

  constructor(readonly ws: WebSocket) {
    ws.on('message', (d) => {
      const text = d.toString();
      let m: any = text;
      try {
        m = JSON.parse(text);
      } catch {
        /* keep text */
      }
      this.frames.push(m);
      for (const item of Array.isArray(m) ? m : [m]) {
        this.msgs.push(item);
        this.waiters = this.waiters.filter((w) => {
          if (w.pred(item)) {
            w.resolve(item);
            return false;
          }
          return true;
        });
      }
    });
  }

  static async open(url: string): Promise<Inbox> {
    const ws = new WebSocket(url);
    const inbox = new Inbox(ws);
    await new Promise<void>((resolve, reject) => {
      ws.once('open', () => resolve());
      ws.once('error', reject);
    });
    return inbox;
  }

  next(pred: (m: any) => boolean, ms = 3000): Promise<any> {
    const found = this.msgs.find(pred);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error('no matching message; got ' + JSON.stringify(this.msgs).slice(0, 800))), ms);
      this.waiters.push({
        pred,
        resolve: (m) => {
          clearTimeout(t);
          resolve(m);
        },
      });
    });
  }

  send(m: unknown): void {
    this.ws.send(typeof m === 'string' ? m : JSON.stringify(m));
  }

  close(): void {
    this.ws.terminate();
  }
}

export { getBytes };

/** A fresh random key (without the mnemonic derivation that createRandom pays for). */
export function newWallet(): Wallet {
  return new Wallet(hexlify(randomBytes(32)));
}
