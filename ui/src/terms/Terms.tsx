// The terms of use on screen: the rendered text, the dialog around it and the checkbox line
// that gates connecting a wallet.
import { useEffect, useState } from 'preact/hooks';
import { useLinksTopic } from '../bridge';
import { useLocale } from '../i18n';
import { openExternal } from './open_url';
import { acceptTerms, setTermsLang, useTermsState } from './state';
import './terms.css';
import { boldSpans, TERMS_LANGUAGES, TERMS_VERSION, termsTexts, type TermsTexts } from './texts';

export function Paragraph(props: { text: string }) {
  return (
    <p class="qv-terms-p">
      {boldSpans(props.text).map((s, i) => (s.bold ? <strong key={i}>{s.text}</strong> : s.text))}
    </p>
  );
}

function ExternalLinkIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2">
      <path d="M15 3h6v6M10 14 21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6" />
    </svg>
  );
}

function DocumentIcon() {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2">
      <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
      <path d="M14 2v6h6M16 13H8M16 17H8M10 9H8" />
    </svg>
  );
}

export function TermsBody(props: { texts: TermsTexts }) {
  const { texts } = props;
  const last = texts.sections.length - 1;
  // The engine's addresses, in the order of `linkLabels`, on the origins the host opens.
  const links = useLinksTopic()?.terms ?? [];
  return (
    <div class="qv-terms-body">
      {texts.sections.map((section, n) => (
        <section key={n} class="qv-terms-section">
          <h3>{`${n + 1}. ${section.title}`}</h3>
          {section.paragraphs.map((p, i) => (
            <Paragraph key={i} text={p} />
          ))}
          {n === last && (
            <ul class="qv-terms-links">
              {links.map((url, i) => (
                <li key={url}>
                  <a
                    href={url}
                    onClick={(e) => {
                      // The view never navigates away; the browser opens it instead.
                      e.preventDefault();
                      void openExternal(url);
                    }}
                  >
                    {texts.linkLabels[i]} <ExternalLinkIcon />
                  </a>
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
      <p class="qv-terms-version">{`${texts.versionLabel}: ${TERMS_VERSION}`}</p>
    </div>
  );
}

export function TermsDialog(props: { open: boolean; onOpenChange: (open: boolean) => void; onAccept?: () => void }) {
  const { lang } = useTermsState();
  const texts = termsTexts(lang);
  const { open, onOpenChange } = props;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onOpenChange(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onOpenChange]);
  if (!open) return null;
  return (
    <div class="qv-dialog-overlay" onClick={(e) => e.target === e.currentTarget && onOpenChange(false)}>
      <div class="qv-dialog qv-terms-dialog" role="dialog" aria-modal="true" aria-labelledby="qv-terms-heading">
        <header class="qv-terms-header">
          <DocumentIcon />
          <h2 id="qv-terms-heading">{texts.heading}</h2>
          <span class="qv-terms-langs" role="group">
            {TERMS_LANGUAGES.map((l) => (
              <button
                key={l.id}
                type="button"
                class={l.id === lang ? 'qv-lang-on' : 'qv-lang-off'}
                title={l.title}
                aria-pressed={l.id === lang}
                onClick={() => setTermsLang(l.id)}
              >
                {l.label}
              </button>
            ))}
          </span>
        </header>
        <p class="qv-terms-lead">{texts.lead}</p>
        <TermsBody texts={texts} />
        <footer class="qv-dialog-footer">
          <button type="button" class="qv-btn qv-btn-outline" onClick={() => onOpenChange(false)}>
            {texts.close}
          </button>
          {props.onAccept && (
            <button
              type="button"
              class="qv-btn qv-btn-primary"
              onClick={() => {
                props.onAccept!();
                onOpenChange(false);
              }}
            >
              {texts.accept}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}

/** "{acceptedAt} {local date and time}." */
export function acceptedLine(label: string, acceptedAt: number, locale: string): string {
  const when = new Date(acceptedAt).toLocaleString(locale, { dateStyle: 'short', timeStyle: 'short' });
  return `${label} ${when}.`;
}

/** Ticking accepts; unticking leaves the acceptance as it is. */
export function TermsCheckbox() {
  const terms = useTermsState();
  const texts = termsTexts(terms.lang);
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  return (
    <div class="qv-terms-check">
      <div class="qv-check-line">
        <input
          id="qv-terms-check"
          type="checkbox"
          checked={terms.accepted}
          onChange={(e) => {
            const box = e.currentTarget;
            if (box.checked) void acceptTerms();
            // The box shows the stored acceptance, never a local guess.
            box.checked = terms.accepted || box.checked;
          }}
        />
        {/* The link is outside the label: opening the text must not tick the box. */}
        <span>
          <label for="qv-terms-check">{texts.checkbox}</label>{' '}
          <button type="button" class="qv-link" onClick={() => setOpen(true)}>
            {texts.checkboxLink}
          </button>
          .
        </span>
      </div>
      {terms.accepted && (
        <div class="qv-terms-accepted">{acceptedLine(texts.acceptedAt, terms.acceptedAt, locale)}</div>
      )}
      <TermsDialog open={open} onOpenChange={setOpen} onAccept={() => void acceptTerms()} />
    </div>
  );
}

/** The notice under a gated button while a key is typed and the terms are not accepted. */
export function TermsBlocked() {
  const terms = useTermsState();
  return <p class="qv-terms-blocked">{termsTexts(terms.lang).blocked}</p>;
}
