// Signature checks, done with ethers (an independent, widely used implementation):
// level-1 ClobAuth headers, level-2 HMAC headers, exchange orders for versions 2 and 3
// (with the deposit-wallet form), relayer batches and nickname messages.
// Subpath imports keep start-up short: the whole of ethers takes several times longer to load.
import { TypedDataEncoder, verifyMessage, verifyTypedData } from 'ethers/hash';
import { computeHmac } from 'ethers/crypto';
import { getAddress } from 'ethers/address';
import { getBytes, hexlify, toUtf8Bytes } from 'ethers/utils';
import type { Account, Exchange } from './exchange.js';
import type { Market } from './catalogue.js';

export const CHAIN_ID = 137;
export const ZERO32 = '0x' + '0'.repeat(64);

export const CONTRACTS = {
  v2Standard: '0xE111180000d2663C0091e4f400237545B87B996B',
  v2NegRisk: '0xe2222d279d744050d28e00520010520000310F59',
  v3: '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa',
};

export const ORDER_TYPE_STRING =
  'Order(uint256 salt,address maker,address signer,uint256 tokenId,uint256 makerAmount,uint256 takerAmount,uint8 side,uint8 signatureType,uint256 timestamp,bytes32 metadata,bytes32 builder)';

export const ORDER_TYPES = {
  Order: [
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
  ],
};

export const TYPED_DATA_SIGN_TYPES = {
  TypedDataSign: [
    { name: 'contents', type: 'Order' },
    { name: 'name', type: 'string' },
    { name: 'version', type: 'string' },
    { name: 'chainId', type: 'uint256' },
    { name: 'verifyingContract', type: 'address' },
    { name: 'salt', type: 'bytes32' },
  ],
  Order: ORDER_TYPES.Order,
};

export const CLOB_AUTH_DOMAIN = { name: 'ClobAuthDomain', version: '1', chainId: CHAIN_ID };
export const CLOB_AUTH_TYPES = {
  ClobAuth: [
    { name: 'address', type: 'address' },
    { name: 'timestamp', type: 'string' },
    { name: 'nonce', type: 'uint256' },
    { name: 'message', type: 'string' },
  ],
};
export const CLOB_AUTH_MESSAGE = 'This message attests that I control the given wallet';

export const BATCH_TYPES = {
  Batch: [
    { name: 'wallet', type: 'address' },
    { name: 'nonce', type: 'uint256' },
    { name: 'deadline', type: 'uint256' },
    { name: 'calls', type: 'Call[]' },
  ],
  Call: [
    { name: 'target', type: 'address' },
    { name: 'value', type: 'uint256' },
    { name: 'data', type: 'bytes' },
  ],
};

export type Headers = Record<string, string | string[] | undefined>;

function header(h: Headers, name: string): string {
  const v = h[name.toLowerCase()] ?? h[name];
  return Array.isArray(v) ? v[0] : (v ?? '');
}

/** Normalises header names to lower case (envelopes relayed by the views keep their case). */
export function lowerHeaders(h: Record<string, unknown>): Headers {
  const out: Headers = {};
  for (const [k, v] of Object.entries(h ?? {})) out[k.toLowerCase()] = v === undefined ? undefined : String(v);
  return out;
}

export interface AuthFailure {
  status: number;
  error: string;
}

export interface AuthOptions {
  /** Largest accepted distance between a header timestamp and the server clock. */
  maxSkewSec: number;
  nowSec: () => number;
}

