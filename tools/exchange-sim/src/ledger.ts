// Per-account bookkeeping read by the data API and the relay: positions with average
// cost, realised result, and the fill rows.
import type { Account } from './exchange.js';
import { MICRO } from './exchange.js';

export interface Holding {
  tokenId: string;
  conditionId: string;
  size: number;
  cost: number;
}

export interface LedgerView {
  holdings: Map<string, Holding>;
  /** Realised result in millionths of a dollar. */
  realized: number;
}

/** Walks fills and merges in time order with average-cost accounting. */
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
  let realized = 0;
  const get = (tokenId: string, cid: string) => {
    let h = holdings.get(tokenId);
    if (!h) holdings.set(tokenId, (h = { tokenId, conditionId: cid, size: 0, cost: 0 }));
    return h;
  };
  for (const ev of evs) {
    if (ev.kind === 'fill') {
      const f = acct.fills[ev.i];
      const h = get(f.tokenId, f.conditionId);
      if (f.side === 'BUY') {
        h.size += f.size;
        h.cost += (f.size * f.price) / MICRO;
      } else {
        const q = Math.min(f.size, h.size);
        const avg = h.size > 0 ? h.cost / h.size : 0;
        realized += (q * f.price) / MICRO - q * avg;
        h.cost -= q * avg;
        h.size -= q;
      }
    } else {
      const m = acct.merges[ev.i];
      const pair = [...holdings.values()].filter((h) => h.conditionId === m.conditionId);
      let costOut = 0;
      for (const h of pair) {
        const q = Math.min(m.size, h.size);
        const avg = h.size > 0 ? h.cost / h.size : 0;
        costOut += q * avg;
        h.cost -= q * avg;
        h.size -= q;
      }
      realized += m.size - costOut;
    }
  }
  return { holdings, realized };
}
