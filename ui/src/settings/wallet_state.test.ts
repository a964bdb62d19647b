import { describe, expect, it } from 'vitest';
import { text } from '../i18n';
import {
  connectEnabled,
  enterEnabled,
  firstTab,
  readWalletState,
  readWalletToasts,
  showBlocked,
  toastTexts,
} from './wallet_state';
import { literal, phrase, walletToast, withDetail } from './wallet_toasts.fixture';

describe('settings rules', () => {
  it('opens on appearance only when the terms are accepted', () => {
    expect(firstTab(true)).toBe('appearance');
    expect(firstTab(false)).toBe('wallet');
  });

  it.each<[string, string, boolean, boolean, boolean, boolean]>([
    // name, key typed, terms accepted, busy → connect enabled, blocked shown
    ['nothing typed', '', true, false, false, false],
    ['only blanks typed', '   ', false, false, false, false],
    ['key typed, terms accepted', '0xabc', true, false, true, false],
    ['key typed, terms not accepted', '0xabc', false, false, false, true],
    ['key typed while connecting', '0xabc', true, true, false, false],
  ])('%s', (_name, key, accepted, busy, enabled, blocked) => {
    expect(connectEnabled(key, accepted, busy)).toBe(enabled);
    expect(showBlocked(key, accepted)).toBe(blocked);
  });

  it('enters only with the terms accepted and not while entering', () => {
    expect(enterEnabled(true, false)).toBe(true);
    expect(enterEnabled(false, false)).toBe(false);
    expect(enterEnabled(true, true)).toBe(false);
  });
});

describe('wallet state', () => {
  it('reads a pushed state and tolerates odd fields', () => {
    expect(readWalletState(null)).toBeNull();
    const s = readWalletState({ loaded: true, card: false, form: 'ready', funder: 7, lines: { chave: 'ok', acesso: 'bad' } })!;
    expect(s.form).toBe('ready');
    expect(s.card).toBe(false);
    expect(s.funder).toBe('');
    expect(s.lines).toEqual({ chave: 'ok', acesso: null, carteira: null, address: '' });
    expect(readWalletState({ form: 'other' })!.form).toBe('login');
  });
});

describe('wallet toasts', () => {
  const pt = (key: Parameters<typeof text>[1], ...args: (string | number)[]) => text('pt', key, ...args);
  const en = (key: Parameters<typeof text>[1], ...args: (string | number)[]) => text('en', key, ...args);

  it.each([
    [
      'key text with the detail after it',
      walletToast(1, true, 'config.avisos.falhaCarteira', withDetail(phrase('assinatura.semCredenciais'), '(criar: x | derivar: y)')),
      pt,
      ['Falha ao configurar a carteira', 'Derivação da L2 não retornou credenciais (criar: x | derivar: y)'],
    ],
    [
      'arguments fill the holes in order',
      walletToast(2, false, 'config.avisos.carteiraEncontrada', phrase('config.avisos.prontaParaOperar', '0x1234…abcd')),
      en,
      ['Wallet found', '0x1234…abcd ready to trade.'],
    ],
    [
      'a remote text alone',
      walletToast(3, true, 'config.avisos.semNickname', literal('nickname longo demais')),
      pt,
      ['Não deu pra salvar o nickname', 'nickname longo demais'],
    ],
  ] as const)('%s', (_name, toast, lookup, [title, description]) => {
    expect(toastTexts(toast as never, lookup)).toEqual({ title, description });
  });

  it('skips malformed entries', () => {
    const read = readWalletToasts([
      null,
      { seq: 'x', title: { key: 't' } },
      { seq: 5, title: 'config.avisos.carteiraEsquecida' },
      { seq: 4, title: { key: 'config.avisos.carteiraEsquecida' }, description: [null, 'x', { key: 'config.avisos.carteiraEsquecidaAjuda' }] },
    ]);
    expect(read).toEqual([walletToast(4, false, 'config.avisos.carteiraEsquecida', phrase('config.avisos.carteiraEsquecidaAjuda'))]);
    expect(readWalletToasts({})).toEqual([]);
  });
});
