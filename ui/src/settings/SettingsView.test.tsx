import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

// A scripted engine: topics with listeners, and call answers per command.
const engine = await vi.hoisted(async () => {
  const { scriptedTopics } = await import('../bridge/scripted_topics');
  const state = {
    calls: [] as [string, unknown][],
    answers: {} as Record<string, (args: Record<string, unknown>) => Promise<unknown>>,
  };
  return { ...scriptedTopics(), state };
});

vi.mock('../bridge/transports', () => ({
  insideHost: () => true,
  bridge: () => ({ subscribe: engine.subscribe, current: (t: string) => engine.topics.get(t) }),
  subscribe: engine.subscribe,
  listen: engine.subscribe,
  call: (cmd: string, args: Record<string, unknown> = {}) => {
    engine.state.calls.push([cmd, args]);
    const answer = engine.state.answers[cmd];
    return answer ? answer(args) : Promise.resolve(null);
  },
}));
vi.mock('../bridge/hooks', () => ({
  useTopic: engine.useTopic,
}));

import { MarketsRoute } from '../routes/markets';
import { navigate, useRoute } from '../router/router';
import { ToastArea } from '../toast/toast';
import { SettingsView } from './SettingsView';
import { askWalletEarly } from './wallet_hooks';
import { NO_WALLET } from './wallet_state';
import { literal, phrase, walletToast, withDetail } from './wallet_toasts.fixture';

const KEY_REVEAL_URL = 'https://reveal.magic.link/polymarket';
const transport = (mode: string) => ({
  mode,
  options: ['indirect', 'auto', 'direct'].map((m) => ({ mode: m, title: `config.conexao.opcoes.${m}.titulo`, desc: `config.conexao.opcoes.${m}.desc` })),
});

// Nothing armed: the state a new trader starts from.
const base = NO_WALLET;
const ready = { ...base, card: false, form: 'ready', keyArmed: true, hasCredentials: true, configured: true, funder: '0xF00D', credential: 'abcdefgh' };
const terms = (accepted: boolean) => ({ version: accepted ? '2026-07-29' : '', acceptedAt: accepted ? 1 : 0, accepted, lang: 'pt' });

let host: HTMLElement;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  host = document.createElement('div');
  document.body.appendChild(host);
  engine.topics.clear();
  engine.listeners.clear();
  engine.state.calls = [];
  engine.state.answers = { app_version: async () => '0.1.25' };
  engine.topics.set('lang', { lang: 'pt', locale: 'pt-BR' });
  engine.topics.set('links', { keyReveal: KEY_REVEAL_URL, terms: [] });
  engine.topics.set('transport', transport('indirect'));
  engine.topics.set('favorites_scope', { scope: 'jogo' });
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
  vi.useRealTimers();
});

async function show(wallet: unknown, accepted: boolean) {
  engine.topics.set('terms', terms(accepted));
  engine.state.answers.wallet_state = async () => wallet;
  await act(async () => render(<><SettingsView /><ToastArea /></>, host));
  await act(async () => await Promise.resolve());
}

const main = () => host.querySelector('main[data-route="/settings"]');
const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label) as HTMLButtonElement;

