// Key presses as the shortcut record writes them: the held modifiers in a fixed order, then
// the key. The ladder window's listener and the settings panel's key capture share this.

export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

const MODIFIERS = new Set(['Control', 'Alt', 'AltGraph', 'Shift', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock', 'Symbol', 'SymbolLock']);

// Keys that name no key the trader pressed (a dead key waiting for its letter, an unknown one).
const NO_KEY = new Set(['', 'Unidentified', 'Dead', 'Process']);

/** True for a press of a modifier on its own. */
export function isModifierKey(key: string): boolean {
  return MODIFIERS.has(key);
}

/** The combination text of a press ("Shift+F", "Delete", ",", "Space"), or null for a
 * modifier alone or a press that names no key. */
export function comboOf(e: KeyPress): string | null {
  const key = e.key ?? '';
  if (isModifierKey(key) || NO_KEY.has(key)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (e.metaKey) parts.push('Cmd');
  parts.push(key === ' ' || key === 'Spacebar' ? 'Space' : [...key].length === 1 ? key.toUpperCase() : key);
  return parts.join('+');
}

/** Ctrl+Shift+D or Cmd+Shift+D, either letter case: copies the diagnostics whatever the
 * shortcut record says. */
export function isDiagnosticsCopy(e: KeyPress): boolean {
  return (e.ctrlKey || e.metaKey) && e.shiftKey && !e.altKey && (e.key === 'D' || e.key === 'd');
}

/** A digit 1–9 with no modifier: picks the stake preset of that number. */
export function stakeDigit(combo: string): number | null {
  return /^[1-9]$/.test(combo) ? Number(combo) : null;
}

/** Where typing belongs to a field, not to the shortcuts. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toUpperCase();
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return el.isContentEditable === true || el.closest?.('[contenteditable=""], [contenteditable="true"]') != null;
}
