// The wallet panel as the engine pushes it on the `wallet` topic (types generated from
// the engine's declarations), and the few display rules the settings view applies on top.
import type { EngineToast, WalletState } from '../bridge';
import { phrasesText, phraseText, type Arg, type TextKey } from '../i18n';

export type { WalletState } from '../bridge';
export type WalletToast = EngineToast;
export type LineState = WalletState['lines']['chave'];
export type WalletForm = WalletState['form'];

/** What the view assumes when the wallet state cannot be read: nothing armed. */
export const NO_WALLET: WalletState = {
  loaded: true,
  card: true,
  form: 'login',
  keyArmed: false,
  keyKept: false,
  hasCredentials: false,
  configured: false,
  funder: '',
  credential: '',
  nickname: '',
  address: '',
  addressShown: false,
  busy: false,
  activating: false,
  entering: false,
  lines: { chave: null, acesso: null, carteira: null, address: '' },
};

function line(v: unknown): LineState {
  return v === 'andando' || v === 'ok' || v === 'erro' ? v : null;
}

/** Reads a pushed value field by field; anything missing or odd takes the "nothing" value. */
export function readWalletState(value: unknown): WalletState | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  const bool = (k: string) => v[k] === true;
  const str = (k: string) => (typeof v[k] === 'string' ? (v[k] as string) : '');
  const l = (v.lines && typeof v.lines === 'object' ? v.lines : {}) as Record<string, unknown>;
  const form = v.form === 'halfReady' || v.form === 'ready' ? v.form : 'login';
  return {
    loaded: bool('loaded'),
    card: v.card !== false,
    form,
    keyArmed: bool('keyArmed'),
    keyKept: bool('keyKept'),
    hasCredentials: bool('hasCredentials'),
    configured: bool('configured'),
    funder: str('funder'),
    credential: str('credential'),
    nickname: str('nickname'),
    address: str('address'),
    addressShown: bool('addressShown'),
    busy: bool('busy'),
    activating: bool('activating'),
    entering: bool('entering'),
    lines: {
      chave: line(l.chave),
      acesso: line(l.acesso),
      carteira: line(l.carteira),
      address: typeof l.address === 'string' ? l.address : '',
    },
  };
}

export type TabId = 'appearance' | 'ladder' | 'connection' | 'wallet';
export const TABS: readonly TabId[] = ['appearance', 'ladder', 'connection', 'wallet'];

/** The tab the page opens on. */
export function firstTab(termsAccepted: boolean): TabId {
  return termsAccepted ? 'appearance' : 'wallet';
}

export type Face = 'card' | 'tabs';

/**
 * The view's face: chosen from the state it opened with, then kept while the panel changes
 * inside it, except that the tabs give way to the card once no key is armed (forgotten).
 */
export function settingsFace(current: Face | null, state: WalletState): Face {
  if (current === null) return state.card ? 'card' : 'tabs';
  if (current === 'tabs' && !state.keyArmed && !state.busy) return 'card';
  return current;
}

/** The login form's main button. */
export function connectEnabled(keyText: string, termsAccepted: boolean, busy: boolean): boolean {
  return keyText.trim() !== '' && termsAccepted && !busy;
}

/** The terms' blocked notice under the connect button. */
export function showBlocked(keyText: string, termsAccepted: boolean): boolean {
  return keyText.trim() !== '' && !termsAccepted;
}

/** The ready form's enter button. */
export function enterEnabled(termsAccepted: boolean, entering: boolean): boolean {
  return termsAccepted && !entering;
}

function readPhrase(value: unknown): EngineToast['title'] | null {
  if (!value || typeof value !== 'object') return null;
  const r = value as Record<string, unknown>;
  if (typeof r.key !== 'string') return null;
  return { key: r.key, args: Array.isArray(r.args) ? r.args : [], text: typeof r.text === 'string' ? r.text : '' };
}

export function readWalletToasts(value: unknown): WalletToast[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((t) => {
    if (!t || typeof t !== 'object') return [];
    const r = t as Record<string, unknown>;
    const title = readPhrase(r.title);
    if (typeof r.seq !== 'number' || !title) return [];
    const description = Array.isArray(r.description) ? r.description.flatMap((p) => readPhrase(p) ?? []) : [];
    return [{ seq: r.seq, title, description, destructive: r.destructive === true }];
  });
}

type Lookup = (key: TextKey, ...args: Arg[]) => string;

/** Title and description in the view's language. */
export function toastTexts(t: WalletToast, text: Lookup): { title: string; description: string } {
  return { title: phraseText(text, t.title), description: phrasesText(text, t.description) };
}