describe('settings view', () => {
  it('shows nothing until the wallet state is known', async () => {
    engine.topics.set('terms', terms(true));
    engine.state.answers.wallet_state = () => new Promise(() => undefined);
    await act(async () => render(<SettingsView />, host));
    expect(main()).toBeNull();
    expect(host.textContent).toBe('');
  });

  it('a wallet state asked for ahead shows in the first render, once, and is not asked again', async () => {
    engine.topics.set('terms', terms(true));
    engine.state.answers.wallet_state = async () => ready;
    await askWalletEarly();
    act(() => render(<SettingsView />, host));
    expect(main()!.getAttribute('data-face')).toBe('tabs');
    expect(engine.state.calls.filter(([c]) => c === 'wallet_state')).toHaveLength(1);
    // A later view asks for itself: the early answer was used up.
    act(() => render(null, host));
    engine.state.answers.wallet_state = () => new Promise(() => undefined);
    await act(async () => render(<SettingsView />, host));
    expect(main()).toBeNull();
  });

  it('falls back to the connect card when the wallet state cannot be read', async () => {
    engine.topics.set('terms', terms(false));
    engine.state.answers.wallet_state = async () => Promise.reject(new Error('unknown command'));
    await act(async () => render(<SettingsView />, host));
    await act(async () => await Promise.resolve());
    expect(main()!.getAttribute('data-face')).toBe('card');
  });

  it.each<[string, object, boolean, string, string | null]>([
    ['key armed without credentials, terms accepted', { ...base, keyArmed: true, form: 'halfReady' }, true, 'card', null],
    ['ready with the terms accepted', ready, true, 'tabs', 'appearance'],
    ['ready without the terms of this version', ready, false, 'tabs', 'wallet'],
  ])('%s', async (_name, wallet, accepted, face, tab) => {
    await show(wallet, accepted);
    expect(main()!.getAttribute('data-face')).toBe(face);
    expect(host.querySelector('[aria-selected=true]')?.getAttribute('data-tab') ?? null).toBe(tab);
    if (face === 'card') {
      expect(host.textContent).toContain('Conecte sua carteira');
      // The segmented language switch sits in the card's corner.
      expect(host.querySelector('.qv-connect-lang [role=group]')!.getAttribute('aria-label')).toBe('Idioma');
    }
    else expect(host.querySelector('.app-version')!.textContent).toBe('0.1.25');
  });

  it('keeps connect disabled until the terms are accepted, with the blocked notice while a key is typed', async () => {
    await show(base, false);
    const connect = () => button('Conectar');
    const key = host.querySelector<HTMLInputElement>('#qv-chave')!;
    expect(key.type).toBe('password');
    expect(connect().disabled).toBe(true);
    await act(async () => {
      key.value = '0x' + '1'.repeat(64);
      key.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(connect().disabled).toBe(true);
    expect(host.textContent).toContain('Aceite os termos para continuar.');

    await act(async () => engine.push('terms', terms(true)));
    expect(host.textContent).not.toContain('Aceite os termos para continuar.');
    expect(connect().disabled).toBe(false);
    engine.state.answers.wallet_connect = async () => ({ ...base, keyArmed: true, form: 'halfReady' });
    await act(async () => connect().click());
    expect(engine.state.calls).toContainEqual(['wallet_connect', { key: '0x' + '1'.repeat(64), remember: false, address: '' }]);
  });

  it('keeps the face it opened with while the panel changes inside it', async () => {
    // A connect on the card ends with the ready form on the card.
    await show(base, true);
    await act(async () => engine.push('wallet', ready));
    expect(main()!.getAttribute('data-face')).toBe('card');
    expect(button('Entrar no Quorvane').disabled).toBe(false);
    act(() => render(null, host));

    // Editing the address in the wallet tab brings the half-ready form back there, with the
    // way back to the markets still on screen.
    await show(ready, true);
    await act(async () => button('Carteira').click());
    engine.state.answers.wallet_edit = async () => ({ ...ready, card: true, form: 'halfReady', configured: false, addressShown: true });
    await act(async () => button('Editar').click());
    expect(main()!.getAttribute('data-face')).toBe('tabs');
    expect(host.querySelector('[aria-selected=true]')!.getAttribute('data-tab')).toBe('wallet');
    expect(button('Ativar (rota direta)')).toBeDefined();
    expect(host.querySelector('[title="Voltar aos Mercados"]')).not.toBeNull();
  });

  it('checks the account on demand and says what is missing in the trader\'s language', async () => {
    await show(ready, true);
    await act(async () => button('Carteira').click());
    engine.state.answers.account_check = async () => ({
      key: 'conta.checagem.colateralNaoAprovado',
      args: ['25', '0xE111180000d2663C0091e4f400237545B87B996B'],
      text: '',
    });
    await act(async () => button('Checar conta').click());
    expect(engine.state.calls).toContainEqual(['account_check', {}]);
    expect(host.querySelector('.qv-account-check-answer')!.textContent).toBe(
      'Há 25 USDC, mas o USDC não está aprovado para o contrato da bolsa 0xE111180000d2663C0091e4f400237545B87B996B',
    );
  });

  it.each<[string, object, string]>([
    ['everything deleted', walletToast(1, false, 'config.avisos.carteiraEsquecida', phrase('config.avisos.carteiraEsquecidaAjuda')), 'Carteira esquecidaA chave foi removida da memória e do cofre deste PC.'],
    [
      'the vault kept the key',
      walletToast(1, true, 'config.avisos.cofreNaoApagou', withDetail(phrase('config.avisos.cofreAindaGuarda.chave'), '(locked)')),
      'O cofre deste PC não apagou tudoA chave saiu da memória, mas continua guardada no cofre deste PC e volta a ser armada quando o app abrir de novo. Apague a entrada pro.quorvane.app no gerenciador de senhas do sistema. (locked)',
    ],
  ])('forgetting from the wallet tab lands on the connect card, %s', async (_name, toast, said) => {
    await show(ready, true);
    await act(async () => button('Carteira').click());
    expect(main()!.getAttribute('data-face')).toBe('tabs');
    engine.state.answers.wallet_forget = async () => {
      engine.push('wallet.toasts', [toast]);
      engine.push('terms', terms(false));
      return { ...base };
    };
    await act(async () => button('Esquecer').click());
    expect(engine.state.calls.map(([c]) => c)).toContain('wallet_forget');
    expect(main()!.getAttribute('data-face')).toBe('card');
    expect(host.textContent).toContain('Conecte sua carteira');
    expect(host.querySelector('#qv-chave')).not.toBeNull();
    expect(host.querySelector('[role=tablist]')).toBeNull();
    expect(host.querySelector('[title="Voltar aos Mercados"]')).toBeNull();
    expect(host.querySelector('.toast')!.textContent).toBe(said);
  });

  it('names what the vault still holds in English too', async () => {
    engine.topics.set('lang', { lang: 'en', locale: 'en-US' });
    await show(base, true);
    await act(async () =>
      engine.push('wallet.toasts', [walletToast(1, true, 'config.avisos.cofreNaoApagou', withDetail(phrase('config.avisos.cofreAindaGuarda.credenciais'), '(locked)'))]),
    );
    const toast = host.querySelector('.toast')!;
    expect(toast.classList.contains('toast-destructive')).toBe(true);
    expect(toast.textContent).toBe("This PC's vault didn't delete everythingThe key was removed, but the API credentials are still stored in this PC's vault. Delete the pro.quorvane.app entry in the system's password manager. (locked)");
  });

  // The engine keeps the favourites starred meanwhile (its settings tests).
  it('changes the star scope through the engine and follows its answer', async () => {
    await show(ready, true);
    expect(host.querySelector('.qv-star-scope .qv-option-on')!.textContent).toContain('Só neste jogo');
    const tipo = [...host.querySelectorAll<HTMLButtonElement>('.qv-star-scope .qv-option')][1];
    await act(async () => tipo.click());
    await act(async () => await Promise.resolve());
    expect(engine.state.calls).toContainEqual(['favorites_scope_set', { scope: 'tipo' }]);
    await act(async () => engine.push('favorites_scope', { scope: 'tipo' }));
    expect(host.querySelector('.qv-star-scope .qv-option-on')).toBe(tipo);
  });

  it('stores the transport mode at once and says so', async () => {
    await show(ready, true);
    await act(async () => button('Conexão').click());
    await act(async () => host.querySelector<HTMLButtonElement>('.qv-option:nth-child(3)')!.click());
    expect(engine.state.calls).toContainEqual(['transport_mode_set', { mode: 'direct' }]);
    expect(host.querySelector('.toast')!.textContent).toBe('ConexãoModo Direto.');
    expect(host.querySelector('.qv-option-on')!.textContent).toContain('Direto');
  });

  it('holds the markets colours in Aparência: the chosen palette checked, palettes, resets and picks through the engine', async () => {
    const choices = (selected: string) => ({
      groups: ['arvore'],
      colours: [
        { id: 'papel', group: 'arvore', value: '#ffffff', changed: false },
        { id: 'texto', group: 'arvore', value: '#112233', changed: true },
      ],
      palettes: ['padrao', 'contraste', 'suave', 'escuro'].map((id) => ({ id, swatches: ['#fff', '#2f6fb5', '#e4edf6', '#eaf3fc', '#dc2626', '#15803d'], selected: id === selected })),
      fonts: [],
    });
    engine.topics.set('markets_skin_choices', choices('padrao'));
    engine.topics.set('markets_skin', { colors: {}, vars: {} });
    await show(ready, true);
    const section = host.querySelector('.qv-markets-colours')!;
    const checked = () => [...section.querySelectorAll('[data-palette]')].filter((b) => b.textContent!.includes('✓')).map((b) => b.getAttribute('data-palette'));
    expect(checked()).toEqual(['padrao']);
    expect(section.querySelectorAll('[data-palette="escuro"] .lcfg-swatches i')).toHaveLength(6);
    await act(async () => section.querySelector<HTMLButtonElement>('[data-palette="escuro"]')!.click());
    await act(async () => engine.push('markets_skin_choices', choices('escuro')));
    expect(checked()).toEqual(['escuro']);
    await act(async () => [...section.querySelectorAll('button')].find((b) => b.title === 'Voltar às cores de fábrica')!.click());
    await act(async () => section.querySelector<HTMLButtonElement>('[data-colour="texto"] button')!.click());
    expect(section.querySelector<HTMLButtonElement>('[data-colour="papel"] button')!.disabled).toBe(true);
    const calls = engine.state.calls.filter(([c]) => c.startsWith('markets_skin') || c.startsWith('ladder_skin'));
    expect(calls).toEqual([
      ['markets_skin_palette', { id: 'escuro' }],
      ['markets_skin_palette', { id: 'padrao' }],
      ['markets_skin_color', { id: 'texto', color: null }],
    ]);
    // The miniature of the markets window wears the skin being edited.
    await act(async () => engine.push('markets_skin', { colors: { papel: '#161719' }, vars: { '--mk-papel': '#161719' } }));
    expect(host.querySelector<HTMLElement>('[data-preview="markets"]')!.style.getPropertyValue('--mk-papel')).toBe('#161719');
  });

  it('embeds the ladder settings panel in the Ladder tab, its chosen palette checked', async () => {
    engine.topics.set('ladder_layout', { order: ['trend', 'pnl', 'mybets', 'lay', 'odd', 'back', 'vol', 'bar'], hidden: [], invertOdds: false, stakes: [10, 50], valueMode: 'cotas', swapDepth: false, showFees: true, avisoPlantadaSeg: 0, cancelarAntesDeSair: 'nada', juntarAutomatico: true, groupTicks: true, sound: true, statusBar: true, menuSoFavoritos: false, valorPorJanela: false, centreOnOpen: true });
    engine.topics.set('ladder_skin', { fontSize: 11, oddBoost: 0, rowHeight: 18, fontFamily: 'tahoma', colors: {} });
    engine.topics.set('ladder_skin_choices', { groups: [], colours: [], fonts: [], palettes: ['classica', 'contraste', 'suave', 'escuro'].map((id) => ({ id, swatches: [], selected: id === 'suave' })) });
    await show(ready, true);
    await act(async () => button('Ladder').click());
    expect(host.querySelector('.qv-tab-card-header')!.textContent).toContain('Colunas, valores de ordem e teclas de atalho');
    const panel = host.querySelector('.lcfg-panel')!;
    expect(panel.classList.contains('lcfg-embedded')).toBe(true);
    expect([...panel.querySelectorAll('.lcfg-tab')].map((b) => b.textContent)).toEqual(['Grade', 'Aparência', 'Valores', 'Atalhos']);
    expect(host.querySelector('.lcfg-close')).toBeNull();
    await act(async () => panel.querySelector<HTMLButtonElement>('.lcfg-tab[data-tab="skin"]')!.click());
    expect([...panel.querySelectorAll('[data-palette]')].filter((b) => b.textContent!.includes('✓')).map((b) => b.getAttribute('data-palette'))).toEqual(['suave']);
  });

  it('shows each new wallet toast once and skips those from before the view opened', async () => {
    engine.topics.set('wallet.toasts', [walletToast(1, false, 'config.avisos.carteiraEsquecida')]);
    await show(base, true);
    expect(host.querySelector('.toast')).toBeNull();
    await act(async () =>
      engine.push('wallet.toasts', [
        walletToast(1, false, 'config.avisos.carteiraEsquecida'),
        walletToast(2, true, 'config.avisos.chaveInvalida', phrase('assinatura.chaveInvalida')),
      ]),
    );
    const toast = host.querySelector('.toast')!;
    expect(toast.classList.contains('toast-destructive')).toBe(true);
    expect(toast.textContent).toBe('Chave inválidaPrivate key inválida (esperado 32 bytes hex, ex.: 0x + 64 caracteres)');
  });

  it('a nickname that fails after entering moved on to the markets still shows its toast', async () => {
    function Shell() {
      return (
        <>
          {useRoute() === '/markets' ? <MarketsRoute /> : <SettingsView />}
          <ToastArea />
        </>
      );
    }
    const found = walletToast(1, false, 'config.avisos.carteiraEncontrada');
    engine.topics.set('view', { label: 'main', url: '/' });
    engine.topics.set('wallet.toasts', [found]);
    engine.topics.set('terms', terms(true));
    engine.state.answers.wallet_state = async () => ready;
    engine.state.answers.wallet_enter = async () => ({ route: '/markets' });
    navigate('/settings', { replace: true });
    await act(async () => render(<Shell />, host));
    await act(async () => await Promise.resolve());
    await act(async () => (host.querySelector('[data-tab="wallet"]') as HTMLButtonElement).click());
    await act(async () => button('Entrar no Quorvane').click());
    expect(host.querySelector('main[data-route="/markets"]')).not.toBeNull();
    expect(host.querySelector('.toast')).toBeNull();

    const failed = walletToast(2, true, 'config.avisos.semNickname', literal('relay down'));
    await act(async () => engine.push('wallet.toasts', [found, failed]));
    expect(host.querySelector('.toast')!.textContent).toBe('Não deu pra salvar o nicknamerelay down');
  });
});

describe('wallet panel', () => {
  const half = { ...base, form: 'halfReady', keyArmed: true };
  const okBox = () => host.querySelector('.qv-okbox span')!.textContent;
  const addressInput = () => host.querySelector<HTMLInputElement>('#qv-endereco');
  const link = (label: string) => [...host.querySelectorAll('button.qv-link')].find((b) => b.textContent === label) as HTMLButtonElement | undefined;

  type HalfCase = { wallet: object; box: string; type?: string; clicks: string[]; calls: [string, unknown][]; locked: boolean; field: boolean };
  it.each<[string, HalfCase]>([
    [
      'key kept on this PC: activate goes the indirect way with the address it has',
      { wallet: { ...half, keyKept: true, address: '0xA11CE' }, box: 'Magic key salva neste PC.', clicks: ['Ativar'], calls: [['wallet_activate', { route: 'indirect', address: '0xA11CE' }]], locked: false, field: false },
    ],
    [
      'key armed for the session: the direct route sends the typed address',
      { wallet: { ...half, addressShown: true, address: '0xA11CE' }, box: 'Magic key armada nesta sessão.', type: '0xBEEF', clicks: ['Ativar (rota direta)'], calls: [['wallet_activate', { route: 'direct', address: '0xBEEF' }]], locked: false, field: true },
    ],
    [
      'while activating both ways are locked',
      { wallet: { ...half, keyKept: true, addressShown: true, activating: true }, box: 'Magic key salva neste PC.', clicks: ['Ativando…', 'Ativar (rota direta)'], calls: [], locked: true, field: true },
    ],
    [
      'the manual address link asks for the field and shows it',
      { wallet: half, box: 'Magic key armada nesta sessão.', clicks: ['Informar o endereço da carteira manualmente'], calls: [['wallet_show_address', {}]], locked: false, field: true },
    ],
  ])('half-ready form, %s', async (_name, c) => {
    engine.state.answers.wallet_show_address = async () => ({ ...c.wallet, addressShown: true });
    await show(c.wallet, true);
    expect(okBox()).toBe(c.box);
    // The link stands in for the field until the engine says to show it.
    expect(link('Informar o endereço da carteira manualmente') === undefined).toBe(addressInput() !== null);
    expect(button(c.locked ? 'Ativando…' : 'Ativar').disabled).toBe(c.locked);
    expect(button('Ativar (rota direta)').disabled).toBe(c.locked);
    if (c.locked) {
      expect(button('Ativar')).toBeUndefined();
      expect(addressInput()!.disabled).toBe(true);
    }
    if (c.type !== undefined) {
      await act(async () => {
        addressInput()!.value = c.type!;
        addressInput()!.dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    engine.state.calls = [];
    for (const label of c.clicks) await act(async () => (link(label) ?? button(label)).click());
    expect(engine.state.calls).toEqual(c.calls);
    expect(addressInput() !== null).toBe(c.field);
  });

  it.each<[string, object, string, string]>([
    ['key kept, idle', { ...half, keyKept: true }, 'Magic key saved on this PC.', 'Activate'],
    ['key for the session, activating', { ...half, addressShown: true, activating: true }, 'Magic key armed for this session.', 'Activating…'],
  ])('half-ready form in English after the switch, %s', async (_name, wallet, box, primary) => {
    await show(wallet, true);
    await act(async () => engine.push('lang', { lang: 'en', locale: 'en-US' }));
    expect(okBox()).toBe(box);
    expect(button(primary)).toBeDefined();
    expect(button('Activate (direct route)')).toBeDefined();
    expect(button('Forget')).toBeDefined();
    expect(host.textContent).toContain("Activate this wallet's trading credentials.");
    if (addressInput()) expect(host.querySelector('label[for=qv-endereco]')!.textContent).toBe('Wallet address (public)');
    else expect(link('Enter the wallet address manually')).toBeDefined();
    expect(host.textContent).not.toMatch(/Ativar|Magic key (salva|armada)|Informar/);
  });

  it.each<[string, ('fails' | 'opens')[], boolean]>([
    ['the page opens: no address', ['opens'], false],
    ['the open fails: the address shows under the steps', ['fails'], true],
    ['a later open that works takes the address away', ['fails', 'opens'], false],
  ])('key page button, %s', async (_name, outcomes, shown) => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    onTestFinished(() => quiet.mockRestore());
    await show(base, true);
    for (const outcome of outcomes) {
      engine.state.answers.open_url = () => (outcome === 'opens' ? Promise.resolve(null) : Promise.reject(new Error('no browser')));
      await act(async () => button('Abrir').click());
      await act(async () => await Promise.resolve());
    }
    expect(engine.state.calls.filter(([c]) => c === 'open_url')).toEqual(outcomes.map(() => ['open_url', { url: KEY_REVEAL_URL }]));
    const reveal = host.querySelector('.qv-reveal');
    if (!shown) expect(reveal).toBeNull();
    else {
      expect(reveal!.previousElementSibling!.matches('ol.qv-steps')).toBe(true);
      expect(reveal!.textContent).toBe(`Abra este endereço no navegador: ${KEY_REVEAL_URL}`);
      expect(reveal!.querySelector('.qv-selectable')!.textContent).toBe('https://reveal.magic.link/polymarket');
    }
  });

  it('turns the dead-man switch on through the engine and shows how the heartbeats fare', async () => {
    engine.topics.set('order_heartbeat', { enabled: false, state: 'off' });
    await show(ready, true);
    await act(async () => button('Conexão').click());
    const box = host.querySelector<HTMLInputElement>('.qv-dead-man input')!;
    expect(box.checked).toBe(false);
    expect(host.querySelector('.qv-dead-man-state')).toBeNull();
    await act(async () => box.click());
    expect(engine.state.calls).toContainEqual(['order_heartbeat_set', { enabled: true }]);
    await act(async () => engine.push('order_heartbeat', { enabled: true, state: 'failing' }));
    expect(host.querySelector<HTMLInputElement>('.qv-dead-man input')!.checked).toBe(true);
    expect(host.querySelector('.qv-dead-man-state')!.textContent).toBe('A Polymarket não confirmou o último aviso — confira a conexão.');
  });
});
