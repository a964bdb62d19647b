import { describe, expect, it } from 'vitest';
import { text } from '../i18n';
import {
  connectEnabled,
  enterEnabled,
  firstTab,
  readTransport,
  readWalletState,
  readWalletToasts,
  showBlocked,
  toastTexts,
} from './wallet_state';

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

  it('reads the transport, compatible unless auto or direct', () => {
    expect([null, 'indirect', 'auto', 'direct', 'DIRECT', 42].map(readTransport)).toEqual([
      'indirect',
      'indirect',
      'auto',
      'direct',
      'indirect',
      'indirect',
    ]);
  });
});

describe('wallet state', () => {
  it('reads a pushed state and tolerates odd fields', () => {
    expect(readWalletState(null)).toBeNull();
    const s = readWalletState({ carregado: true, cartao: false, forma: 'pronta', funder: 7, linhas: { chave: 'ok', acesso: 'bad' } })!;
    expect(s.forma).toBe('pronta');
    expect(s.cartao).toBe(false);
    expect(s.funder).toBe('');
    expect(s.linhas).toEqual({ chave: 'ok', acesso: null, carteira: null, endereco: '' });
    expect(readWalletState({ forma: 'other' })!.forma).toBe('login');
  });
});

describe('wallet toasts', () => {
  const pt = (key: Parameters<typeof text>[1], ...args: (string | number)[]) => text('pt', key, ...args);
  const en = (key: Parameters<typeof text>[1], ...args: (string | number)[]) => text('en', key, ...args);

  it.each([
    [
      'key text with the detail after it',
      { seq: 1, destrutivo: true, titulo: 'config.avisos.falhaCarteira', chave: 'assinatura.semCredenciais', args: {}, detalhe: '(criar: x | derivar: y)' },
      pt,
      ['Falha ao configurar a carteira', 'Derivação da L2 não retornou credenciais (criar: x | derivar: y)'],
    ],
    [
      'arguments fill the holes in order',
      { seq: 2, destrutivo: false, titulo: 'config.avisos.carteiraEncontrada', chave: 'config.avisos.prontaParaOperar', args: { endereco: '0x1234…abcd' }, detalhe: '' },
      en,
      ['Wallet found', '0x1234…abcd ready to trade.'],
    ],
    [
      'a remote text alone',
      { seq: 3, destrutivo: true, titulo: 'config.avisos.semNickname', chave: '', args: {}, detalhe: 'nickname longo demais' },
      pt,
      ['Não deu pra salvar o nickname', 'nickname longo demais'],
    ],
  ] as const)('%s', (_name, toast, lookup, [title, description]) => {
    expect(toastTexts(toast as never, lookup)).toEqual({ title, description });
  });

  it('skips malformed entries', () => {
    expect(readWalletToasts([null, { seq: 'x', titulo: 't' }, { seq: 4, titulo: 'config.avisos.carteiraEsquecida' }]).map((t) => t.seq)).toEqual([4]);
    expect(readWalletToasts({})).toEqual([]);
  });
});
