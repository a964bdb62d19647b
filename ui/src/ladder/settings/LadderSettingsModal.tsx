// The ladder settings panel as a dialog over a ladder window. While it is open no key
// press reaches the window behind it, so its shortcuts cannot fire.
import { useEffect, useRef } from 'preact/hooks';
import { useTexts } from '../../i18n';
import { LadderSettingsPanel } from './LadderSettingsPanel';
import { settingsModalOpened } from './open_state';
import './settings.css';

export function LadderSettingsModal(props: { onClose: () => void }) {
  const t = useTexts();
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const closed = settingsModalOpened();
    // Presses outside the dialog (focus left on the page behind) stop at the window,
    // where a key capture of the panel still takes them; those inside stop at the
    // dialog's root on their way up.
    const guard = (e: KeyboardEvent) => {
      const inside = dialog.current?.contains(e.target as Node | null) === true;
      if (!inside) e.stopPropagation();
    };
    window.addEventListener('keydown', guard, true);
    dialog.current?.focus();
    return () => {
      window.removeEventListener('keydown', guard, true);
      closed();
    };
  }, []);

  const onOverlayDown = (e: MouseEvent) => {
    if (e.target === e.currentTarget) props.onClose();
  };

  return (
    <div class="lcfg-overlay" onMouseDown={onOverlayDown}>
      <div
        class="lcfg-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="lcfg-title"
        tabIndex={-1}
        ref={dialog}
        onKeyDown={(e) => e.stopPropagation()}
      >
        <header class="lcfg-dialog-head">
          <div>
            <h2 id="lcfg-title">{t('ladderConfig.titulo')}</h2>
            <p class="lcfg-muted">{t('ladderConfig.subtitulo')}</p>
          </div>
          <button type="button" class="lcfg-close" title={t('ladderConfig.fechar')} aria-label={t('ladderConfig.fechar')} onClick={props.onClose}>
            ×
          </button>
        </header>
        <LadderSettingsPanel variant="modal" />
      </div>
    </div>
  );
}
