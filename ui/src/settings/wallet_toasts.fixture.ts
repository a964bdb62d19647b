// Wallet toasts as the engine pushes them, for the tests: a title phrase and a message that
// is the key's text with a detail after it, or a text alone.
import type { EngineToast } from '../bridge';

type Phrase = EngineToast['title'];

export const phrase = (key: string, ...args: unknown[]): Phrase => ({ key, args, text: '' });
export const literal = (text: string): Phrase => ({ key: '', args: [], text });
export const withDetail = (p: Phrase, detail: string): Phrase => phrase('config.avisos.comDetalhe', { key: p.key, args: p.args }, detail);

export function walletToast(seq: number, destructive: boolean, title: string, message?: Phrase): EngineToast {
  return { seq, destructive, title: phrase(title), description: message ? [message] : [] };
}
