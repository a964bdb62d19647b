// The engine's phrases: a dictionary key whose holes are filled by texts or by phrases of
// their own (words that depend on the language), or a text as it came.
import type { Arg, TextKey } from './text';

export type Phrase = { key: string; args?: readonly unknown[]; text?: string };

type Texts = (key: TextKey, ...args: Arg[]) => string;

function isPhrase(v: unknown): v is Phrase {
  return typeof v === 'object' && v !== null && typeof (v as Phrase).key === 'string';
}

export function phraseText(t: Texts, p: Phrase | null | undefined, depth = 0): string {
  if (!p) return '';
  if (!p.key) return p.text ?? '';
  const args = (p.args ?? []).map((a): Arg => {
    if (isPhrase(a)) return depth < 3 ? phraseText(t, a, depth + 1) : '';
    return typeof a === 'number' ? a : String(a ?? '');
  });
  return t(p.key as TextKey, ...args);
}

/** Several phrases on one line, or one a line with `separator` '\n'. */
export function phrasesText(t: Texts, ps: readonly Phrase[] | null | undefined, separator = ' · '): string {
  return (ps ?? []).map((p) => phraseText(t, p)).filter((s) => s !== '').join(separator);
}
