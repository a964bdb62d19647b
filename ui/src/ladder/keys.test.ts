// Key presses written as the shortcut record stores them.
import { describe, expect, it } from 'vitest';
import { comboOf, isDiagnosticsCopy, isTypingTarget, stakeDigit, type KeyPress } from './keys';

const press = (key: string, mods: Partial<Omit<KeyPress, 'key'>> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe('combination text', () => {
  it.each([
    { name: 'Shift+F (the browser gives the capital)', e: press('F', { shiftKey: true }), want: 'Shift+F' },
    { name: 'a lower-case letter is written upper-case', e: press('c'), want: 'C' },
    { name: 'a named key keeps its name', e: press('Delete'), want: 'Delete' },
    { name: 'punctuation as it is', e: press(','), want: ',' },
    { name: 'the space bar', e: press(' '), want: 'Space' },
    { name: 'the old space name', e: press('Spacebar', { ctrlKey: true }), want: 'Ctrl+Space' },
    { name: 'arrows and function keys', e: press('ArrowUp', { altKey: true }), want: 'Alt+ArrowUp' },
    { name: 'modifiers in the fixed order', e: press('k', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), want: 'Ctrl+Alt+Shift+Cmd+K' },
    { name: 'a non-Latin single character', e: press('ç'), want: 'Ç' },
    { name: 'Shift alone', e: press('Shift', { shiftKey: true }), want: null },
    { name: 'Ctrl alone', e: press('Control', { ctrlKey: true }), want: null },
    { name: 'Meta alone', e: press('Meta', { metaKey: true }), want: null },
    { name: 'AltGr alone', e: press('AltGraph', { altKey: true, ctrlKey: true }), want: null },
    { name: 'a dead key waiting for its letter', e: press('Dead'), want: null },
    { name: 'an unknown key', e: press('Unidentified'), want: null },
  ])('$name', ({ e, want }) => {
    expect(comboOf(e)).toBe(want);
  });
});

describe('diagnostics copy and stake digits', () => {
  it.each([
    { e: press('D', { ctrlKey: true, shiftKey: true }), want: true },
    { e: press('d', { ctrlKey: true, shiftKey: true }), want: true },
    { e: press('D', { metaKey: true, shiftKey: true }), want: true },
    { e: press('d', { ctrlKey: true }), want: false },
    { e: press('D', { shiftKey: true }), want: false },
    { e: press('D', { ctrlKey: true, shiftKey: true, altKey: true }), want: false },
  ])('$e.key ctrl=$e.ctrlKey cmd=$e.metaKey shift=$e.shiftKey alt=$e.altKey → $want', ({ e, want }) => {
    expect(isDiagnosticsCopy(e)).toBe(want);
  });

  it('only a bare 1–9 picks a preset', () => {
    expect(['1', '9', '0', 'Shift+2', '10', 'D'].map(stakeDigit)).toEqual([1, 9, null, null, null, null]);
  });
});

describe('typing targets', () => {
  it.each([
    { html: '<input type="number">', want: true },
    { html: '<textarea></textarea>', want: true },
    { html: '<select></select>', want: true },
    { html: '<div contenteditable="true"><b>x</b></div>', want: true, pick: 'b' },
    { html: '<button>x</button>', want: false },
    { html: '<div></div>', want: false },
  ])('$html', ({ html, want, pick }) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    const el = pick ? host.querySelector(pick)! : host.firstElementChild!;
    expect(isTypingTarget(el)).toBe(want);
  });

  it('the window itself is not a field', () => {
    expect(isTypingTarget(window)).toBe(false);
    expect(isTypingTarget(null)).toBe(false);
  });
});
