// The ladder window's one key listener: the diagnostics chord always; the digits and the
// bound combinations while the shortcut record is on, never while typing in a field or with
// the settings panel open. The engine runs the action; the page only opens the panel.
import { useEffect, useRef } from 'preact/hooks';
import { ladderKey, type KeyResult, type Shortcuts } from '../bridge';
import { comboOf, isDiagnosticsCopy, isTypingTarget, stakeDigit } from './keys';

export type KeyHandlers = {
  shortcuts: Shortcuts | null;
  /** The settings panel is open: its own keys, none of the window's. */
  settingsOpen: boolean;
  copyDiagnostics: () => void;
  openSettings: () => void;
  /** The engine's command; replaced in tests. */
  send?: (combo: string) => Promise<KeyResult | null>;
};

/** What a press does: the combination to send, the diagnostics copy, or nothing. */
export function keyIntent(
  e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey' | 'target' | 'repeat'>,
  shortcuts: Shortcuts | null,
  settingsOpen: boolean,
): { kind: 'diag' } | { kind: 'send'; combo: string } | null {
  if (isDiagnosticsCopy(e)) return e.repeat ? null : { kind: 'diag' };
  if (!shortcuts?.enabled || settingsOpen || isTypingTarget(e.target)) return null;
  // A held key would fire an order action again and again (a held Fechar key confirms).
  if (e.repeat) return null;
  const combo = comboOf(e);
  if (combo === null) return null;
  if (shortcuts.digitsSelectStake && stakeDigit(combo) !== null) return { kind: 'send', combo };
  return Object.prototype.hasOwnProperty.call(shortcuts.bindings ?? {}, combo) ? { kind: 'send', combo } : null;
}

export function useLadderKeys(h: KeyHandlers): void {
  const now = useRef(h);
  now.current = h;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      const cur = now.current;
      const intent = keyIntent(e, cur.shortcuts, cur.settingsOpen);
      if (intent === null) return;
      e.preventDefault();
      if (intent.kind === 'diag') {
        cur.copyDiagnostics();
        return;
      }
      const send = cur.send ?? ((combo: string) => ladderKey({ combo }));
      send(intent.combo)
        .then((r) => {
          if (r?.action === 'openSettings') now.current.openSettings();
        })
        .catch(() => {});
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
