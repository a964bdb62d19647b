import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A scripted engine: topics with listeners, and the commands the panel sent.
const engine = await vi.hoisted(async () => ({
  ...(await import('../../bridge/scripted_topics')).scriptedTopics(),
  calls: [] as [string, unknown][],
}));
const chimes = vi.hoisted(() => ({ played: [] as string[] }));

vi.mock('../../bridge/transports', () => ({
  insideHost: () => true,
  bridge: () => ({ subscribe: engine.subscribe, current: (t: string) => engine.topics.get(t) }),
  subscribe: engine.subscribe,
  listen: engine.subscribe,
  call: (cmd: string, args: unknown = {}) => {
    engine.calls.push([cmd, args]);
    return Promise.resolve(null);
  },
}));
vi.mock('../../bridge/hooks', () => ({
  useTopic: engine.useTopic,
}));
vi.mock('../chimes', () => ({ playChime: (kind: string) => chimes.played.push(kind) }));

import { LadderSettingsModal } from './LadderSettingsModal';
import { LadderSettingsPanel } from './LadderSettingsPanel';
import { ladderSettingsOpen } from './open_state';

const LAYOUT = {
  order: ['trend', 'pnl', 'mybets', 'lay', 'odd', 'back', 'vol', 'bar'],
  hidden: [],
  invertOdds: false,
  stakes: [10, 50, 100, 200, 500, 1000],
  valueMode: 'cotas',
  swapDepth: false,
  showFees: true,
  avisoPlantadaSeg: 0,
  cancelarAntesDeSair: 'nada',
  juntarAutomatico: true,
  groupTicks: true,
  sound: true,
  statusBar: true,
  menuSoFavoritos: false,
  valorPorJanela: false,
  centreOnOpen: true,
};
const ACTIONS = ['cancelAll', 'cancelBack', 'cancelLay', 'closeMarket', 'center', 'centerAll', 'toggleStakeMode', 'invertOdds', 'openSettings'];
const DEFAULT_KEYS: Record<string, string> = { cancelAll: 'Delete', cancelBack: 'B', cancelLay: 'L', closeMarket: 'Shift+F', center: 'C', centerAll: 'Shift+C', toggleStakeMode: 'M', invertOdds: 'I', openSettings: ',' };
function shortcuts(keys: Record<string, string> = DEFAULT_KEYS, enabled = true) {
  const actions = ACTIONS.map((id) => {
    const key = keys[id] ?? '';
    const conflict = key !== '' && ACTIONS.some((o) => o !== id && keys[o] === key);
    return { id, key, display: key === '' ? '—' : key.replace(/\+/g, ' + '), conflict };
  });
  return { enabled, digitsSelectStake: true, actions, conflicts: actions.some((a) => a.conflict), bindings: {} };
}
const palettes = (selected: string) => ['classica', 'contraste', 'suave', 'escuro'].map((id) => ({ id, swatches: ['#fff', '#000', '#111', '#222', '#333', '#444'], selected: id === selected }));

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  engine.topics.clear();
  engine.listeners.clear();
  engine.calls.length = 0;
  chimes.played.length = 0;
  engine.topics.set('lang', { lang: 'pt', locale: 'pt-BR' });
  engine.topics.set('ladder_layout', LAYOUT);
  engine.topics.set('ladder_skin', { fontSize: 11, oddBoost: 0, rowHeight: 18, fontFamily: 'tahoma', colors: {} });
  engine.topics.set('ladder_skin_vars', {});
  engine.topics.set('ladder_shortcuts', shortcuts());
  engine.topics.set('ladder_skin_choices', {
    groups: ['grade'],
    colours: [
      { id: 'paper', group: 'grade', value: '#ffffff', changed: false },
      { id: 'ink', group: 'grade', value: '#abc', changed: true },
    ],
    palettes: palettes('classica'),
    fonts: [
      { id: 'tahoma', stack: 'Tahoma', selected: true },
      { id: 'mono', stack: 'monospace', selected: false },
    ],
  });
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

