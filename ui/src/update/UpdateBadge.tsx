// The update button of the markets list's title bar and its dialog, drawn from the
// engine's `update` topic: the engine checks, downloads, counts what a restart closes and
// installs; this draws the phase it is in and forwards the clicks.
import { useEffect } from 'preact/hooks';
import {
  updateClose,
  updateDownload,
  updateInstall,
  updateOpen,
  useUpdateTopic,
  type UpdateState,
} from '../bridge';
import { phrasesText, phraseText, useTexts } from '../i18n';
import './update.css';

const warn = (what: string) => (e: unknown) => console.warn(`update: ${what} failed`, e);

function UpArrowIcon() {
  return (
    <svg class="qv-update-icon" width="11" height="11" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2.6">
      <circle cx="12" cy="12" r="10" />
      <path d="M12 17V7M7.5 11.5 12 7l4.5 4.5" />
    </svg>
  );
}

function Spinner() {
  return <span class="qv-update-spinner" aria-hidden="true" />;
}

export function UpdateDialog(props: { state: UpdateState }) {
  const t = useTexts();
  const s = props.state;
  const offer = s.offer;
  const busy = s.phase === 'baixando' || s.phase === 'instalando';
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !busy) updateClose().catch(warn('update_close'));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy]);
  if (!offer) return null;
  const close = () => {
    if (!busy) updateClose().catch(warn('update_close'));
  };
  const [first, ...rest] = s.warning;
  return (
    <div class="qv-update-overlay" onClick={(e) => e.target === e.currentTarget && close()}>
      <div class="qv-update-dialog" role="dialog" aria-modal="true" data-testid="update-dialog" data-phase={s.phase}>
        <h2 class="qv-update-title">{t('atualizacao.atualizarPara', offer.version)}</h2>
        {offer.notes !== '' && <p class="qv-update-notes">{offer.notes}</p>}
        {s.packageManager && s.phase === 'disponivel' && (
          <p class="qv-update-hint" data-testid="update-package-manager">
            {t('atualizacao.viaGerenciador')}
            <code>{t('atualizacao.comandoGerenciador')}</code>
          </p>
        )}
        {s.phase === 'baixando' && (
          <div class="qv-update-progress" data-testid="update-progress">
            <div class="qv-update-bar">
              <div class="qv-update-fill" style={{ width: `${Math.round(s.fill * 1000) / 10}%` }} />
            </div>
            <span class="qv-update-progress-text">{phraseText(t, s.progress)}</span>
          </div>
        )}
        {s.phase === 'pronto' && first && (
          <div class="qv-update-warning">
            <div>{phraseText(t, first)}</div>
            <div>{phrasesText(t, rest, '')}</div>
          </div>
        )}
        {s.phase === 'erro' && s.error && (
          <div class="qv-update-error" data-testid="update-error">
            <div>{t('atualizacao.falhou')}</div>
            <div>{phraseText(t, s.error)}</div>
          </div>
        )}
        <div class="qv-update-buttons">
          {busy ? (
            <button type="button" class="qv-update-action" disabled>
              <Spinner /> {t(s.phase === 'baixando' ? 'atualizacao.baixandoAgora' : 'atualizacao.instalando')}
            </button>
          ) : s.phase === 'pronto' ? (
            <>
              <button type="button" class="qv-update-secondary" data-testid="update-later" onClick={close}>
                {t('atualizacao.depois')}
              </button>
              <button
                type="button"
                class={`qv-update-action${s.destructive ? ' qv-update-destructive' : ''}`}
                data-testid="update-restart"
                onClick={() => updateInstall().catch(warn('update_install'))}
              >
                {t('atualizacao.reiniciarAgora')}
              </button>
            </>
          ) : (
            <>
              <button type="button" class="qv-update-secondary" data-testid="update-later" onClick={close}>
                {t('atualizacao.agoraNao')}
              </button>
              {!s.packageManager && (
                <button type="button" class="qv-update-action" data-testid="update-download" onClick={() => updateDownload().catch(warn('update_download'))}>
                  {t(s.phase === 'erro' ? 'atualizacao.tentarDeNovo' : 'atualizacao.baixarAtualizacao')}
                </button>
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}

/** The title bar's button (only while a release is offered) and, when open, the dialog. */
export function UpdateBadge() {
  const t = useTexts();
  const state = useUpdateTopic();
  const offer = state?.offer;
  if (!state || !offer) return null;
  return (
    <>
      <button
        type="button"
        class="qv-winbtn qv-update-button"
        data-testid="update-button"
        title={t('atualizacao.disponivel', offer.version)}
        aria-label={t('atualizacao.disponivel', offer.version)}
        onClick={() => updateOpen().catch(warn('update_open'))}
      >
        <UpArrowIcon />
      </button>
      {state.open && <UpdateDialog state={state} />}
    </>
  );
}
