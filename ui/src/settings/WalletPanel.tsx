// The wallet panel in its three forms (login, half-ready, ready), drawn from the engine's
// `wallet` state. The typed key goes to the engine's vault once and is never kept here.
import { useEffect, useState } from 'preact/hooks';
import { accountCheck, useLinksTopic, walletActivate, walletConnect, walletEdit, walletEnter, walletForget, walletShowAddress } from '../bridge';
import { list, phraseText, useLanguage, useTexts } from '../i18n';
import { navigate } from '../router/router';
import { TermsBlocked, TermsCheckbox } from '../terms/Terms';
import { openExternal } from '../terms/open_url';
import { useTermsState } from '../terms/state';
import { connectEnabled, enterEnabled, readWalletState, showBlocked, type LineState, type WalletState } from './wallet_state';

type Apply = (value: unknown) => void;

function Spinner() {
  return <span class="qv-spinner" aria-hidden="true" />;
}

function ProgressLines(props: { state: WalletState }) {
  const t = useTexts();
  const { lines } = props.state;
  const rows: [string, LineState][] = [
    ['chave', lines.chave],
    ['acesso', lines.acesso],
    ['carteira', lines.carteira],
  ];
  if (rows.every(([, s]) => s === null)) return null;
  return (
    <ul class="qv-progress">
      {rows.map(([name, s]) => {
        if (s === null) return null;
        const label = t(`config.carteira.login.${name}.${s}` as Parameters<typeof t>[0]);
        const extra = name === 'carteira' && s === 'ok' && lines.address ? ` ${lines.address}` : '';
        return (
          <li key={name} class={`qv-progress-line qv-progress-${s}`} data-line={name} data-state={s}>
            {s === 'andando' ? <Spinner /> : <span aria-hidden="true">{s === 'ok' ? '✓' : '✕'}</span>}
            <span>{label + extra}</span>
          </li>
        );
      })}
    </ul>
  );
}

function AddressField(props: { value: string; onInput: (v: string) => void; disabled?: boolean }) {
  const t = useTexts();
  return (
    <div class="qv-field">
      <label for="qv-endereco">{t('config.carteira.enderecoPublico')}</label>
      <input
        id="qv-endereco"
        type="text"
        spellcheck={false}
        autocomplete="off"
        placeholder={t('config.carteira.enderecoPlaceholder')}
        value={props.value}
        disabled={props.disabled}
        onInput={(e) => props.onInput(e.currentTarget.value)}
      />
      <p class="qv-help">
        {t('config.carteira.enderecoAjuda1')} <strong>{t('config.carteira.nao')}</strong> {t('config.carteira.enderecoAjuda2')}
      </p>
    </div>
  );
}

function Forget(props: { apply: Apply }) {
  const t = useTexts();
  return (
    <button
      type="button"
      class="qv-btn qv-btn-outline qv-btn-small"
      onClick={() => walletForget().then(props.apply, (e) => console.error('wallet: forget failed', e))}
    >
      {t('config.carteira.esquecer')}
    </button>
  );
}

function LoginForm(props: { state: WalletState; apply: Apply }) {
  const t = useTexts();
  const [lang] = useLanguage();
  const terms = useTermsState();
  const { state } = props;
  const busy = state.busy;
  const [way, setWay] = useState<'email' | 'metamask'>('email');
  const [key, setKey] = useState('');
  const [remember, setRemember] = useState(state.keyKept);
  const [revealShown, setRevealShown] = useState(false);
  // Where the wallet provider shows the key, on an origin the host lets the views open.
  const revealUrl = useLinksTopic()?.keyReveal ?? '';
  const steps = list(lang, way === 'email' ? 'config.carteira.login.passosEmail' : 'config.carteira.login.passosMetamask');

  const connect = () => {
    if (!connectEnabled(key, terms.accepted, busy)) return;
    walletConnect({ key, remember, address: state.address }).then(
      (answer) => {
        const next = readWalletState(answer);
        if (next?.keyArmed) setKey('');
        props.apply(answer);
      },
      (e) => console.error('wallet: connect failed', e),
    );
  };

  return (
    <form
      class="qv-wallet-login"
      onSubmit={(e) => {
        e.preventDefault();
        connect();
      }}
    >
      <fieldset class="qv-way" disabled={busy}>
        <legend>{t('config.carteira.login.comoEntra')}</legend>
        {(['email', 'metamask'] as const).map((w) => (
          <label key={w} class="qv-radio">
            <input type="radio" name="qv-way" checked={way === w} onChange={() => setWay(w)} />
            {t(`config.carteira.login.${w}`)}
          </label>
        ))}
      </fieldset>
      <ol class="qv-steps">
        {steps.map((s, i) => (
          <li key={i}>
            {s}
            {way === 'email' && i === 0 && (
              <button
                type="button"
                class="qv-btn qv-btn-outline qv-btn-small"
                onClick={() => void openExternal(revealUrl).then((ok) => setRevealShown(!ok))}
              >
                {t('config.carteira.abrir')}
              </button>
            )}
          </li>
        ))}
      </ol>
      {way === 'email' && revealShown && (
        <p class="qv-help qv-reveal">
          {t('config.carteira.abrirManual')} <span class="qv-selectable">{revealUrl}</span>
        </p>
      )}
      <div class="qv-field">
        <label for="qv-chave">{t('config.carteira.chavePrivada')}</label>
        <input
          id="qv-chave"
          type="password"
          autocomplete="off"
          spellcheck={false}
          placeholder={t('config.carteira.chavePlaceholder')}
          value={key}
          disabled={busy}
          onInput={(e) => setKey(e.currentTarget.value)}
        />
        <p class="qv-help">{t('config.carteira.magicKeyAjuda')}</p>
      </div>
      <label class="qv-check-line">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.currentTarget.checked)} />
        <span>{t('config.carteira.lembrarDestePC')}</span>
      </label>
      <TermsCheckbox />
      <button type="submit" class="qv-btn qv-btn-primary qv-btn-wide" disabled={!connectEnabled(key, terms.accepted, busy)}>
        {busy ? (
          <>
            <Spinner /> {t('config.carteira.conectando')}
          </>
        ) : (
          t('config.carteira.conectar')
        )}
      </button>
      {showBlocked(key, terms.accepted) && <TermsBlocked />}
      <ProgressLines state={state} />
    </form>
  );
}

