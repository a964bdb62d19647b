// The market browser window: title bar, toolbar, the account panels, the virtualised list
// over a faint logo, and the footer. The skin's variables sit on the view's root.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  bridge,
  clearSigningKey,
  marketsDark,
  marketsStart,
  subscribeMarketsToastTopic,
  subscribeMarketsTopic,
  TOPICS,
  type EngineToast,
  type MarketsAccount,
  type MarketsSkin,
  type MarketsState,
} from '../bridge';
import { LanguageSwitch, phrasesText, phraseText, useTexts } from '../i18n';
import { navigate } from '../router/router';
import { showToast } from '../toast/toast';
import { AccountPanels } from './AccountPanels';
import { ExchangeIndicator } from './ExchangeIndicator';
import { ListMessages } from './ListMessages';
import { MarketsList } from './MarketsList';
import { marketsPaintProbe } from './paint_probe';
import { ROW_H } from './rows';
import { Toolbar } from './Toolbar';
import { UpdateBadge } from '../update/UpdateBadge';
import { useTopicSlice } from './topic_slice';
import './markets.css';

/** The skin's variables as inline custom properties; names come with or without "--". */
export function skinStyle(skin: MarketsSkin | null): Record<string, string> {
  const style: Record<string, string> = { '--mk-row-h': `${ROW_H}px` };
  for (const [name, value] of Object.entries(skin?.vars ?? {})) {
    if (typeof value !== 'string' || value === '') continue;
    style[name.startsWith('--') ? name : `--${name}`] = value;
  }
  return style;
}

const accountOf = (a: MarketsAccount | null): MarketsAccount => ({
  ready: a?.ready === true,
  walletLabel: a?.walletLabel ?? '',
  balance: a?.balance ?? null,
  openOrders: a?.openOrders ?? 0,
});
const darkOf = (s: MarketsState | null) => s?.dark === true;
const gamesOf = (s: MarketsState | null) => s?.games ?? 0;

function TitleBar() {
  const t = useTexts();
  const account = useTopicSlice<MarketsAccount, MarketsAccount>('markets_account', accountOf);
  const dark = useTopicSlice<MarketsState, boolean>('markets', darkOf);
  const signOut = () => {
    clearSigningKey()
      .catch((e: unknown) => console.warn('markets: clear_signing_key failed', e))
      .finally(() => navigate('/'));
  };
  return (
    <header class="mk-titlebar">
      <span class="mk-title">
        <span aria-hidden="true">🗂️</span> {t('mercados.titulo')}
      </span>
      <ExchangeIndicator />
      <UpdateBadge />
      {account.balance !== null && (
        <span class="mk-balance" title={t('mercados.saldo')}>
          {account.balance}
        </span>
      )}
      <LanguageSwitch variant="compact" />
      <button
        type="button"
        class="qv-winbtn mk-dark"
        aria-pressed={dark}
        title={t(dark ? 'mercados.voltarAoClaro' : 'mercados.escurecer')}
        onClick={() => marketsDark({ on: !dark }).catch((e: unknown) => console.warn('markets: markets_dark failed', e))}
      >
        {dark ? '☀' : '☾'}
      </button>
      <button type="button" class="qv-winbtn mk-settings" title={t('mercados.configuracoes')} onClick={() => navigate('/settings')}>
        ⚙
      </button>
      <button type="button" class="qv-winbtn mk-signout" title={t('mercados.sair')} onClick={signOut}>
        ⏻
      </button>
    </header>
  );
}

function Footer() {
  const t = useTexts();
  const label = useTopicSlice<MarketsAccount, string>('markets_account', (a) => a?.walletLabel ?? '');
  const games = useTopicSlice<MarketsState, number>('markets', gamesOf);
  return (
    <footer class="mk-footer">
      <span class="mk-wallet">{label || t('mercados.carteiraLocal')}</span>
      <span class="mk-games">{t('mercados.jogosContagem', games)}</span>
    </footer>
  );
}

/** Shows each new notice of the panels once; one already there at opening is older. */
function useMarketsToasts(): void {
  const t = useTexts();
  const texts = useRef(t);
  texts.current = t;
  useEffect(() => {
    const first = bridge().current(TOPICS.marketsToast) as EngineToast | null | undefined;
    let last = first?.seq ?? 0;
    return subscribeMarketsToastTopic((toast) => {
      if (!toast || typeof toast.seq !== 'number' || toast.seq <= last) return;
      last = toast.seq;
      showToast({
        title: phraseText(texts.current, toast.title),
        description: phrasesText(texts.current, toast.description) || undefined,
        variant: toast.destructive ? 'destructive' : 'default',
      });
    });
  }, []);
}

export function MarketsView() {
  const skin = useTopicSlice<MarketsSkin, MarketsSkin | null>('markets_skin', (s) => s);
  const [epoch, setEpoch] = useState(0);
  useMarketsToasts();
  useEffect(() => {
    if (!marketsPaintProbe.enabled) return;
    const off = subscribeMarketsTopic((s) => marketsPaintProbe.state(s));
    return () => {
      off();
      marketsPaintProbe.flush();
    };
  }, []);
  useEffect(() => {
    let live = true;
    // The engine assigns the relay server and loads the catalogue; the viewport is told
    // again once it has started.
    marketsStart()
      .catch((e: unknown) => console.warn('markets: start failed', e))
      .finally(() => live && setEpoch((n) => n + 1));
    return () => {
      live = false;
    };
  }, []);
  return (
    <div class="mk-view" style={skinStyle(skin)}>
      <TitleBar />
      <Toolbar />
      <AccountPanels />
      <div class="mk-area">
        <img class="mk-logo" src="/favicon.svg" alt="" aria-hidden="true" />
        <ListMessages />
        <MarketsList epoch={epoch} />
      </div>
      <Footer />
    </div>
  );
}
