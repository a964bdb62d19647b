// Numbers, money, dates and times written for a locale, and text sorting per locale.
// Formatters and collators are built once per locale and options, then reused: views
// format on every render.
import { localeTag, type Lang } from './text';

const numberFormats = new Map<string, Intl.NumberFormat>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const collators = new Map<string, Intl.Collator>();

function numberFormat(lang: Lang, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const key = `${localeTag(lang)}|${JSON.stringify(options)}`;
  let f = numberFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(localeTag(lang), options);
    numberFormats.set(key, f);
  }
  return f;
}

/** A number with the locale's grouping and decimal mark; `fraction` fixes the decimals,
 * `[min, max]` bounds them (default: up to 3, like the platform). */
export function formatNumber(value: number, lang: Lang, fraction?: number | [number, number]): string {
  const options: Intl.NumberFormatOptions =
    fraction === undefined
      ? {}
      : typeof fraction === 'number'
        ? { minimumFractionDigits: fraction, maximumFractionDigits: fraction }
        : { minimumFractionDigits: fraction[0], maximumFractionDigits: fraction[1] };
  return numberFormat(lang, options).format(value);
}

/** US dollars in the locale's style (the collateral is a dollar token). */
export function formatMoney(value: number, lang: Lang, fraction = 2): string {
  return numberFormat(lang, {
    style: 'currency',
    currency: 'USD',
    minimumFractionDigits: fraction,
    maximumFractionDigits: fraction,
  }).format(value);
}

function dateFormat(lang: Lang, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${localeTag(lang)}|${JSON.stringify(options)}`;
  let f = dateFormats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(localeTag(lang), options);
    dateFormats.set(key, f);
  }
  return f;
}

/** A moment (ms since the epoch or a Date) with the options the caller states. */
export function formatDateTime(
  when: number | Date,
  lang: Lang,
  options: Intl.DateTimeFormatOptions,
): string {
  return dateFormat(lang, options).format(when);
}

export function formatDate(when: number | Date, lang: Lang, options: Intl.DateTimeFormatOptions = { dateStyle: 'short' }): string {
  return formatDateTime(when, lang, options);
}

export function formatTime(
  when: number | Date,
  lang: Lang,
  options: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' },
): string {
  return formatDateTime(when, lang, options);
}

/** The collator of a locale, created once. */
export function collator(lang: Lang): Intl.Collator {
  const tag = localeTag(lang);
  let c = collators.get(tag);
  if (!c) {
    c = new Intl.Collator(tag, { sensitivity: 'base', numeric: true });
    collators.set(tag, c);
  }
  return c;
}

/** Sorts texts (or items by a text) for the locale, without changing the input. */
export function sortTexts<T>(items: readonly T[], lang: Lang, textOf: (item: T) => string): T[] {
  const c = collator(lang);
  return [...items].sort((a, b) => c.compare(textOf(a), textOf(b)));
}
