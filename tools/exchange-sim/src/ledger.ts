// Per-account bookkeeping read by the data API, the relay and the ledger control: positions
// with average cost, realised result and fees, walked over the fills that still count (a
// FAILED trade's fills are gone). Cost and result are kept exactly, in 10^-12 dollars.
import type { Account } from './exchange.js';
import { MICRO } from './exchange.js';

export interface Holding {
  tokenId: string;
  conditionId: string;
  /** Millionths of a share. */
  size: number;
  /** Millionths of a dollar (for display). */
  cost: number;
  /** 10^-12 dollars: millionths of a share times millionths of a dollar. */
  costExact: bigint;
}

export interface LedgerView {
  holdings: Map<string, Holding>;
  /** Realised result in millionths of a dollar, before fees. */
  realized: number;
  /** Realised result in 10^-12 dollars, before fees. */
  realizedExact: bigint;
  /** Fees paid on these fills, in millionths of a dollar. */
  fees: number;
}

const BIG_MICRO = BigInt(MICRO);

/** a × b / c rounded half away from zero. */
function mulDiv(a: bigint, b: bigint, c: bigint): bigint {
  const n = a * b;
  const neg = n < 0n !== c < 0n;
  const an = n < 0n ? -n : n;
  const ac = c < 0n ? -c : c;
  const q = (an + ac / 2n) / ac;
  return neg ? -q : q;
}

/** Walks fills and merges in time order with average-cost accounting: a sale realises
 * (price − average) × size on the shares held; a merge realises 1 − the two averages. */
export function ledger(acct: Account, conditionId?: string): LedgerView {
  type Ev = { time: number; kind: 'fill' | 'merge'; i: number };
  const evs: Ev[] = [];
  acct.fills.forEach((f, i) => {
    if (!conditionId || f.conditionId === conditionId) evs.push({ time: f.time, kind: 'fill', i });
  });
  acct.merges.forEach((m, i) => {
    if (!conditionId || m.conditionId === conditionId) evs.push({ time: m.time, kind: 'merge', i });
  });
  evs.sort((a, b) => a.time - b.time);
  const holdings = new Map<string, Holding>();
  let realized = 0n;
  let fees = 0;
  const get = (tokenId: string, cid: string) => {
    let h = holdings.get(tokenId);
    if (!h) holdings.set(tokenId, (h = { tokenId, conditionId: cid, size: 0, cost: 0, costExact: 0n }));
    return h;
  };
  // Takes q shares out of a holding at its average; returns the cost they carried.
  const takeOut = (h: Holding, q: number): bigint => {
    const removed = h.size > 0 ? mulDiv(h.costExact, BigInt(q), BigInt(h.size)) : 0n;
    h.costExact -= removed;
    h.size -= q;
    return removed;
  };
  for (const ev of evs) {
    if (ev.kind === 'fill') {
      const f = acct.fills[ev.i];
      const h = get(f.tokenId, f.conditionId);
      fees += f.fee;
      if (f.side === 'BUY') {
        h.size += f.size;
        h.costExact += BigInt(f.size) * BigInt(f.price);
      } else {
        const q = Math.min(f.size, h.size);
        const removed = takeOut(h, q);
        realized += BigInt(q) * BigInt(f.price) - removed;
      }
    } else {
      const m = acct.merges[ev.i];
      const pair = [...holdings.values()].filter((h) => h.conditionId === m.conditionId);
      let costOut = 0n;
      for (const h of pair) costOut += takeOut(h, Math.min(m.size, h.size));
      realized += BigInt(m.size) * BIG_MICRO - costOut;
    }
  }
  for (const h of holdings.values()) h.cost = Number(h.costExact) / MICRO;
  return { holdings, realized: Number(mulDiv(realized, 1n, BIG_MICRO)), realizedExact: realized, fees };
}
