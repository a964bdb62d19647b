// The language switch in its three presentations: compact buttons in the markets title
// bar, a segmented pair on the wallet card, and a section of the appearance tab. All of
// them save the shared language preference, so every open window follows.
import { useLanguage, useTexts } from './lang';
import { LANGUAGES, type Lang } from './text';

export type LanguageSwitchVariant = 'compact' | 'segmented' | 'section';

function LanguageButtons(props: { current: Lang; onPick: (lang: Lang) => void; variant: LanguageSwitchVariant }) {
  return (
    <>
      {LANGUAGES.map((l) => {
        const pressed = l.id === props.current;
        return (
          <button
            key={l.id}
            type="button"
            class={props.variant === 'compact' ? 'qv-winbtn' : pressed ? 'qv-lang-on' : 'qv-lang-off'}
            style={props.variant === 'compact' ? { opacity: pressed ? 1 : 0.45 } : undefined}
            title={l.title}
            aria-pressed={pressed}
            onClick={() => props.onPick(l.id)}
          >
            {l.label}
          </button>
        );
      })}
    </>
  );
}

function LanguagesIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2">
      <path d="M5 8l6 6M4 14l6-6 2-3M2 5h12M7 2h1M22 22l-5-10-5 10M14 18h6" />
    </svg>
  );
}

export function LanguageSwitch(props: { variant: LanguageSwitchVariant }) {
  const [lang, setLang] = useLanguage();
  const t = useTexts();
  const buttons = <LanguageButtons current={lang} onPick={setLang} variant={props.variant} />;
  if (props.variant === 'compact') {
    return (
      <span class="qv-lang-compact" role="group" title={t('idioma.trocar')}>
        {buttons}
      </span>
    );
  }
  if (props.variant === 'segmented') {
    return (
      <span class="qv-lang-segmented" title={t('idioma.trocar')}>
        <LanguagesIcon />
        <span role="group" aria-label={t('idioma.titulo')}>
          {buttons}
        </span>
      </span>
    );
  }
  return (
    <section class="qv-lang-section">
      <h3>
        <LanguagesIcon /> {t('idioma.titulo')}
      </h3>
      <p>{t('idioma.desc')}</p>
      <span role="group" aria-label={t('idioma.titulo')}>
        {buttons}
      </span>
    </section>
  );
}
