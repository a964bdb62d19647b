// The terms of use as data: one text set per terms language, the version they belong to,
// and the three official links. The terms language is separate from the app language.
import en from './en.json';
import es from './es.json';
import pt from './pt.json';

export const TERMS_VERSION = '2026-07-29';

export type TermsLang = 'pt' | 'en' | 'es';

/** In display order. */
export const TERMS_LANGUAGES = [
  { id: 'pt', label: 'PT', title: 'Português (Brasil)' },
  { id: 'en', label: 'EN', title: 'English' },
  { id: 'es', label: 'ES', title: 'Español' },
] as const satisfies readonly { id: TermsLang; label: string; title: string }[];

export type TermsSection = { title: string; paragraphs: string[] };

export type TermsTexts = {
  heading: string;
  lead: string;
  sections: TermsSection[];
  linkLabels: [string, string, string];
  versionLabel: string;
  close: string;
  accept: string;
  checkbox: string;
  checkboxLink: string;
  acceptedAt: string;
  blocked: string;
};

const SETS: Record<TermsLang, TermsTexts> = {
  pt: pt as TermsTexts,
  en: en as TermsTexts,
  es: es as TermsTexts,
};

/** "pt" unless exactly "en" or "es". */
export function normaliseTermsLang(value: unknown): TermsLang {
  return value === 'en' || value === 'es' ? value : 'pt';
}

export function termsTexts(lang: TermsLang): TermsTexts {
  return SETS[lang];
}

export type Span = { text: string; bold: boolean };

/** Splits a paragraph at its double-asterisk pairs: the odd pieces are bold. */
export function boldSpans(paragraph: string): Span[] {
  return paragraph
    .split('**')
    .map((text, i) => ({ text, bold: i % 2 === 1 }))
    .filter((s) => s.text !== '');
}
