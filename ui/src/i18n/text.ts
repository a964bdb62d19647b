// Texts of the views in the two languages. Both dictionaries share one key tree; a leaf
// is a plain text, a text function (a template with positional holes "{0}", and plural
// choices "{0|one|other}" picked by whether the value is exactly 1) or a list of texts.
import en from './en.json';
import pt from './pt.json';

export type Lang = 'pt' | 'en';
/** A BCP 47 tag such as "pt-BR". */
export type LocaleTag = string;

/** In display order. */
export const LANGUAGES = [
  { id: 'pt', label: 'PT', title: 'Português (Brasil)' },
  { id: 'en', label: 'EN', title: 'English' },
] as const satisfies readonly { id: Lang; label: string; title: string }[];

export const DEFAULT_LANG: Lang = 'pt';

type Tree = { readonly [key: string]: string | readonly string[] | Tree };

const DICTIONARIES: Record<Lang, Tree> = { pt, en };

/** Dotted paths of every text leaf of a tree (lists excluded). */
type TextPaths<T, P extends string = ''> = {
  [K in keyof T & string]: T[K] extends string
    ? `${P}${K}`
    : T[K] extends readonly string[]
      ? never
      : TextPaths<T[K], `${P}${K}.`>;
}[keyof T & string];

/** Dotted paths of every list leaf. */
type ListPaths<T, P extends string = ''> = {
  [K in keyof T & string]: T[K] extends string
    ? never
    : T[K] extends readonly string[]
      ? `${P}${K}`
      : ListPaths<T[K], `${P}${K}.`>;
}[keyof T & string];

export type TextKey = TextPaths<typeof pt>;
export type ListKey = ListPaths<typeof pt>;
export type Arg = string | number;

// The engine decides each language's locale and publishes it with the language; until it
// has, the language's own tag stands in (Intl reads "pt" and "en" as Brazil and the US).
const locales = new Map<Lang, LocaleTag>();

/** Records the locale the engine published for a language. */
export function setLocale(lang: Lang, locale: LocaleTag): void {
  if (locale !== '') locales.set(lang, locale);
}

/** The locale formatting and sorting follow for a language. */
export function localeTag(lang: Lang): LocaleTag {
  return locales.get(lang) ?? lang;
}

/** The raw dictionary of a language. */
export function dictionary(lang: Lang): Tree {
  return DICTIONARIES[lang];
}

function lookup(lang: Lang, key: string): string | readonly string[] | Tree | undefined {
  let node: string | readonly string[] | Tree | undefined = DICTIONARIES[lang];
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string' || Array.isArray(node)) return undefined;
    node = (node as Tree)[part];
  }
  return node;
}

const HOLE = /\{(\d+)(?:\|([^|{}]*)\|([^|{}]*))?\}/g;

/** Fills a template: "{i}" is argument i, "{i|one|other}" picks by argument i being 1. */
export function fill(template: string, args: readonly Arg[]): string {
  return template.replace(HOLE, (whole, index: string, one?: string, other?: string) => {
    const i = Number(index);
    if (i >= args.length) return whole;
    const v = args[i];
    if (one !== undefined) return Number(v) === 1 ? one : (other ?? '');
    return String(v);
  });
}

/** Whether a leaf is a text function, and how many values it takes. */
export function arity(template: string): number {
  let n = 0;
  for (const m of template.matchAll(HOLE)) n = Math.max(n, Number(m[1]) + 1);
  return n;
}

/** The text under `key` in `lang`, with the values filled in. A missing key gives the key. */
export function text(lang: Lang, key: TextKey, ...args: Arg[]): string {
  const leaf = lookup(lang, key);
  return typeof leaf === 'string' ? fill(leaf, args) : key;
}

export function list(lang: Lang, key: ListKey): readonly string[] {
  const leaf = lookup(lang, key);
  return Array.isArray(leaf) ? (leaf as readonly string[]) : [];
}

// The language of the moment, for texts built outside a view (error messages, notices).
// The views keep it current from the engine's language topic.
let current: Lang = DEFAULT_LANG;

export function setCurrentLang(lang: Lang): void {
  current = lang;
}

export function currentLang(): Lang {
  return current;
}

/** One-shot access: the text in the language in force right now. */
export function textNow(key: TextKey, ...args: Arg[]): string {
  return text(current, key, ...args);
}
