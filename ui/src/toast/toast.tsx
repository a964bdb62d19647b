// Short notices: one at a time, a new one replaces the one shown, each shown for 2.5 s.
import { useEffect, useState } from 'preact/hooks';

export type Toast = { title: string; description?: string; variant?: 'default' | 'destructive' };

export const toastMs = 2500;

type Shown = Toast & { seq: number };
let seq = 0;
const listeners = new Set<(t: Shown) => void>();

export function showToast(t: Toast): void {
  const shown = { ...t, seq: ++seq };
  for (const fn of [...listeners]) fn(shown);
}

/** Every notice shown from now on, for views that draw their own (the ladder's strip). */
export function subscribeToasts(fn: (t: Toast) => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

export function ToastArea() {
  const [toast, setToast] = useState<Shown | null>(null);
  useEffect(() => {
    listeners.add(setToast);
    return () => void listeners.delete(setToast);
  }, []);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), toastMs);
    return () => clearTimeout(timer);
  }, [toast]);
  return (
    <div class="toast-area" role="status" aria-live="polite">
      {toast && (
        <div key={toast.seq} class={`toast toast-${toast.variant ?? 'default'}`}>
          <div class="toast-title">{toast.title}</div>
          {toast.description && <div class="toast-description">{toast.description}</div>}
        </div>
      )}
    </div>
  );
}
