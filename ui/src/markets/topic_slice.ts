// A part of a topic's value: the component re-renders only when that part changes, so a
// push that moves the rows leaves the toolbar and the panels alone.
import { useEffect, useState } from 'preact/hooks';
import { bridge } from '../bridge';

export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    const va = (a as Record<string, unknown>)[k];
    const vb = (b as Record<string, unknown>)[k];
    // One level down is enough for the small records the views pick.
    if (Object.is(va, vb)) continue;
    if (JSON.stringify(va) !== JSON.stringify(vb)) return false;
  }
  return true;
}

export function useTopicSlice<T, S>(topic: string, select: (value: T | null) => S): S {
  const [slice, setSlice] = useState<S>(() => select((bridge().current(topic) as T | undefined) ?? null));
  useEffect(
    () =>
      bridge().subscribe(topic, (v) => {
        const next = select((v as T | null) ?? null);
        setSlice((prev) => (shallowEqual(prev, next) ? prev : next));
      }),
    [topic],
  );
  return slice;
}
