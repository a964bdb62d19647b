// The settings view: the connect card while the wallet is not ready, else the tabbed page
// (appearance, ladder, connection, wallet).
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { appVersion, favoritesScopeSet, transportModeSet, useFavoritesScopeTopic, useTermsTopic, useTransportTopic, type TransportState } from '../bridge';
import { LadderSettingsPanel } from '../ladder/settings/LadderSettingsPanel';
import { LanguageSwitch, useTexts, type TextKey } from '../i18n';
import { navigate } from '../router/router';
import { useTermsState } from '../terms/state';
import { showToast } from '../toast/toast';
import { useWalletState, useWalletToasts } from './wallet_hooks';
import { DeadManSwitch } from './DeadManSwitch';
import { MarketsColours } from './MarketsColours';
import { firstTab, settingsFace, TABS, type Face, type TabId, type WalletState } from './wallet_state';
import { WalletPanel } from './WalletPanel';
import './settings.css';

const ICONS: Record<TabId | 'wallet-card' | 'back' | 'star', string> = {
  appearance: 'M12 2a10 10 0 1 0 0 20c1 0 2-1 2-2 0-.5-.2-1-.5-1.3-.3-.4-.5-.8-.5-1.2 0-1 .9-1.5 2-1.5h2a5 5 0 0 0 5-5C22 6 17.5 2 12 2zM7 12a1 1 0 1 1 0-2 1 1 0 0 1 0 2zm3-4a1 1 0 1 1 0-2 1 1 0 0 1 0 2zm4 0a1 1 0 1 1 0-2 1 1 0 0 1 0 2zm3 4a1 1 0 1 1 0-2 1 1 0 0 1 0 2z',
  ladder: 'M4 4h16v4H4zM4 10h16v4H4zM4 16h16v4H4z',
  connection: 'M5 12.5a10 10 0 0 1 14 0M8.5 16a5 5 0 0 1 7 0M2 9a15 15 0 0 1 20 0M12 20h.01',
  wallet: 'M19 7V5a2 2 0 0 0-2-2H5a2 2 0 0 0 0 4h15a1 1 0 0 1 1 1v4h-3a2 2 0 0 0 0 4h3v4a1 1 0 0 1-1 1H5a2 2 0 0 1-2-2V5',
  'wallet-card': 'M19 7V5a2 2 0 0 0-2-2H5a2 2 0 0 0 0 4h15a1 1 0 0 1 1 1v4h-3a2 2 0 0 0 0 4h3v4a1 1 0 0 1-1 1H5a2 2 0 0 1-2-2V5',
  back: 'M19 12H5M12 19l-7-7 7-7',
  star: 'M12 2l3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 5.8 21l1.2-6.8-5-4.9 6.9-1z',
};

function Icon(props: { name: keyof typeof ICONS; size?: number }) {
  const size = props.size ?? 16;
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
      <path d={ICONS[props.name]} />
    </svg>
  );
}

function VersionLine() {
  const t = useTexts();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && typeof v === 'string' && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  if (version === null) return null;
  // The number alone in its own element, so tools can read it.
  const [before, after] = t('config.versao', '\u0000').split('\u0000');
  return (
    <p class="qv-version">
      {before}
      <span class="app-version">{version}</span>
      {after}
    </p>
  );
}

function ConnectCard(props: { state: WalletState; apply: (v: unknown) => void }) {
  const t = useTexts();
  return (
    <div class="qv-settings-backdrop qv-connect-backdrop">
      <div class="qv-card qv-connect-card">
        <div class="qv-connect-lang">
          <LanguageSwitch variant="segmented" />
        </div>
        <div class="qv-connect-icon">
          <Icon name="wallet-card" size={28} />
        </div>
        <h1>{t('config.carteira.conecte')}</h1>
        <p class="qv-muted">{t('config.carteira.conecteAjuda')}</p>
        <WalletPanel state={props.state} apply={props.apply} />
      </div>
      <VersionLine />
    </div>
  );
}

type Transport = TransportState['mode'];

function ConnectionTab() {
  const t = useTexts();
  const state = useTransportTopic();
  const [current, setCurrent] = useState<Transport | null>(state?.mode ?? null);
  useEffect(() => setCurrent(state?.mode ?? null), [state?.mode]);
  const choose = (mode: Transport, title: string) => {
    setCurrent(mode);
    transportModeSet({ mode }).catch((e) => console.error('settings: transport not saved', e));
    showToast({ title: t('config.conexao.titulo'), description: t('config.conexao.modo', t(title as TextKey)) });
  };
  return (
    <div class="qv-tab-connection">
      <div class="qv-options qv-options-3">
        {(state?.options ?? []).map((option) => (
          <button
            key={option.mode}
            type="button"
            class={`qv-option${option.mode === current ? ' qv-option-on' : ''}`}
            aria-pressed={option.mode === current}
            onClick={() => choose(option.mode, option.title)}
          >
            <span class="qv-option-title">
              {t(option.title as TextKey)}
              {option.mode === current && <span aria-hidden="true"> ✓</span>}
            </span>
            <span class="qv-option-desc">{t(option.desc as TextKey)}</span>
          </button>
        ))}
      </div>
      <p class="qv-muted">{t('config.conexao.assinadaAqui')}</p>
    </div>
  );
}

