// A short list of the busiest open events: each outcome opens its ladder in a window of
// its own. The way into a ladder until the full markets list exists.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { marketsQuick, type QuickEvent, type QuickOutcome } from '../bridge';
import { useTexts } from '../i18n';
import { openLadder } from '../ladder/window_ops';
import './markets.css';

export type { QuickEvent, QuickMarket, QuickOutcome } from '../bridge';

type State = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; events: QuickEvent[] };

export function QuickList() {
  const t = useTexts();
  const [state, setState] = useState<State>({ kind: 'loading' });
  const load = useCallback(() => {
    let live = true;
    setState({ kind: 'loading' });
    marketsQuick().then(
      (events) => live && setState({ kind: 'ready', events: Array.isArray(events) ? events : [] }),
      () => live && setState({ kind: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, []);
  useEffect(load, [load]);

  const open = (o: QuickOutcome) => {
    // A refused open leaves the list as it is; the engine has logged why.
    openLadder(o).catch(() => undefined);
  };

  return (
    <section class="quick-list" aria-busy={state.kind === 'loading'}>
      <div class="quick-list-bar">
        <button type="button" class="quick-refresh" title={t('mercados.atualizarLista')} onClick={load}>
          {t('mercados.atualizar')}
        </button>
      </div>
      {state.kind === 'loading' && <p class="quick-note">{t('mercados.carregando')}</p>}
      {state.kind === 'failed' && (
        <p class="quick-note quick-error">
          {t('mercados.listaNaoCarregou')}{' '}
          <button type="button" onClick={load}>
            {t('mercados.tentarDeNovo')}
          </button>
        </p>
      )}
      {state.kind === 'ready' && state.events.length === 0 && <p class="quick-note">{t('mercados.semMercados')}</p>}
      {state.kind === 'ready' &&
        state.events.map((ev) => (
          <article class="quick-event" key={ev.eventId || ev.event}>
            <h2>{ev.event || t('mercados.mercadoSemNome')}</h2>
            {ev.markets.map((m) => (
              <div class="quick-market" key={m.cond || m.question}>
                <span class="quick-question">{m.question || t('mercados.mercadoSemNome')}</span>
                <span class="quick-outcomes">
                  {m.outcomes.map((o) => (
                    <a
                      key={o.token}
                      class="quick-outcome"
                      href={o.link}
                      data-token={o.token}
                      title={t('mercados.abrirLadderDe', o.label)}
                      onClick={(e) => {
                        // Never navigate this window away: the ladder lives in its own.
                        e.preventDefault();
                        open(o);
                      }}
                    >
                      {o.label}
                    </a>
                  ))}
                </span>
              </div>
            ))}
          </article>
        ))}
    </section>
  );
}
