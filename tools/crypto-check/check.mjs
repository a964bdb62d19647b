// Cross-checks quorvane-tool (our C++ signing core) against ethers over seeded random
// cases: Keccak-256, key addresses, personal messages, EIP-712 typed data (random nested
// types), deposit-wallet signatures, ABI-encoded calls and level-2 request signatures; and
// exchange orders as the `order` command builds, signs and prints them.
// Usage: node check.mjs PATH/TO/quorvane-tool   (CRYPTO_CHECK_SEED and CRYPTO_CHECK_CASES
// override the seed and the number of cases per kind). Exits non-zero on any mismatch.
import { spawnSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  Interface, SigningKey, TypedDataEncoder, Wallet, computeAddress, concat, getAddress, getBytes,
  hexlify, keccak256, recoverAddress, toBeHex, toUtf8Bytes, verifyTypedData,
} from 'ethers';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: node check.mjs PATH/TO/quorvane-tool');
  process.exit(2);
}
const seed = Number(process.env.CRYPTO_CHECK_SEED ?? 20261213);
const perKind = Number(process.env.CRYPTO_CHECK_CASES ?? 200);

// mulberry32: small, seeded, good enough to spread cases.
let state = seed >>> 0;
function rand() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (n) => Math.floor(rand() * n);
const pick = (xs) => xs[int(xs.length)];
const bytes = (n) => Uint8Array.from({ length: n }, () => int(256));
const hex = (n) => hexlify(bytes(n));
const N = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;

function randomKey() {
  for (;;) {
    const k = bytes(32);
    const v = BigInt(hexlify(k));
    if (v !== 0n && v < N) {
      // Mix cases and prefixes the way a trader might paste a key.
      const h = hexlify(k);
      return rand() < 0.3 ? h.toUpperCase().replace('0X', '0x') : h;
    }
  }
}

function randomAddress() {
  const a = hex(20);
  return rand() < 0.5 ? a : getAddress(a);
}

function bigRandom(bits) {
  let v = 0n;
  for (let i = 0; i < bits; i += 8) v = (v << 8n) | BigInt(int(256));
  // Favour edges: zero, one, the extremes.
  const r = rand();
  if (r < 0.1) return 0n;
  if (r < 0.2) return (1n << BigInt(bits)) - 1n;
  if (r < 0.3) return BigInt(int(1000));
  return v & ((1n << BigInt(bits)) - 1n);
}

// An integer value in one of the forms the engine accepts.
function intValue(signed, bits) {
  let v = bigRandom(bits);
  if (signed) {
    const half = 1n << BigInt(bits - 1);
    v = v - half; // spread over [-2^(n-1), 2^(n-1))
  }
  const small = v > -(2n ** 53n) && v < 2n ** 53n;
  const r = rand();
  if (small && r < 0.4) return Number(v);
  if (r < 0.55 && v >= 0n) return toBeHex(v);
  return v.toString();
}

const ATOMS = ['address', 'bool', 'string', 'bytes', 'uint', 'int', 'bytesN'];

function randomAtomType() {
  const a = pick(ATOMS);
  if (a === 'uint' || a === 'int') return a + (8 * (1 + int(32)));
  if (a === 'bytesN') return 'bytes' + (1 + int(32));
  return a;
}

function atomValue(type) {
  if (type === 'address') return randomAddress();
  if (type === 'bool') return rand() < 0.5;
  if (type === 'string') {
    const pool = ['', 'a', 'Hello, Bob!', 'ação', '日本語', '🙂 emoji', 'x'.repeat(int(200))];
    return pick(pool) + String(int(1000));
  }
  if (type === 'bytes') return hex(int(80));
  let m = type.match(/^bytes(\d+)$/);
  if (m) return hex(Number(m[1]));
  m = type.match(/^(u?)int(\d+)$/);
  return intValue(m[1] === '', Number(m[2]));
}

let nameCounter = 0;
const ident = (prefix) => `${prefix}${nameCounter++}${pick(['', 'x', 'Data', '_v'])}`;