const SCOPES = ['jogo', 'tipo'] as const;

function StarScopeSection() {
  const t = useTexts();
  const current = useFavoritesScopeTopic()?.scope ?? 'jogo';
  const choose = (scope: (typeof SCOPES)[number]) => {
    favoritesScopeSet({ scope }).catch((e) => console.error('settings: star scope not saved', e));
  };
  return (
    <section class="qv-star-scope">
      <h3>
        <Icon name="star" /> {t('config.estrela.titulo')}
      </h3>
      <p class="qv-muted">{t('config.estrela.desc')}</p>
      <div class="qv-options qv-options-2">
        {SCOPES.map((scope) => (
          <button key={scope} type="button" class={`qv-option${scope === current ? ' qv-option-on' : ''}`} aria-pressed={scope === current} onClick={() => choose(scope)}>
            <span class="qv-option-title">
              {t(`mercados.escopo.${scope}.label`)}
              {scope === current && <span aria-hidden="true"> ✓</span>}
            </span>
            <span class="qv-option-desc">{t(`mercados.escopo.${scope}.desc`)}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

function TabContent(props: { tab: TabId; state: WalletState; apply: (v: unknown) => void }) {
  switch (props.tab) {
    case 'appearance':
      return (
        <>
          <LanguageSwitch variant="section" />
          <StarScopeSection />
          <MarketsColours />
        </>
      );
    case 'ladder':
      return <LadderSettingsPanel variant="embedded" />;
    case 'connection':
      return (
        <>
          <ConnectionTab />
          <DeadManSwitch />
        </>
      );
    case 'wallet':
      return <WalletPanel state={props.state} apply={props.apply} />;
  }
}

function TabbedPage(props: { state: WalletState; apply: (v: unknown) => void; initialTab: TabId }) {
  const t = useTexts();
  const [tab, setTab] = useState<TabId>(props.initialTab);
  const card = (children: ComponentChildren) => (
    <div class="qv-card qv-tab-card">
      <header class="qv-tab-card-header">
        <span class="qv-badge">
          <Icon name={tab} />
        </span>
        <div>
          <h2>{t(`config.abas.${tab}.label`)}</h2>
          <p class="qv-muted">{t(`config.abas.${tab}.sub`)}</p>
        </div>
      </header>
      <div class="qv-tab-card-body">{children}</div>
    </div>
  );
  return (
    <div class="qv-settings-backdrop">
      <div class="qv-settings-page">
        <header class="qv-settings-header">
          <button type="button" class="qv-btn qv-btn-ghost" title={t('config.voltar')} aria-label={t('config.voltar')} onClick={() => navigate('/markets')}>
            <Icon name="back" />
          </button>
          <h1>{t('config.titulo')}</h1>
        </header>
        <nav class="qv-tabs" role="tablist">
          {TABS.map((id) => (
            <button key={id} type="button" role="tab" aria-selected={id === tab} class={`qv-tab${id === tab ? ' qv-tab-on' : ''}`} data-tab={id} onClick={() => setTab(id)}>
              <Icon name={id} /> {t(`config.abas.${id}.label`)}
            </button>
          ))}
        </nav>
        {card(<TabContent tab={tab} state={props.state} apply={props.apply} />)}
        <VersionLine />
      </div>
    </div>
  );
}

export function SettingsView() {
  const [state, apply] = useWalletState();
  const terms = useTermsState();
  const termsKnown = useTermsTopic() !== null;
  useWalletToasts(state !== null);
  // The face follows the wallet as the view found it on opening; what the trader then does
  // (connect, edit the address) changes the panel inside it, so the back button stays
  // where it was. Forgetting the wallet is the exception: it starts over on the card.
  const face = useRef<Face | null>(null);
  // Until the wallet state and the terms are known the view shows nothing.
  if (state === null || !termsKnown) return <div class="view view-settings-loading" aria-busy="true" />;
  face.current = settingsFace(face.current, state);
  return (
    <main class="view view-settings" data-route="/settings" data-face={face.current}>
      {face.current === 'card' ? (
        <ConnectCard state={state} apply={apply} />
      ) : (
        <TabbedPage state={state} apply={apply} initialTab={firstTab(terms.accepted)} />
      )}
    </main>
  );
}
