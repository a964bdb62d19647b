// Small hooks of the ladder window: a topic read through a selector (a component re-renders
// only when what it reads changes), texts that keep their identity until the language
// changes, and the closing of drop-downs by a press outside or Escape.
import { useEffect, useMemo, useRef, useState, type MutableRef } from 'preact/hooks';
import { bridge } from '../bridge';
import { text, useLanguage, type Arg, type TextKey } from '../i18n';

export type Texts = (key: TextKey, ...args: Arg[]) => string;

/** `select` of the latest value of a state topic (null before the first push). */
export function useTopicSelect<T, R>(topic: string, select: (v: T | null) => R): R {
  const pick = useRef(select);
  pick.current = select;
  const read = () => pick.current((bridge().current(topic) as T | undefined) ?? null);
  const [value, setValue] = useState<R>(read);
  useEffect(() => {
    setValue(read());
    return bridge().subscribe(topic, (v) => setValue(pick.current((v as T | undefined) ?? null)));
  }, [topic]);
  return value;
}

/** The texts of the language in force, the same function until the language changes (so
 * memoised children are not drawn again for nothing). */
export function useStableTexts(): Texts {
  const [lang] = useLanguage();
  return useMemo<Texts>(() => (key, ...args) => text(lang, key, ...args), [lang]);
}

/** While `open`, a press outside `box` or Escape calls `close` (saying which). Escape is
 * kept from the window's shortcuts. */
export function useDismiss(open: boolean, box: MutableRef<HTMLElement | null>, close: (by: 'press' | 'escape') => void): void {
  const closeNow = useRef(close);
  closeNow.current = close;
  useEffect(() => {
    if (!open) return;
    const onPress = (e: Event) => {
      const el = box.current;
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      closeNow.current('press');
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      closeNow.current('escape');
    };
    document.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
}

/** Up and Down move the focus between the buttons of a list (menus reached by keyboard). */
export function moveFocus(e: KeyboardEvent, list: HTMLElement | null): void {
  if (!list || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
  const items = [...list.querySelectorAll<HTMLButtonElement>('button:not([disabled])')];
  if (items.length === 0) return;
  e.preventDefault();
  e.stopPropagation();
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  const next = e.key === 'ArrowDown' ? (at + 1) % items.length : (at <= 0 ? items.length : at) - 1;
  items[next]!.focus();
}
