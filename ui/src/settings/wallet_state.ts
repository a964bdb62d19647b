// The wallet panel as the engine pushes it on the `carteira` topic, and the few display
// rules the settings view applies on top of it.
import type { TextKey } from '../i18n';

export type LineState = 'andando' | 'ok' | 'erro' | null;
export type WalletForm = 'login' | 'meiaPronta' | 'pronta';

export type WalletState = {
  carregado: boolean;
  /** The whole view is the connect card (the account is not ready, or a connect runs). */
  cartao: boolean;
  forma: WalletForm;
  chaveArmada: boolean;
  chaveGuardada: boolean;
  temCredenciais: boolean;
  configurada: boolean;
  funder: string;
  credencial: string;
  nickname: string;
  endereco: string;
  mostrarEndereco: boolean;
  ocupado: boolean;
  ativando: boolean;
  entrando: boolean;
  linhas: { chave: LineState; acesso: LineState; carteira: LineState; endereco: string };
};

export const WALLET_TOPIC = 'carteira';
export const WALLET_TOAST_TOPIC = 'carteira.aviso';

/** What the view assumes when the wallet state cannot be read: nothing armed. */
export const NO_WALLET: WalletState = {
  carregado: true,
  cartao: true,
  forma: 'login',
  chaveArmada: false,
  chaveGuardada: false,
  temCredenciais: false,
  configurada: false,
  funder: '',
  credencial: '',
  nickname: '',
  endereco: '',
  mostrarEndereco: false,
  ocupado: false,
  ativando: false,
  entrando: false,
  linhas: { chave: null, acesso: null, carteira: null, endereco: '' },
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
  const l = (v.linhas && typeof v.linhas === 'object' ? v.linhas : {}) as Record<string, unknown>;
  const forma = v.forma === 'meiaPronta' || v.forma === 'pronta' ? v.forma : 'login';
  return {
    carregado: bool('carregado'),
    cartao: v.cartao !== false,
    forma,
    chaveArmada: bool('chaveArmada'),
    chaveGuardada: bool('chaveGuardada'),
    temCredenciais: bool('temCredenciais'),
    configurada: bool('configurada'),
    funder: str('funder'),
    credencial: str('credencial'),
    nickname: str('nickname'),
    endereco: str('endereco'),
    mostrarEndereco: bool('mostrarEndereco'),
    ocupado: bool('ocupado'),
    ativando: bool('ativando'),
    entrando: bool('entrando'),
    linhas: {
      chave: line(l.chave),
      acesso: line(l.acesso),
      carteira: line(l.carteira),
      endereco: typeof l.endereco === 'string' ? l.endereco : '',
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
  if (current === null) return state.cartao ? 'card' : 'tabs';
  if (current === 'tabs' && !state.chaveArmada && !state.ocupado) return 'card';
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

/** One toast of the `carteira.aviso` topic: texts as dictionary keys plus raw detail. */
export type WalletToast = {
  seq: number;
  destrutivo: boolean;
  titulo: string;
  chave: string;
  args: Record<string, string | number>;
  detalhe: string;
};

export function readWalletToasts(value: unknown): WalletToast[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((t) => {
    if (!t || typeof t !== 'object') return [];
    const r = t as Record<string, unknown>;
    if (typeof r.seq !== 'number' || typeof r.titulo !== 'string') return [];
    const args = r.args && typeof r.args === 'object' && !Array.isArray(r.args) ? (r.args as Record<string, string | number>) : {};
    return [
      {
        seq: r.seq,
        destrutivo: r.destrutivo === true,
        titulo: r.titulo,
        chave: typeof r.chave === 'string' ? r.chave : '',
        args,
        detalhe: typeof r.detalhe === 'string' ? r.detalhe : '',
      },
    ];
  });
}

type Lookup = (key: TextKey, ...args: (string | number)[]) => string;

/** Title and description in the view's language; the detail follows the key's text. */
export function toastTexts(t: WalletToast, text: Lookup): { title: string; description: string } {
  const values = Object.values(t.args).map((v) => (typeof v === 'number' ? v : String(v)));
  const message = t.chave ? text(t.chave as TextKey, ...values) : '';
  const description = [message, t.detalhe].filter((s) => s !== '').join(' ');
  return { title: text(t.titulo as TextKey), description };
}

/** The transport options in display order. */
export const TRANSPORTS = ['indirect', 'auto', 'direct'] as const;
export type Transport = (typeof TRANSPORTS)[number];

export function readTransport(stored: unknown): Transport {
  return stored === 'auto' || stored === 'direct' ? stored : 'indirect';
}

/** Where Magic shows a Polymarket account its private key. */
export const KEY_REVEAL_URL = 'https://reveal.magic.link/polymarket';