function HalfReadyForm(props: { state: WalletState; apply: Apply }) {
  const t = useTexts();
  const { state } = props;
  const [address, setAddress] = useState(state.address);
  useEffect(() => setAddress(state.address), [state.address]);
  const activate = (route: 'indirect' | 'direct') =>
    walletActivate({ route, address }).then(props.apply, (e) => console.error('wallet: activate failed', e));
  return (
    <div class="qv-wallet-half">
      <ProgressLines state={state} />
      <div class="qv-okbox">
        <span>{t(state.keyKept ? 'config.avisos.chaveSalva' : 'config.avisos.chaveNaSessao')}</span>
        <Forget apply={props.apply} />
      </div>
      {state.addressShown ? (
        <AddressField value={address} onInput={setAddress} disabled={state.activating} />
      ) : (
        <button type="button" class="qv-link" onClick={() => walletShowAddress().then(props.apply, () => undefined)}>
          {t('config.carteira.informarEndereco')}
        </button>
      )}
      <p>{t('config.carteira.ativeCredenciais')}</p>
      <div class="qv-row">
        <button type="button" class="qv-btn qv-btn-primary" disabled={state.activating} onClick={() => activate('indirect')}>
          {state.activating ? t('config.carteira.ativando') : t('config.carteira.ativar')}
        </button>
        <button type="button" class="qv-btn qv-btn-outline" disabled={state.activating} onClick={() => activate('direct')}>
          {t('config.carteira.ativarRotaDireta')}
        </button>
      </div>
    </div>
  );
}

/** Asks Polymarket what the trading account lacks (balance, approvals, account kind). */
function AccountCheck() {
  const t = useTexts();
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState('');
  const check = () => {
    setBusy(true);
    accountCheck().then(
      (p) => {
        setAnswer(phraseText(t, p));
        setBusy(false);
      },
      (e) => {
        setAnswer(String(e instanceof Error ? e.message : e));
        setBusy(false);
      },
    );
  };
  return (
    <div class="qv-row qv-account-check">
      <button type="button" class="qv-btn qv-btn-outline qv-btn-small" disabled={busy} onClick={check}>
        {busy ? <Spinner /> : null} {t('conta.checagem.checar')}
      </button>
      {answer && <span class="qv-account-check-answer qv-selectable">{answer}</span>}
    </div>
  );
}

function ReadyForm(props: { state: WalletState; apply: Apply }) {
  const t = useTexts();
  const terms = useTermsState();
  const { state } = props;
  const [nickname, setNickname] = useState(state.nickname);
  useEffect(() => setNickname(state.nickname), [state.nickname]);
  const enter = () =>
    walletEnter({ nickname }).then(
      (answer) => {
        if (answer && answer.route === '/markets') navigate('/markets');
      },
      (e) => console.error('wallet: enter failed', e),
    );
  return (
    <div class="qv-wallet-ready">
      <ProgressLines state={state} />
      <div class="qv-okbox" title={t('config.carteira.credencial', state.credential)}>
        <span>{t('config.carteira.pronta')}</span>
        <Forget apply={props.apply} />
      </div>
      <div class="qv-row">
        <span>{t('config.carteira.carteira')}</span>
        <code class="qv-selectable qv-funder">{state.funder}</code>
        <button type="button" class="qv-btn qv-btn-outline qv-btn-small" onClick={() => walletEdit().then(props.apply, () => undefined)}>
          {t('config.carteira.editar')}
        </button>
      </div>
      <AccountCheck />
      <div class="qv-field">
        <label for="qv-nickname">
          {t('config.carteira.nickname')} <span class="qv-muted">{t('config.carteira.opcional')}</span>
        </label>
        <input
          id="qv-nickname"
          type="text"
          maxLength={32}
          placeholder={t('config.carteira.nicknamePlaceholder')}
          value={nickname}
          onInput={(e) => setNickname(e.currentTarget.value)}
        />
        <p class="qv-help">{t('config.carteira.nicknameAjuda')}</p>
      </div>
      {!terms.accepted && <TermsCheckbox />}
      <button type="button" class="qv-btn qv-btn-primary qv-btn-wide" disabled={!enterEnabled(terms.accepted, state.entering)} onClick={enter}>
        {state.entering ? (
          <>
            <Spinner /> {t('config.carteira.entrando')}
          </>
        ) : (
          t('config.carteira.entrar')
        )}
      </button>
    </div>
  );
}

export function WalletPanel(props: { state: WalletState; apply: Apply }) {
  const { state } = props;
  if (state.form === 'login') return <LoginForm state={state} apply={props.apply} />;
  if (state.form === 'halfReady') return <HalfReadyForm state={state} apply={props.apply} />;
  return <ReadyForm state={state} apply={props.apply} />;
}
