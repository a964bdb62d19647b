// The Atalhos tab: one key button per action, conflicts in red, and key capture — while a
// button waits for a combination every key press in the window is taken before anything
// else sees it.
import { useEffect, useState } from 'preact/hooks';
import { ladderShortcutsReset, ladderShortcutsUpdate, useLadderShortcutsTopic, type ShortcutsUpdateArgs } from '../../bridge';
import { useTexts, type TextKey } from '../../i18n';
import { comboOf } from '../keys';

function warn(what: string) {
  return (e: unknown) => console.warn(`ladder settings: ${what} failed`, e);
}
const update = (args: ShortcutsUpdateArgs) => void ladderShortcutsUpdate(args).catch(warn('ladder_shortcuts_update'));

/** Takes every key press until one names a combination (stored) or Escape (nothing). */
function useKeyCapture(capturing: string | null, done: () => void) {
  useEffect(() => {
    if (capturing === null) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape') return done();
      const combo = comboOf(e);
      if (combo === null) return; // a modifier alone: keep waiting
      update({ key: { id: capturing, key: combo } });
      done();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [capturing]);
}

export function KeysTab() {
  const t = useTexts();
  const shortcuts = useLadderShortcutsTopic();
  const [capturing, setCapturing] = useState<string | null>(null);
  useKeyCapture(capturing, () => setCapturing(null));
  const enabled = shortcuts?.enabled !== false;
  const space = t('ladderConfig.teclas.espaco');
  const shown = (display: string) => (display === '' ? '—' : display.replace(/\bSpace\b/g, space));
  return (
    <>
      <section class="lcfg-section">
        <div class="lcfg-heading-row">
          <div>
            <h4 class="lcfg-heading">{t('ladderConfig.atalhos.titulo')}</h4>
            <p class="lcfg-muted">{t('ladderConfig.atalhos.desc')}</p>
          </div>
          <button type="button" class="lcfg-btn" title={t('ladderConfig.atalhos.padraoDica')} onClick={() => void ladderShortcutsReset().catch(warn('ladder_shortcuts_reset'))}>
            ↺ {t('ladderConfig.padrao')}
          </button>
        </div>
        <label class="lcfg-check-row">
          <input type="checkbox" checked={enabled} disabled={!shortcuts} onChange={(e) => update({ enabled: (e.currentTarget as HTMLInputElement).checked })} />
          {t('ladderConfig.atalhos.ligados')}
        </label>
      </section>
      {shortcuts && (
        <div class={`lcfg-keys${enabled ? '' : ' lcfg-off'}`} aria-disabled={!enabled}>
          <div class="lcfg-key-rows">
            {shortcuts.actions.map((a) => {
              const waiting = capturing === a.id;
              const desc = t(`atalhos.${a.id}.desc` as TextKey);
              return (
                <div key={a.id} class="lcfg-key-row" data-action={a.id}>
                  <span class="lcfg-key-label">
                    {t(`atalhos.${a.id}.label` as TextKey)}
                    {a.id === 'closeMarket' && (
                      <span class="lcfg-warn" title={t('ladderConfig.atalhos.cuidado')}>
                        {' '}
                        ⚠
                      </span>
                    )}
                  </span>
                  <span class="lcfg-key-desc" title={desc}>
                    {desc}
                  </span>
                  <button
                    type="button"
                    class={`lcfg-key${a.conflict ? ' lcfg-key-conflict' : ''}${waiting ? ' lcfg-key-waiting' : ''}`}
                    disabled={!enabled}
                    data-key={a.key}
                    title={t(waiting ? 'ladderConfig.atalhos.aperteDica' : 'ladderConfig.atalhos.tecla')}
                    onClick={() => setCapturing(waiting ? null : a.id)}
                  >
                    {waiting ? t('ladderConfig.atalhos.aperte') : shown(a.display)}
                  </button>
                  <button
                    type="button"
                    class="lcfg-icon-btn"
                    disabled={!enabled || a.key === ''}
                    title={t('ladderConfig.atalhos.tirar')}
                    aria-label={t('ladderConfig.atalhos.tirar')}
                    onClick={() => update({ key: { id: a.id, key: '' } })}
                  >
                    ×
                  </button>
                </div>
              );
            })}
          </div>
          {shortcuts.conflicts && <p class="lcfg-conflict">{t('ladderConfig.atalhos.conflito')}</p>}
          <label class="lcfg-check-row">
            <input type="checkbox" checked={shortcuts.digitsSelectStake} disabled={!enabled} onChange={(e) => update({ digitsSelectStake: (e.currentTarget as HTMLInputElement).checked })} />
            <span>
              {t('ladderConfig.atalhos.digitosAntes')} <code>{t('ladderConfig.atalhos.digitos')}</code> {t('ladderConfig.atalhos.digitosDepois')}
              <span class="lcfg-muted lcfg-hint">{t('ladderConfig.atalhos.digitosHint')}</span>
            </span>
          </label>
        </div>
      )}
      <p class="lcfg-muted lcfg-note">{t('ladderConfig.atalhos.nota')}</p>
    </>
  );
}
