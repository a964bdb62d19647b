import { useEffect } from 'preact/hooks';
import { call } from '../bridge';
import { LanguageSwitch, useTexts } from '../i18n';
import { ExchangeIndicator } from '../markets/ExchangeIndicator';
import { QuickList } from '../markets/QuickList';
import { navigate } from '../router/router';
import { useLaterWalletToasts } from '../settings/wallet_hooks';

/** The markets list; its catalogue, favourites and panels plug in here. */
export function MarketsRoute() {
  const t = useTexts();
  useLaterWalletToasts();
  // The engine assigns the relay server for the wallet it holds, once per new address.
  useEffect(() => {
    call('markets_start').catch((e: unknown) => console.warn('markets: start failed', e));
  }, []);
  return (
    <main class="view view-markets" data-route="/markets">
      <header class="view-header markets-header">
        <h1>{t('mercados.titulo')}</h1>
        <ExchangeIndicator />
        <LanguageSwitch variant="compact" />
        <button type="button" class="markets-settings" onClick={() => navigate('/settings')}>
          {t('mercados.configuracoes')}
        </button>
      </header>
      <QuickList />
    </main>
  );
}