// Random struct types forming a DAG reachable from the primary type.
function randomTypes() {
  const count = 1 + int(4);
  const names = Array.from({ length: count }, () => ident(pick(['Mail', 'Order', 'Person', 'A', 'Z', 'Item'])));
  const types = {};
  // Define from the last to the first so that a struct only refers to later ones: no cycles.
  for (let i = count - 1; i >= 0; --i) {
    const fields = [];
    const nf = 1 + int(5);
    for (let f = 0; f < nf; ++f) {
      let t;
      if (i + 1 < count && (f === 0 || rand() < 0.3)) t = names[i + 1 + int(count - i - 1)];
      else t = randomAtomType();
      const r = rand();
      if (r < 0.15) t += '[]';
      else if (r < 0.22) t += `[${1 + int(3)}]`;
      else if (r < 0.25) t += `[${1 + int(2)}][]`;
      fields.push({ name: ident('f'), type: t });
    }
    types[names[i]] = fields;
  }
  // Make sure every struct is reachable: chain each to the previous one if needed.
  for (let i = 1; i < count; ++i) {
    const used = Object.values(types).some((fs) => fs.some((f) => f.type.replace(/\[.*$/, '') === names[i]));
    if (!used) types[names[i - 1]].push({ name: ident('link'), type: names[i] });
  }
  return { types, primaryType: names[0] };
}

function valueOf(types, type, depth = 0) {
  const arr = type.match(/^(.*)\[(\d*)\]$/);
  if (arr) {
    const n = arr[2] === '' ? int(depth > 1 ? 2 : 4) : Number(arr[2]);
    return Array.from({ length: n }, () => valueOf(types, arr[1], depth + 1));
  }
  if (types[type]) {
    const out = {};
    for (const f of types[type]) out[f.name] = valueOf(types, f.type, depth + 1);
    return out;
  }
  return atomValue(type);
}

function randomDomain() {
  const all = {
    name: () => pick(['Polymarket CTF Exchange', 'DepositWallet', 'Ether Mail', 'ClobAuthDomain', '']),
    version: () => String(1 + int(3)),
    chainId: () => pick([1, 137, 80002, '137', 31337]),
    verifyingContract: () => randomAddress(),
    salt: () => hex(32),
  };
  const order = ['name', 'version', 'chainId', 'verifyingContract', 'salt'];
  const keys = order.filter(() => rand() < 0.7);
  if (keys.length === 0) keys.push('name');
  const domain = {};
  for (const k of keys) domain[k] = all[k]();
  const domainType = {
    name: 'string', version: 'string', chainId: 'uint256', verifyingContract: 'address', salt: 'bytes32',
  };
  return { domain, EIP712Domain: keys.map((k) => ({ name: k, type: domainType[k] })) };
}

function withDomainType(doc, domainFields) {
  return { ...doc, types: { EIP712Domain: domainFields, ...doc.types } };
}

// ---- ethers side ----
function ethersTyped(doc) {
  const types = { ...doc.types };
  delete types.EIP712Domain;
  const enc = TypedDataEncoder.from(types);
  const domainSeparator = TypedDataEncoder.hashDomain(doc.domain);
  const structHash = enc.hashStruct(doc.primaryType, doc.message);
  const digest = keccak256(concat(['0x1901', domainSeparator, structHash]));
  return { domainSeparator, structHash, digest, encodeType: enc.encodeType(doc.primaryType) };
}

function ethersDepositSign(key, doc, wallet) {
  const inner = ethersTyped(doc);
  const types = { ...doc.types };
  delete types.EIP712Domain;
  types.TypedDataSign = [
    { name: 'contents', type: doc.primaryType }, { name: 'name', type: 'string' },
    { name: 'version', type: 'string' }, { name: 'chainId', type: 'uint256' },
    { name: 'verifyingContract', type: 'address' }, { name: 'salt', type: 'bytes32' },
  ];
  const message = {
    contents: doc.message, name: 'DepositWallet', version: '1', chainId: doc.domain.chainId,
    verifyingContract: wallet, salt: '0x' + '00'.repeat(32),
  };
  const digest = TypedDataEncoder.hash(doc.domain, types, message);
  const sig = new SigningKey(key).sign(digest).serialized;
  const typeBytes = toUtf8Bytes(inner.encodeType);
  const len = toBeHex(typeBytes.length, 2);
  return hexlify(concat([sig, inner.domainSeparator, inner.structHash, typeBytes, len]));
}

function nodeL2(secret, ts, method, path, body) {
  const sig = createHmac('sha256', Buffer.from(secret, 'base64')).update(ts + method + path + body).digest('base64');
  return sig.replaceAll('+', '-').replaceAll('/', '_');
}

// ---- fixed documents of the shapes the product signs ----
const ORDER_FIELDS = [
  ['salt', 'uint256'], ['maker', 'address'], ['signer', 'address'], ['tokenId', 'uint256'],
  ['makerAmount', 'uint256'], ['takerAmount', 'uint256'], ['side', 'uint8'], ['signatureType', 'uint8'],
  ['timestamp', 'uint256'], ['metadata', 'bytes32'], ['builder', 'bytes32'],
].map(([name, type]) => ({ name, type }));
const DOMAIN4 = [
  { name: 'name', type: 'string' }, { name: 'version', type: 'string' },
  { name: 'chainId', type: 'uint256' }, { name: 'verifyingContract', type: 'address' },
];

function orderDoc() {
  const funder = randomAddress();
  const v3 = rand() < 0.5;
  return {
    types: { EIP712Domain: DOMAIN4, Order: ORDER_FIELDS },
    primaryType: 'Order',
    domain: {
      name: 'Polymarket CTF Exchange', version: v3 ? '3' : '2', chainId: 137,
      verifyingContract: v3 ? '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa'
        : pick(['0xE111180000d2663C0091e4f400237545B87B996B', '0xe2222d279d744050d28e00520010520000310F59']),
    },
    message: {
      salt: String(Math.round(rand() * Date.now())), maker: funder, signer: funder,
      tokenId: bigRandom(256).toString(), makerAmount: String(int(1e9)), takerAmount: String(int(1e9)),
      side: int(2), signatureType: int(4), timestamp: String(1765600000000 + int(1e9)),
      metadata: '0x' + '00'.repeat(32), builder: rand() < 0.5 ? '0x' + '00'.repeat(32) : hex(32),
    },
  };
}

function clobAuthDoc(address) {
  return {
    types: {
      EIP712Domain: DOMAIN4.slice(0, 3),
      ClobAuth: [
        { name: 'address', type: 'address' }, { name: 'timestamp', type: 'string' },
        { name: 'nonce', type: 'uint256' }, { name: 'message', type: 'string' },
      ],
    },
    primaryType: 'ClobAuth',
    domain: { name: 'ClobAuthDomain', version: '1', chainId: 137 },
    message: {
      address, timestamp: String(1765600000 + int(1e6)), nonce: 0,
      message: 'This message attests that I control the given wallet',
    },
  };
}

const CONTRACT_CALLS = [
  'mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 conditionId, uint256[] partition, uint256 amount)',
  'merge(bytes31 conditionId, uint256 amount)',
  'setApprovalForAll(address operator, bool approved)',
  'approve(address spender, uint256 amount)',
];

function contractCallArgs(fn) {
  if (fn.startsWith('mergePositions')) return [randomAddress(), '0x' + '00'.repeat(32), hex(32), [1, 2], String(int(1e10))];
  if (fn.startsWith('merge(')) return [hex(31), String(int(1e10))];
  if (fn.startsWith('setApprovalForAll')) return [randomAddress(), true];
  return [randomAddress(), ((1n << 256n) - 1n).toString()];
}

function batchDoc(wallet, calls) {
  return {
    types: {
      EIP712Domain: DOMAIN4,
      Batch: [
        { name: 'wallet', type: 'address' }, { name: 'nonce', type: 'uint256' },
        { name: 'deadline', type: 'uint256' }, { name: 'calls', type: 'Call[]' },
      ],
      Call: [{ name: 'target', type: 'address' }, { name: 'value', type: 'uint256' }, { name: 'data', type: 'bytes' }],
    },
    primaryType: 'Batch',
    domain: { name: 'DepositWallet', version: '1', chainId: 137, verifyingContract: wallet },
    message: { wallet, nonce: String(int(1000)), deadline: String(1765600600 + int(1000)), calls },
  };
}

function randomAbiType(depth = 0) {
  let t = randomAtomType();
  if (t === 'bytesN') t = 'bytes31';
  const r = rand();
  if (depth < 2 && r < 0.2) return randomAbiType(depth + 1) + '[]';
  if (depth < 2 && r < 0.3) return randomAbiType(depth + 1) + `[${1 + int(3)}]`;
  return t;
}

// ---- the order command ----
const EXCHANGES = {
  '137:2': ['0xE111180000d2663C0091e4f400237545B87B996B', '0xe2222d279d744050d28e00520010520000310F59'],
  '137:3': ['0xe3333700cA9d93003F00f0F71f8515005F6c00Aa', '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa'],
  '80002:2': ['0xE111180000d2663C0091e4f400237545B87B996B', '0xe2222d279d744050d28e00520010520000310F59'],
  '80002:3': ['0x9fE6e61422AdB6F610d8597F9684b16912D50C3D', '0x9fE6e61422AdB6F610d8597F9684b16912D50C3D'],
};
const POST_MEMBERS = ['deferExec', 'postOnly', 'order', 'owner', 'orderType'];
const ORDER_MEMBERS = ['salt', 'maker', 'signer', 'tokenId', 'makerAmount', 'takerAmount', 'side',
  'signatureType', 'timestamp', 'expiration', 'metadata', 'builder', 'signature'];

// Runs `quorvane-tool order` for the kinds of order the product sends and checks each body
// with ethers: member order, amounts, and that the key signed the order's typed data for
// the right contract (through the TypedDataSign wrapper for a deposit wallet). Returns the
// number of mismatches.
function checkOrders(keyFile, key) {
  const keyAddress = computeAddress(key.toLowerCase());
  const zero = '0x' + '00'.repeat(32);
  const builder = hex(32);
  const orders = [
    { what: 'standard v2 buy', chain: 137, version: 2, negRisk: false, type: 0, side: 'BUY',
      args: ['--side', 'buy', '--price', '0.53', '--size', '10', '--tick', '0.01'], maker: '5300000', taker: '10000000' },
    { what: 'neg-risk v2 sell (proxy wallet)', chain: 137, version: 2, negRisk: true, type: 1, side: 'SELL', funder: randomAddress(),
      args: ['--side', 'sell', '--price', '0.29', '--size', '3.33', '--tick', '0.01', '--neg-risk'], maker: '3330000', taker: '965700' },
    { what: 'v3 buy (safe wallet) with a builder code', chain: 137, version: 3, negRisk: false, type: 2, side: 'BUY', funder: randomAddress(), builder,
      args: ['--side', 'buy', '--price', '0.9975', '--size', '10.555', '--tick', '0.0025'], maker: '10523625', taker: '10550000' },
    { what: 'deposit-wallet v3 buy', chain: 137, version: 3, negRisk: true, type: 3, side: 'BUY', funder: randomAddress(),
      args: ['--side', 'buy', '--price', '0.0035', '--size', '100', '--tick', '0.0001', '--neg-risk'], maker: '350000', taker: '100000000' },
    { what: 'deposit-wallet v2 exact sell on Amoy', chain: 80002, version: 2, negRisk: false, type: 3, side: 'SELL', funder: randomAddress(),
      args: ['--side', 'sell', '--maker-amount', '10000000', '--taker-amount', '5370000', '--tick', '0.01'], maker: '10000000', taker: '5370000' },
    { what: 'v3 buy on Amoy', chain: 80002, version: 3, negRisk: false, type: 0, side: 'BUY',
      args: ['--side', 'buy', '--price', '0.57', '--size', '100', '--tick', '0.01'], maker: '57000000', taker: '100000000' },
  ];
  let bad = 0;
  const mismatch = (what, problem) => {
    bad++;
    console.error(`MISMATCH order ${what}: ${problem}`);
  };
  for (const o of orders) {
    const salt = bigRandom(256).toString();
    const tokenId = bigRandom(256).toString();
    const timestamp = String(1765600000000 + int(1e9));
    const args = ['order', '--key-file', keyFile, '--token', tokenId, '--salt', salt, '--timestamp', timestamp,
      '--owner', 'owner-api-key', '--exchange-version', String(o.version), '--chain', String(o.chain),
      '--signature-type', String(o.type), ...(o.funder ? ['--funder', o.funder] : []),
      ...(o.builder ? ['--builder', o.builder] : []), ...o.args];
    const r = spawnSync(tool, args, { encoding: 'utf8' });
    if (r.status !== 0) {
      mismatch(o.what, `exit ${r.status}: ${r.stderr}`);
      continue;
    }
    const text = r.stdout;
    if (!text.endsWith('\n') || text.indexOf('\n') !== text.length - 1) mismatch(o.what, 'not one line');
    // The salt is a bare JSON number that may pass 2^53: read its digits from the text.
    const saltText = text.match(/^\{"deferExec":false,"postOnly":false,"order":\{"salt":(\d+),"maker":/)?.[1];
    if (saltText !== salt) mismatch(o.what, `salt ${saltText}, want ${salt}`);
    const body = JSON.parse(text);
    const order = body.order;
    if (Object.keys(body).join() !== POST_MEMBERS.join()) mismatch(o.what, `members ${Object.keys(body)}`);
    if (Object.keys(order).join() !== ORDER_MEMBERS.join()) mismatch(o.what, `order members ${Object.keys(order)}`);
    const funder = getAddress(o.funder ?? keyAddress);
    const want = {
      deferExec: false, postOnly: false, owner: 'owner-api-key', orderType: 'GTC', maker: funder,
      signer: o.type === 3 ? funder : keyAddress, tokenId, makerAmount: o.maker, takerAmount: o.taker,
      side: o.side, signatureType: o.type, timestamp, expiration: '0', metadata: zero, builder: o.builder ?? zero,
    };
    for (const [field, value] of Object.entries(want)) {
      const got = field in body ? body[field] : order[field];
      const same = typeof value === 'string' && value.startsWith('0x') && value.length === 42
        ? getAddress(got) === value : got === value;
      if (!same) mismatch(o.what, `${field} ${got}, want ${value}`);
    }
    const domain = {
      name: 'Polymarket CTF Exchange', version: String(o.version), chainId: o.chain,
      verifyingContract: EXCHANGES[`${o.chain}:${o.version}`][o.negRisk ? 1 : 0],
    };
    const message = Object.fromEntries(ORDER_FIELDS.map(({ name }) => [name, order[name]]));
    message.salt = salt;
    message.side = o.side === 'BUY' ? 0 : 1;
    const types = { Order: ORDER_FIELDS };
    if (o.type !== 3) {
      const signer = verifyTypedData(domain, types, message, order.signature);
      if (signer !== keyAddress) mismatch(o.what, `signature recovers to ${signer}, want ${keyAddress}`);
      continue;
    }
    const sig = getBytes(order.signature);
    const enc = TypedDataEncoder.from(types);
    const typeString = toUtf8Bytes(enc.encodeType('Order'));
    if (sig.length !== 65 + 32 + 32 + 186 + 2 || typeString.length !== 186) {
      mismatch(o.what, `signature of ${sig.length} bytes`);
      continue;
    }
    const wrapper = {
      ...types,
      TypedDataSign: [
        { name: 'contents', type: 'Order' }, { name: 'name', type: 'string' }, { name: 'version', type: 'string' },
        { name: 'chainId', type: 'uint256' }, { name: 'verifyingContract', type: 'address' }, { name: 'salt', type: 'bytes32' },
      ],
    };
    const digest = TypedDataEncoder.hash(domain, wrapper, {
      contents: message, name: 'DepositWallet', version: '1', chainId: o.chain, verifyingContract: funder, salt: zero,
    });
    const signer = recoverAddress(digest, hexlify(sig.slice(0, 65)));
    if (signer !== keyAddress) mismatch(o.what, `wrapped signature recovers to ${signer}, want ${keyAddress}`);
    const pieces = [
      ['domain separator', hexlify(sig.slice(65, 97)), TypedDataEncoder.hashDomain(domain)],
      ['struct hash', hexlify(sig.slice(97, 129)), enc.hashStruct('Order', message)],
      ['type string', hexlify(sig.slice(129, 315)), hexlify(typeString)],
      ['length', hexlify(sig.slice(315)), '0x00ba'],
    ];
    for (const [what, got, wantPiece] of pieces) if (got !== wantPiece) mismatch(o.what, `${what} ${got}, want ${wantPiece}`);
  }
  // Refusals: nothing on standard output, the Portuguese text on standard error.
  const refusals = [
    [['--price', '0.537', '--size', '10', '--tick', '0.01'], 'A ordem sairia em $0.540 (odd 1.85), não em $0.537 (odd 1.86) — nada foi enviado.'],
    [['--price', '0.5', '--size', '10', '--tick', '0.02'], 'Tick de mercado desconhecido (0.02) — a ordem não foi enviada'],
  ];
  for (const [args, text] of refusals) {
    const r = spawnSync(tool, ['order', '--key-file', keyFile, '--token', '1', '--side', 'buy', ...args], { encoding: 'utf8' });
    if (r.status !== 1 || r.stdout !== '' || !r.stderr.includes(text)) mismatch(`refusal ${args.join(' ')}`, `exit ${r.status}: ${r.stdout}${r.stderr}`);
  }
  return bad;
}

// ---- run ----
const cases = []; // { what, request, expect(answer) -> string|null }
const eq = (field, want) => (ans) => (ans[field] === want ? null : `${field}: got ${ans[field] ?? ans.error}, want ${want}`);
const mustFail = (ans) => (ans.error ? null : `expected a failure, got ${JSON.stringify(ans)}`);

for (let i = 0; i < perKind; ++i) {
  const data = hex(pick([0, 1, 55, 135, 136, 137, 200, 271, 272, 273, int(700)]));
  cases.push({ what: `keccak ${i}`, request: { op: 'keccak', data }, expect: eq('hash', keccak256(data)) });
}
for (let i = 0; i < perKind; ++i) {
  const key = randomKey();
  cases.push({ what: `address ${i}`, request: { op: 'address', key }, expect: eq('address', computeAddress(key.toLowerCase())) });
}
for (let i = 0; i < perKind; ++i) {
  const key = randomKey();
  const message = rand() < 0.5 ? hexlify(toUtf8Bytes(atomValue('string'))) : hex(int(300));
  const want = new Wallet(key.toLowerCase()).signMessageSync(getBytes(message));
  cases.push({ what: `personal-sign ${i}`, request: { op: 'personal-sign', key, message }, expect: eq('signature', want) });
}
let refusedByEthers = 0;
function typedCase(what, doc, key) {
  let want;
  try {
    want = ethersTyped(doc);
  } catch (e) {
    refusedByEthers++;
    cases.push({ what: `${what} (ethers refuses: ${e.shortMessage ?? e.message})`, request: { op: 'eip712-hash', typedData: doc }, expect: mustFail });
    return;
  }
  const sig = new SigningKey(key.toLowerCase()).sign(want.digest).serialized;
  cases.push({
    what,
    request: { op: 'eip712-sign', typedData: doc, key },
    expect: (ans) => eq('domainSeparator', want.domainSeparator)(ans) ?? eq('structHash', want.structHash)(ans)
      ?? eq('digest', want.digest)(ans) ?? eq('signature', sig)(ans),
  });
}
for (let i = 0; i < perKind * 2; ++i) {
  const { types, primaryType } = randomTypes();
  const { domain, EIP712Domain } = randomDomain();
  const doc = withDomainType({ types, primaryType, domain, message: valueOf(types, primaryType) }, EIP712Domain);
  typedCase(`typed data ${i}`, doc, randomKey());
}
for (let i = 0; i < perKind / 4; ++i) {
  const key = randomKey();
  typedCase(`order ${i}`, orderDoc(), key);
  typedCase(`clob auth ${i}`, clobAuthDoc(computeAddress(key.toLowerCase())), key);
  const wallet = randomAddress();
  const calls = Array.from({ length: 1 + int(3) }, () => {
    const fn = pick(CONTRACT_CALLS);
    return { target: randomAddress(), value: '0', data: new Interface([`function ${fn}`]).encodeFunctionData(fn.slice(0, fn.indexOf('(')), contractCallArgs(fn)) };
  });
  typedCase(`batch ${i}`, batchDoc(wallet, calls), key);
  const order = orderDoc();
  cases.push({
    what: `deposit-wallet order ${i}`,
    request: { op: 'deposit-sign', typedData: order, key, wallet: order.message.maker },
    expect: eq('signature', ethersDepositSign(key.toLowerCase(), order, order.message.maker)),
  });
}
// Values outside their type's range: both sides must refuse.
for (const [type, value] of [['uint8', 256], ['int8', -129], ['uint256', '-1'], ['bytes4', '0x0102'], ['address', '0x1234']]) {
  const doc = withDomainType({ types: { T: [{ name: 'f', type }] }, primaryType: 'T', domain: { name: 'x' }, message: { f: value } }, [{ name: 'name', type: 'string' }]);
  typedCase(`out of range ${type} ${value}`, doc, randomKey());
}
for (let i = 0; i < perKind; ++i) {
  let fn;
  let args;
  if (i < CONTRACT_CALLS.length * 5) {
    fn = CONTRACT_CALLS[i % CONTRACT_CALLS.length];
    args = contractCallArgs(fn);
  } else {
    const types = Array.from({ length: int(5) }, () => randomAbiType());
    fn = `${ident('fn')}(${types.join(',')})`;
    args = types.map((t) => valueOf({}, t));
  }
  const want = new Interface([`function ${fn}`]).encodeFunctionData(fn.slice(0, fn.indexOf('(')), args);
  cases.push({ what: `abi ${fn}`, request: { op: 'abi-encode', function: fn, args }, expect: eq('data', want) });
}
for (let i = 0; i < perKind; ++i) {
  const raw = Buffer.from(bytes(1 + int(64)));
  const secret = rand() < 0.5 ? raw.toString('base64url') : raw.toString('base64').replaceAll('+', '-').replaceAll('/', '_');
  const ts = String(1765600000 + int(1e6));
  const method = pick(['GET', 'POST', 'DELETE']);
  const path = pick(['/order', '/data/orders', '/balance-allowance', '/data/order/0x' + '0'.repeat(64)]);
  const body = method === 'GET' ? '' : JSON.stringify({ orderID: hex(32), note: atomValue('string') });
  cases.push({
    what: `l2-sign ${i}`,
    request: { op: 'l2-sign', secret, timestamp: ts, method, path, body },
    expect: eq('signature', nodeL2(secret, ts, method, path, body)),
  });
}

const input = cases.map((c) => JSON.stringify(c.request)).join('\n') + '\n';
const run = spawnSync(tool, ['batch'], { input, encoding: 'utf8', maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error(`quorvane-tool batch exited with ${run.status} ${run.signal ?? ''}\n${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
let failures = 0;
if (answers.length !== cases.length) {
  console.error(`expected ${cases.length} answers, got ${answers.length}`);
  failures++;
}
cases.forEach((c, i) => {
  const problem = answers[i] ? c.expect(answers[i]) : 'no answer';
  if (problem) {
    failures++;
    if (failures <= 20) console.error(`MISMATCH ${c.what}: ${problem}\n  request: ${JSON.stringify(c.request).slice(0, 600)}`);
  }
});

// The command-line surface: each command once, secrets through files.
const dir = mkdtempSync(join(tmpdir(), 'qv-crypto-check-'));
try {
  const key = randomKey();
  const keyFile = join(dir, 'key');
  writeFileSync(keyFile, `  ${key}\n`, { mode: 0o600 });
  const cli = (args, stdin) => {
    const r = spawnSync(tool, args, { input: stdin, encoding: 'utf8' });
    return r.status === 0 ? r.stdout : `exit ${r.status}: ${r.stderr}`;
  };
  const doc = orderDoc();
  const docFile = join(dir, 'order.json');
  writeFileSync(docFile, JSON.stringify(doc));
  const msgFile = join(dir, 'msg');
  writeFileSync(msgFile, 'Quorvane bind\nwallet: 0xabc\nnickname: ação');
  const secretFile = join(dir, 'secret');
  writeFileSync(secretFile, 'c2VjcmV0LXNlY3JldC1zZWNyZXQ=\n', { mode: 0o600 });
  const argsFile = join(dir, 'args.json');
  const callArgs = contractCallArgs(CONTRACT_CALLS[1]);
  writeFileSync(argsFile, JSON.stringify(callArgs));
  const typed = ethersTyped(doc);
  const checks = [
    ['address', cli(['address', '--key-file', keyFile]), computeAddress(key.toLowerCase())],
    ['address from stdin', cli(['address', '--key-file', '-'], key), computeAddress(key.toLowerCase())],
    ['eip712-hash', cli(['eip712-hash', docFile]), typed.digest],
    ['eip712-sign', cli(['eip712-sign', docFile, '--key-file', keyFile]), new SigningKey(key.toLowerCase()).sign(typed.digest).serialized],
    ['deposit-sign', cli(['deposit-sign', docFile, '--key-file', keyFile, '--wallet', doc.message.maker]), ethersDepositSign(key.toLowerCase(), doc, doc.message.maker)],
    ['personal-sign', cli(['personal-sign', '--key-file', keyFile, '--message-file', msgFile]),
      new Wallet(key.toLowerCase()).signMessageSync('Quorvane bind\nwallet: 0xabc\nnickname: ação')],
    ['abi-encode', cli(['abi-encode', CONTRACT_CALLS[1], argsFile]), new Interface([`function ${CONTRACT_CALLS[1]}`]).encodeFunctionData('merge', callArgs)],
    ['l2-sign', cli(['l2-sign', '--secret-file', secretFile, '--timestamp', '1765600000', '--method', 'POST', '--path', '/order', '--body', '{"a":1}']),
      nodeL2('c2VjcmV0LXNlY3JldC1zZWNyZXQ=', '1765600000', 'POST', '/order', '{"a":1}')],
  ];
  for (const [what, got, want] of checks) {
    if (got !== want + '\n') {
      failures++;
      console.error(`MISMATCH cli ${what}: got ${JSON.stringify(got)}, want ${want}`);
    }
  }
  failures += checkOrders(keyFile, key);
  const bad = spawnSync(tool, ['eip712-hash', join(dir, 'missing.json')], { encoding: 'utf8' });
  if (bad.status === 0 || bad.stdout !== '') {
    failures++;
    console.error('MISMATCH cli: a missing file must fail with nothing on standard output');
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}

console.log(`${cases.length} batch cases (${refusedByEthers} typed-data documents refused by both sides) and the command line checked against ethers (seed ${seed}): ${failures} mismatches`);
process.exit(failures === 0 ? 0 : 1);