async function show(node: preact.VNode) {
  await act(async () => render(node, host));
}
const q = <T extends Element = HTMLElement>(sel: string) => host.querySelector(sel) as T | null;
const buttons = () => [...host.querySelectorAll('button')];
async function openTab(id: string) {
  await act(async () => q<HTMLButtonElement>(`.lcfg-tab[data-tab="${id}"]`)!.click());
}
async function press(init: KeyboardEventInit, target: EventTarget = document.body) {
  await fire(target, new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
}
async function fire(target: EventTarget, event: Event) {
  await act(async () => {
    target.dispatchEvent(event);
  });
}
const sent = (cmd: string) => engine.calls.filter(([c]) => c === cmd).map(([, a]) => a);

describe('grade tab', () => {
  it('dropping the BACK chip on TREND asks the engine to move back to trend\'s place', async () => {
    await show(<LadderSettingsPanel variant="embedded" />);
    const chip = (id: string) => q(`.lcfg-chip[data-col="${id}"]`)!;
    await fire(chip('back'), new Event('dragstart', { bubbles: true }));
    expect(chip('back').classList.contains('lcfg-chip-dragging')).toBe(true);
    const over = new Event('dragover', { bubbles: true, cancelable: true });
    await fire(chip('trend'), over);
    expect(over.defaultPrevented).toBe(true);
    await fire(chip('trend'), new Event('drop', { bubbles: true, cancelable: true }));
    expect(sent('ladder_layout_update')).toEqual([{ moveTo: { id: 'back', target: 'trend' } }]);
    expect(chip('back').classList.contains('lcfg-chip-dragging')).toBe(false);
  });

  it('disables the outer arrows, has no eye on ODD, and fades hidden columns', async () => {
    engine.topics.set('ladder_layout', { ...LAYOUT, hidden: ['vol'] });
    await show(<LadderSettingsPanel variant="embedded" />);
    const arrows = (id: string) => [...q(`.lcfg-chip[data-col="${id}"]`)!.querySelectorAll('button')];
    expect((arrows('trend')[0] as HTMLButtonElement).disabled).toBe(true);
    expect((arrows('bar').at(-1) as HTMLButtonElement).disabled).toBe(true);
    expect(q('[data-eye="odd"]')).toBeNull();
    expect(q('.lcfg-chip[data-col="vol"]')!.classList.contains('lcfg-chip-hidden')).toBe(true);
    await act(async () => q<HTMLButtonElement>('[data-eye="vol"]')!.click());
    await act(async () => (arrows('pnl')[0] as HTMLButtonElement).click());
    expect(sent('ladder_layout_update')).toEqual([{ toggle: 'vol' }, { move: { id: 'pnl', step: -1 } }]);
  });

  it('"Padrão" resets the whole layout in the engine (columns, options and stakes)', async () => {
    await show(<LadderSettingsPanel variant="embedded" />);
    const reset = buttons().find((b) => b.title === 'Voltar ao layout padrão')!;
    await act(async () => reset.click());
    expect(sent('ladder_layout_reset')).toHaveLength(1);
    expect(sent('ladder_layout_update')).toEqual([]);
  });

  it.each<[string, boolean, string, unknown, string[]]>([
    ['a stale-order time with sound on chimes', true, '30', { avisoPlantadaSeg: 30 }, ['stale']],
    ['a stale-order time with sound off stays quiet', false, '30', { avisoPlantadaSeg: 30 }, []],
    ['switching the warning off stays quiet', true, '0', { avisoPlantadaSeg: 0 }, []],
  ])('%s', async (_name, sound, value, patch, played) => {
    engine.topics.set('ladder_layout', { ...LAYOUT, sound, avisoPlantadaSeg: 60 });
    await show(<LadderSettingsPanel variant="embedded" />);
    const select = q<HTMLSelectElement>('[data-field="avisoPlantadaSeg"] select')!;
    select.value = value;
    await fire(select, new Event('change', { bubbles: true }));
    expect(sent('ladder_layout_update')).toEqual([{ patch }]);
    expect(chimes.played).toEqual(played);
  });

  it.each<[string, string, unknown]>([
    ['invertOdds', 'true', true],
    ['groupTicks', 'false', false],
    ['cancelarAntesDeSair', 'todas', 'todas'],
  ])('the %s choice stores its value', async (field, value, stored) => {
    await show(<LadderSettingsPanel variant="embedded" />);
    const select = q<HTMLSelectElement>(`[data-field="${field}"] select`)!;
    select.value = value;
    await fire(select, new Event('change', { bubbles: true }));
    expect(sent('ladder_layout_update')).toEqual([{ patch: { [field]: stored } }]);
  });

  it('flips the centring-on-open toggle', async () => {
    await show(<LadderSettingsPanel variant="embedded" />);
    const toggle = q<HTMLButtonElement>('.lcfg-toggle[data-field="centreOnOpen"]')!;
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    await act(async () => toggle.click());
    expect(sent('ladder_layout_update')).toEqual([{ patch: { centreOnOpen: false } }]);
  });

  it('draws the preview rows with the grid\'s cells and the skin\'s variables', async () => {
    engine.topics.set('ladder_skin_vars', { '--gt-paper': '#161719' });
    engine.topics.set('ladder_preview', {
      columns: ['odd', 'back'],
      tracks: '60px 60px',
      rows: [{ i: 0, p: 0.52, odd: '50', oddState: 'mine-back', oddMoney: false, back: { t: '64', pct: 72 }, lay: null, pnl: null, pnlClick: false, mybets: null, mine: true, vol: null, trend: [], bar: 'up' }],
    });
    await show(<LadderSettingsPanel variant="embedded" />);
    const preview = q('[data-preview="grid"]')!;
    expect(preview.style.getPropertyValue('--gt-paper')).toBe('#161719');
    expect(preview.querySelector('.gt-odd.gt-mine-back')!.textContent).toBe('50');
    expect(preview.querySelector('.gt-back.gt-has .gt-num')!.textContent).toBe('64');
  });
});

describe('valores tab', () => {
  async function edit(index: number, text: string, key: 'Enter' | 'Escape' | 'blur') {
    const chip = host.querySelectorAll('.lcfg-stake')[index]!;
    await act(async () => (chip.querySelector('[data-action="edit"]') as HTMLButtonElement).click());
    const input = q<HTMLInputElement>('.lcfg-stake-input')!;
    input.value = text;
    if (key === 'blur') await fire(input, new FocusEvent('focusout', { bubbles: true }));
    else await press({ key }, input);
    // The field going away must not commit a second time.
    await fire(input, new FocusEvent('focusout', { bubbles: true }));
  }

  it.each<[string, number, string, 'Enter' | 'Escape' | 'blur', unknown[]]>([
    ['editing 50 to 100 when 100 exists leaves one 100 in the first place', 1, '100', 'Enter', [{ patch: { stakes: [10, 100, 200, 500, 1000] } }]],
    ['a blur commits', 0, '25.7', 'blur', [{ patch: { stakes: [25, 50, 100, 200, 500, 1000] } }]],
    ['Escape abandons the edit', 1, '100', 'Escape', []],
    ['an invalid text changes nothing', 1, '-3', 'Enter', []],
  ])('%s', async (_name, index, text, key, expected) => {
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('values');
    await edit(index, text, key);
    expect(sent('ladder_layout_update')).toEqual(expected);
    expect(q('.lcfg-stake-input')).toBeNull();
  });

  it('guards the ends of the list: one preset cannot go, a ninth cannot come', async () => {
    engine.topics.set('ladder_layout', { ...LAYOUT, stakes: [10] });
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('values');
    const remove = q<HTMLButtonElement>('[data-action="remove"]')!;
    expect(remove.disabled).toBe(true);
    expect(remove.title).toBe('Deixe pelo menos um valor');
    await act(async () => engine.push('ladder_layout', { ...LAYOUT, stakes: [1, 2, 3, 4, 5, 6, 7, 8] }));
    expect(q<HTMLButtonElement>('[data-action="add"]')!.disabled).toBe(true);
    expect(q('.lcfg-stake-first')!.getAttribute('data-stake')).toBe('1');
  });
});

describe('atalhos tab', () => {
  it('captures a key: a modifier alone keeps waiting, Shift+F is stored, nothing else sees the presses', async () => {
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    try {
      await show(<LadderSettingsPanel variant="embedded" />);
      await openTab('keys');
      const button = () => q<HTMLButtonElement>('[data-action="center"] .lcfg-key')!;
      await act(async () => button().click());
      expect(button().textContent).toBe('aperte…');
      expect(button().classList.contains('lcfg-key-waiting')).toBe(true);
      await press({ key: 'Shift', shiftKey: true });
      expect(button().textContent).toBe('aperte…');
      expect(sent('ladder_shortcuts_update')).toEqual([]);
      await press({ key: 'F', shiftKey: true });
      expect(sent('ladder_shortcuts_update')).toEqual([{ key: { id: 'center', key: 'Shift+F' } }]);
      expect(button().classList.contains('lcfg-key-waiting')).toBe(false);
      expect(behind).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', behind);
    }
  });

  it('Escape ends the capture without a change; a second click on the button stops it too', async () => {
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('keys');
    const button = () => q<HTMLButtonElement>('[data-action="cancelLay"] .lcfg-key')!;
    await act(async () => button().click());
    await press({ key: 'Escape' });
    expect(button().textContent).toBe('L');
    await act(async () => button().click());
    await act(async () => button().click());
    await press({ key: 'x' });
    expect(sent('ladder_shortcuts_update')).toEqual([]);
  });

  it('shows both actions on one key in red with the conflict line', async () => {
    engine.topics.set('ladder_shortcuts', shortcuts({ ...DEFAULT_KEYS, center: 'B' }));
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('keys');
    const red = [...host.querySelectorAll('.lcfg-key-conflict')].map((b) => b.closest('[data-action]')!.getAttribute('data-action'));
    expect(red).toEqual(['cancelBack', 'center']);
    expect(q('.lcfg-conflict')!.textContent).toBe('Duas ações estão na mesma tecla — só a primeira da lista vai disparar.');
    await act(async () => engine.push('ladder_shortcuts', shortcuts()));
    expect(host.querySelectorAll('.lcfg-key-conflict')).toHaveLength(0);
    expect(q('.lcfg-conflict')).toBeNull();
  });

  it('removes a key, turns the shortcuts off and fades the list while off', async () => {
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('keys');
    await act(async () => q<HTMLButtonElement>('[data-action="closeMarket"] .lcfg-icon-btn')!.click());
    const enabled = q<HTMLInputElement>('.lcfg-check-row input')!;
    enabled.checked = false;
    await fire(enabled, new Event('change', { bubbles: true }));
    expect(sent('ladder_shortcuts_update')).toEqual([{ key: { id: 'closeMarket', key: '' } }, { enabled: false }]);
    await act(async () => engine.push('ladder_shortcuts', shortcuts(DEFAULT_KEYS, false)));
    expect(q('.lcfg-keys')!.classList.contains('lcfg-off')).toBe(true);
    expect(q<HTMLButtonElement>('[data-action="center"] .lcfg-key')!.disabled).toBe(true);
  });
});

describe('aparência tab', () => {
  it('marks the chosen palette and font, and sends palette, colour and reset choices', async () => {
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('skin');
    const checked = () => [...host.querySelectorAll('[data-palette]')].filter((b) => b.textContent!.includes('✓')).map((b) => b.getAttribute('data-palette'));
    expect(checked()).toEqual(['classica']);
    await act(async () => engine.push('ladder_skin_choices', { ...(engine.topics.get('ladder_skin_choices') as object), palettes: palettes('escuro') }));
    expect(checked()).toEqual(['escuro']);
    expect(q('[data-palette="escuro"]')!.getAttribute('aria-pressed')).toBe('true');
    expect(q('[data-font="tahoma"]')!.textContent).toContain('✓');
    expect(q('[data-font="mono"]')!.textContent).not.toContain('✓');

    await act(async () => q<HTMLButtonElement>('[data-palette="suave"]')!.click());
    const reset = (id: string) => q<HTMLButtonElement>(`[data-colour="${id}"] button`)!;
    expect(reset('paper').disabled).toBe(true);
    expect(reset('paper').title).toBe('Já está na cor de fábrica');
    await act(async () => reset('ink').click());
    const picker = q<HTMLInputElement>('[data-colour="ink"] input')!;
    expect(picker.value).toBe('#aabbcc');
    picker.value = '#123456';
    await fire(picker, new Event('input', { bubbles: true }));
    expect(sent('ladder_skin_palette')).toEqual([{ id: 'suave' }]);
    expect(sent('ladder_skin_update')).toEqual([{ resetColor: 'ink' }, { setColor: { id: 'ink', value: '#123456' } }]);
  });

  it('shows the odd emphasis the way its hint reads it', async () => {
    engine.topics.set('ladder_skin', { fontSize: 8, oddBoost: -2, rowHeight: 18, fontFamily: 'tahoma', colors: {} });
    await show(<LadderSettingsPanel variant="embedded" />);
    await openTab('skin');
    const slider = q('[data-field="oddBoost"]')!;
    expect(slider.querySelector('.lcfg-slider-value')!.textContent).toBe('-2px');
    expect(slider.querySelector('.lcfg-hint')!.textContent).toContain('8px');
  });
});

describe('modal', () => {
  it('keeps the window\'s shortcuts from every key press while open', async () => {
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    document.addEventListener('keydown', behind);
    try {
      const onClose = vi.fn();
      await show(<LadderSettingsModal onClose={onClose} />);
      expect(ladderSettingsOpen()).toBe(true);
      await press({ key: 'c' });
      await press({ key: 'c' }, q('.lcfg-tab')!);
      expect(behind).not.toHaveBeenCalled();
      await press({ key: 'D', ctrlKey: true, shiftKey: true }, q('.lcfg-tab')!);
      expect(behind).toHaveBeenCalledTimes(2);
      behind.mockClear();
      await act(async () => render(null, host));
      expect(ladderSettingsOpen()).toBe(false);
      await press({ key: 'c' });
      expect(behind).toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', behind);
      document.removeEventListener('keydown', behind);
    }
  });

  it('still captures a key while the focus is on the page behind', async () => {
    await show(<LadderSettingsModal onClose={() => undefined} />);
    await openTab('keys');
    await act(async () => q<HTMLButtonElement>('[data-action="center"] .lcfg-key')!.click());
    await press({ key: 'F', shiftKey: true });
    expect(sent('ladder_shortcuts_update')).toEqual([{ key: { id: 'center', key: 'Shift+F' } }]);
  });

  it('closes on a press outside the dialog or on its close button, not inside', async () => {
    const onClose = vi.fn();
    await show(<LadderSettingsModal onClose={onClose} />);
    await fire(q('.lcfg-tab')!, new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    await fire(q('.lcfg-overlay')!, new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(async () => q<HTMLButtonElement>('.lcfg-close')!.click());
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(q('.lcfg-panel')!.classList.contains('lcfg-modal')).toBe(true);
  });
});
