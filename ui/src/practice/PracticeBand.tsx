// The band every window shows through a practice session, so no one mistakes the simulator
// for the real exchange. Thin, and in the page's flow: it takes its height from the view
// below rather than covering the view's top rows.
import { useEffect } from 'preact/hooks';
import { usePracticeTopic } from '../bridge';
import { useTexts } from '../i18n';
import './practice.css';

export function PracticeBand() {
  const practice = usePracticeTopic();
  const t = useTexts();
  const on = practice?.on === true;
  useEffect(() => {
    document.documentElement.classList.toggle('practice', on);
  }, [on]);
  if (!on) return null;
  return (
    <div class="practice-band" data-testid="practice-band" role="note" title={t('pratica.explicacao')}>
      <span class="practice-band-word">{t('pratica.faixa')}</span>
      <span class="practice-band-note">{t('pratica.explicacao')}</span>
    </div>
  );
}
