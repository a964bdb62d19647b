// The language in force in this window, kept by the engine (a preference shared by every
// window): a switch in any window re-renders every view that reads it.
import { useEffect } from 'preact/hooks';
import { langSet, useLangTopic, windowFocused } from '../bridge';
import { DEFAULT_LANG, localeTag, setCurrentLang, setLocale, text, type Arg, type Lang, type LocaleTag, type TextKey } from './text';

/** What the engine pushes on the language topic. */
export type LangState = { lang: Lang; locale: LocaleTag };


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
  const state = useLangTopic();
  const lang: Lang = state === null ? DEFAULT_LANG : state.lang === 'en' ? 'en' : 'pt';
  // Before this render formats anything.
  if (state !== null) setLocale(lang, state.locale);
  useEffect(() => setCurrentLang(lang), [lang]);
  useEffect(() => watchWindowFocus(), []);
  return [
    lang,
    (next: Lang) => {
      setLanguage(next).catch((e: unknown) => console.error('i18n: language not saved', e));
    },
  ];
}

/** The locale of the language in force, as the engine chose it. */
export function useLocale(): LocaleTag {
  const [lang] = useLanguage();
  return localeTag(lang);
}

/** Reactive text access: `t(key, ...values)` in the language of the moment. */
export function useTexts(): (key: TextKey, ...args: Arg[]) => string {
  const [lang] = useLanguage();
  return (key, ...args) => text(lang, key, ...args);
}
