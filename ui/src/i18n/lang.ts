// The language in force in this window, kept by the engine (a preference shared by every
// window): a switch in any window re-renders every view that reads it.
import { useEffect } from 'preact/hooks';
import { langSet, useLangTopic, windowFocused } from '../bridge';
import { DEFAULT_LANG, localeTag, setCurrentLang, text, type Arg, type Lang, type LocaleTag, type TextKey } from './text';

/** What the engine pushes on the language topic. */
export type LangState = { lang: Lang; locale: LocaleTag };

const INITIAL: LangState = { lang: DEFAULT_LANG, locale: localeTag(DEFAULT_LANG) };

/** Saves the language preference; every window follows. */
export function setLanguage(lang: Lang): Promise<unknown> {
  return langSet({ lang });
}

let focusWatched = false;

/** When the window gains focus the engine reads every preference again (another window
 * may have written meanwhile); the changed ones come back as pushes. Installed once. */
export function watchWindowFocus(w: Window = window): void {
  if (focusWatched) return;
  focusWatched = true;
  w.addEventListener('focus', () => {
    windowFocused().catch(() => {});
  });
}

/** The current language and its setter; the view re-renders when it changes. */
export function useLanguage(): [Lang, (lang: Lang) => void] {
  const state = useLangTopic() ?? INITIAL;
  const lang: Lang = state.lang === 'en' ? 'en' : 'pt';
  useEffect(() => setCurrentLang(lang), [lang]);
  useEffect(() => watchWindowFocus(), []);
  return [
    lang,
    (next: Lang) => {
      setLanguage(next).catch((e: unknown) => console.error('i18n: language not saved', e));
    },
  ];
}

/** Reactive text access: `t(key, ...values)` in the language of the moment. */
export function useTexts(): (key: TextKey, ...args: Arg[]) => string {
  const [lang] = useLanguage();
  return (key, ...args) => text(lang, key, ...args);
}
