// The positions and orders panels above the list, each shown while its toolbar toggle is
// on. Sums, formats and order texts come from the engine.
import { useState } from 'preact/hooks';
import {
  ordersCancelRow,
  ordersRefresh,
  positionLadder,
  positionsRefresh,
  useMarketsPanelsTopic,
  useOrdersPanelTopic,
  usePositionsPanelTopic,
  type PositionRow,
} from '../bridge';
import { useTexts } from '../i18n';
import { openLadder } from '../ladder/window_ops';

function warn(what: string) {
  return (e: unknown) => console.warn(`markets: ${what} failed`, e);
}

function RefreshButton(props: { busy: boolean; onClick: () => void; title: string }) {
  return (
    <button type="button" class="mk-refresh" title={props.title} aria-busy={props.busy} disabled={props.busy} onClick={props.onClick}>
      <span class={`mk-spin${props.busy ? ' mk-spinning' : ''}`} aria-hidden="true">
        ⟳
      </span>
    </button>
  );
}

function openPosition(tokenId: string) {
  positionLadder({ tokenId })
    .then((target) => (target && target.token ? openLadder(target) : undefined))
    .catch(warn('position_ladder'));
}

function Position(props: { p: PositionRow }) {
  const t = useTexts();
  const { p } = props;
  return (
    <button type="button" class="mk-pos" title={t('mercados.abrirLadder')} onClick={() => openPosition(p.tokenId)}>
      <span class="mk-pos-title">{p.title || t('mercados.mercadoSemNome')}</span>
      <span class="mk-tag">{p.outcome || '?'}</span>
      <span class="mk-pos-prices">{p.prices}</span>
      <span class="mk-pos-value">{p.value}</span>
      <span class={p.up ? 'mk-profit' : 'mk-loss'}>
        {p.pnl} ({p.pct})
      </span>
    </button>
  );
}

export function PositionsPanel() {
  const t = useTexts();
  const panel = usePositionsPanelTopic();
  const [settledOpen, setSettledOpen] = useState(false);
  const active = panel?.active ?? [];
  const settled = panel?.settled ?? [];
  const loading = panel?.loading === true;
  return (
    <section class="mk-panel mk-positions">
      <header class="mk-panel-head">
        <span>{t('mercados.emJogoTotal', panel?.count ?? 0, panel?.total ?? '$0.00')}</span>
        {panel && panel.pnl !== '' && (
          <span class={panel.up ? 'mk-profit' : 'mk-loss'}>
            {panel.pnl} ({panel.pct})
          </span>
        )}
        <RefreshButton busy={loading} title={t('mercados.atualizar')} onClick={() => positionsRefresh().catch(warn('positions_refresh'))} />
      </header>
      {active.length === 0 ? (
        <p class="mk-panel-empty">{t('mercados.semPosicoes')}</p>
      ) : (
        active.map((p) => <Position key={p.tokenId} p={p} />)
      )}
      {settled.length > 0 && (
        <>
          <button type="button" class="mk-settled-toggle" aria-expanded={settledOpen} onClick={() => setSettledOpen(!settledOpen)}>
            {settledOpen ? '▾' : '▸'} {t('mercados.encerradas', settled.length)}
            {(panel?.toRedeem ?? 0) > 0 && ` ${t('mercados.aResgatar', panel!.toRedeem)}`}
          </button>
          {settledOpen && (
            <div class="mk-settled">
              {settled.map((p) => (
                <Position key={p.tokenId} p={p} />
              ))}
            </div>
          )}
        </>
      )}
    </section>
  );
}

export function OrdersPanel() {
  const t = useTexts();
  const panel = useOrdersPanelTopic();
  const orders = panel?.orders ?? [];
  return (
    <section class="mk-panel mk-orders">
      <header class="mk-panel-head">
        <span>{t('mercados.ordensAbertasContagem', orders.length)}</span>
        <RefreshButton
          busy={panel?.loading === true}
          title={t('mercados.atualizar')}
          onClick={() => ordersRefresh().catch(warn('orders_refresh'))}
        />
      </header>
      {orders.length === 0 ? (
        <p class="mk-panel-empty">{t('mercados.semOrdens')}</p>
      ) : (
        orders.map((o) => (
          <div key={o.id} class="mk-order">
            <span class={`mk-tag mk-side-${o.side}`}>{o.sideText}</span>
            <span class="mk-order-odd">{o.odd}</span>
            <span class="mk-order-filled">{o.filled}</span>
            <button type="button" class="mk-cancel" onClick={() => ordersCancelRow({ key: o.id }).catch(warn('orders_cancel_row'))}>
              {t('mercados.cancelar')}
            </button>
          </div>
        ))
      )}
    </section>
  );
}

export function AccountPanels() {
  const shown = useMarketsPanelsTopic();
  if (!shown?.positions && !shown?.orders) return null;
  return (
    <div class="mk-panels">
      {shown.positions && <PositionsPanel />}
      {shown.orders && <OrdersPanel />}
    </div>
  );
}