/** Level-1 check: the ClobAuth signature must recover to POLY_ADDRESS. */
export function checkL1(h: Headers, opt: AuthOptions): { address: string; nonce: string } | AuthFailure {
  const address = header(h, 'POLY_ADDRESS');
  const signature = header(h, 'POLY_SIGNATURE');
  const timestamp = header(h, 'POLY_TIMESTAMP');
  const nonce = header(h, 'POLY_NONCE') || '0';
  const bad: AuthFailure = { status: 401, error: 'Invalid L1 Request headers' };
  if (!address || !signature || !/^\d+$/.test(timestamp) || !/^\d+$/.test(nonce)) return bad;
  if (Math.abs(opt.nowSec() - Number(timestamp)) > opt.maxSkewSec) return bad;
  try {
    const addr = getAddress(address);
    const rec = verifyTypedData(
      CLOB_AUTH_DOMAIN,
      CLOB_AUTH_TYPES,
      { address: addr, timestamp, nonce: BigInt(nonce), message: CLOB_AUTH_MESSAGE },
      signature,
    );
    if (rec !== addr) return bad;
    return { address: addr, nonce };
  } catch {
    return bad;
  }
}

/** The level-2 signature: HMAC-SHA256 keyed with the decoded secret, base64url with padding. */
export function l2Signature(secret: string, timestamp: string, method: string, path: string, body: string): string {
  const key = Buffer.from(secret.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
  const mac = computeHmac('sha256', key, toUtf8Bytes(timestamp + method + path + body));
  return Buffer.from(getBytes(mac)).toString('base64').replace(/\+/g, '-').replace(/\//g, '_');
}

/** Level-2 check over timestamp + method + path (no query) + body. */
export function checkL2(
  ex: Exchange,
  h: Headers,
  method: string,
  path: string,
  body: string,
  opt: AuthOptions,
): Account | AuthFailure {
  const bad: AuthFailure = { status: 401, error: 'Unauthorized/Invalid api key' };
  const apiKey = header(h, 'POLY_API_KEY');
  const acct = ex.byApiKey.get(apiKey);
  if (!acct) return bad;
  const cred = acct.apiKeys.find((k) => k.key === apiKey)!;
  if (header(h, 'POLY_PASSPHRASE') !== cred.passphrase) return bad;
  if (header(h, 'POLY_ADDRESS').toLowerCase() !== acct.id) return bad;
  const ts = header(h, 'POLY_TIMESTAMP');
  if (!/^\d+$/.test(ts) || Math.abs(opt.nowSec() - Number(ts)) > opt.maxSkewSec) return bad;
  const want = l2Signature(cred.secret, ts, method, path, body);
  const got = header(h, 'POLY_SIGNATURE').replace(/\+/g, '-').replace(/\//g, '_');
  if (got !== want) return bad;
  return acct;
}

export interface SignedOrder {
  salt: string | number;
  maker: string;
  signer: string;
  tokenId: string;
  makerAmount: string;
  takerAmount: string;
  side: string;
  signatureType: number | string;
  timestamp: string;
  metadata?: string;
  builder?: string;
  expiration?: string;
  signature: string;
}

export function exchangeDomain(m: Market) {
  const v3 = m.version === 'v2';
  return {
    name: 'Polymarket CTF Exchange',
    version: v3 ? '3' : '2',
    chainId: CHAIN_ID,
    verifyingContract: v3 ? CONTRACTS.v3 : m.negRisk ? CONTRACTS.v2NegRisk : CONTRACTS.v2Standard,
  };
}

export function orderValue(o: SignedOrder) {
  return {
    salt: BigInt(o.salt),
    maker: getAddress(o.maker),
    signer: getAddress(o.signer),
    tokenId: BigInt(o.tokenId),
    makerAmount: BigInt(o.makerAmount),
    takerAmount: BigInt(o.takerAmount),
    side: o.side === 'BUY' ? 0 : o.side === 'SELL' ? 1 : -1,
    signatureType: Number(o.signatureType),
    timestamp: BigInt(o.timestamp),
    metadata: o.metadata || ZERO32,
    builder: o.builder || ZERO32,
  };
}

/** The exchange contract that settles the market's orders (the spender of approvals). */
export function exchangeContract(m: Market): string {
  return exchangeDomain(m).verifyingContract;
}

/** The order's id: its EIP-712 hash for the market's exchange. */
export function orderHash(o: SignedOrder, m: Market): string {
  return TypedDataEncoder.hash(exchangeDomain(m), ORDER_TYPES, orderValue(o));
}

/**
 * Checks an order's signature for the account that posts it. Types 0-2: a plain EIP-712
 * signature by the signer. Type 3: the deposit wallet's nested TypedDataSign signature
 * followed by domain separator, struct hash, the Order type string and its length.
 */
export function checkOrderSignature(o: SignedOrder, m: Market, acct: Account): string | null {
  const invalid = 'invalid signature';
  let value;
  try {
    value = orderValue(o);
  } catch {
    return 'invalid order payload';
  }
  if (value.side < 0) return 'invalid order payload';
  if (value.signatureType !== acct.signatureType) return 'invalid signature type';
  const domain = exchangeDomain(m);
  const maker = value.maker.toLowerCase();
  const signer = value.signer.toLowerCase();
  try {
    if (value.signatureType === 3) {
      if (maker !== acct.funder.toLowerCase() || signer !== maker) return 'the order signer address has to be the address of the API KEY';
      const raw = getBytes(o.signature);
      const typeBytes = toUtf8Bytes(ORDER_TYPE_STRING);
      if (raw.length !== 65 + 32 + 32 + typeBytes.length + 2) return invalid;
      const sig = hexlify(raw.slice(0, 65));
      const sep = hexlify(raw.slice(65, 97));
      const structHash = hexlify(raw.slice(97, 129));
      const typeStr = raw.slice(129, 129 + typeBytes.length);
      const len = (raw[raw.length - 2] << 8) | raw[raw.length - 1];
      if (sep !== TypedDataEncoder.hashDomain(domain)) return invalid;
      if (structHash !== TypedDataEncoder.from(ORDER_TYPES).hashStruct('Order', value)) return invalid;
      if (Buffer.compare(Buffer.from(typeStr), Buffer.from(typeBytes)) !== 0 || len !== typeBytes.length) return invalid;
      const rec = verifyTypedData(domain, TYPED_DATA_SIGN_TYPES, {
        contents: value,
        name: 'DepositWallet',
        version: '1',
        chainId: CHAIN_ID,
        verifyingContract: value.signer,
        salt: ZERO32,
      }, sig);
      return rec.toLowerCase() === acct.id ? null : invalid;
    }
    if (signer !== acct.id) return 'the order signer address has to be the address of the API KEY';
    const wantMaker = value.signatureType === 0 ? acct.id : acct.funder.toLowerCase();
    if (maker !== wantMaker) return 'the order maker address has to be the funder of the API KEY';
    const rec = verifyTypedData(domain, ORDER_TYPES, value, o.signature);
    return rec.toLowerCase() === signer ? null : invalid;
  } catch {
    return invalid;
  }
}

/** The relayer batch must be signed by the deposit wallet's owner. */
export function checkBatchSignature(
  acct: Account,
  chainId: number,
  nonce: string,
  deadline: string,
  calls: { target: string; value: string; data: string }[],
  signature: string,
): boolean {
  try {
    const rec = verifyTypedData(
      { name: 'DepositWallet', version: '1', chainId, verifyingContract: getAddress(acct.funder) },
      BATCH_TYPES,
      { wallet: getAddress(acct.funder), nonce: BigInt(nonce), deadline: BigInt(deadline), calls },
      signature,
    );
    return rec.toLowerCase() === acct.id;
  } catch {
    return false;
  }
}

export function nicknameMessage(funder: string, nickname: string | null): string {
  return ['Quorvane bind', `wallet: ${funder.toLowerCase()}`, `nickname: ${nickname ?? ''}`].join('\n');
}

export function recoverMessage(message: string, signature: string): string | null {
  try {
    return verifyMessage(message, signature);
  } catch {
    return null;
  }
}

