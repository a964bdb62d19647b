// The terms acceptance and terms language as the engine keeps them (a preference shared by
// every window), and the actions on them.
import { termsAccept, termsLangSet, useTermsTopic } from '../bridge';
import { normaliseTermsLang, type TermsLang } from './texts';

/** What the engine pushes on the `terms` topic. */
export type TermsState = { version: string; acceptedAt: number; accepted: boolean; lang: TermsLang };

const UNKNOWN: TermsState = { version: '', acceptedAt: 0, accepted: false, lang: 'pt' };

export function readTermsState(value: unknown): TermsState {
  if (!value || typeof value !== 'object') return UNKNOWN;
  const v = value as Record<string, unknown>;
  return {
    version: typeof v.version === 'string' ? v.version : '',
    acceptedAt: typeof v.acceptedAt === 'number' && v.acceptedAt > 0 ? v.acceptedAt : 0,
    accepted: v.accepted === true,
    lang: normaliseTermsLang(v.lang),
  };
}

export function useTermsState(): TermsState {
  return readTermsState(useTermsTopic());
}

function report(what: string) {
  return (e: unknown) => console.error(`terms: ${what} failed`, e);
}

export function acceptTerms(): Promise<void> {
  return termsAccept().then(() => undefined, report('accept'));
}

export function setTermsLang(lang: TermsLang): void {
  termsLangSet({ lang }).catch(report('language'));
}
