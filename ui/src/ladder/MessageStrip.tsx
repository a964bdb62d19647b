// The ladder window's message strip: the one notice of the moment (the engine's and the
// page's), along the bottom edge over the content, ignoring the pointer. Each starts to
// fade at 2.4 s and is gone at 2.6 s; a newer one restarts the cycle. Off (the layout's
// status bar off, or the window collapsed), nothing is shown at all.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { phraseText, phrasesText } from '../i18n';
import { subscribeToasts } from '../toast/toast';
import type { Texts } from '../trading/exchange_status';
import type { EngineToast } from './protocol';
import './status.css';

export const MESSAGE_FADE_MS = 2400;
export const MESSAGE_LIFE_MS = 2600;

type Message = { id: number; title: string; description: string; destructive: boolean };

export type MessageStripProps = { toast: EngineToast | null | undefined; enabled: boolean; texts: Texts };

export function MessageStrip({ toast, enabled, texts }: MessageStripProps) {
  const [message, setMessage] = useState<Message | null>(null);
  const [fading, setFading] = useState(false);
  const enabledNow = useRef(enabled);
  enabledNow.current = enabled;
  const ids = useRef(0);

  const show = useCallback((m: Omit<Message, 'id'>) => {
    if (!enabledNow.current) return;
    setMessage({ ...m, id: ++ids.current });
    setFading(false);
  }, []);

  const seen = useRef<number | null>(null);
  useEffect(() => {
    if (!toast || toast.seq === seen.current) return;
    seen.current = toast.seq;
    show({
      title: phraseText(texts, toast.title),
      description: phrasesText(texts, toast.description),
      destructive: toast.destructive,
    });
  }, [toast?.seq]);

  useEffect(
    () => subscribeToasts((t) => show({ title: t.title, description: t.description ?? '', destructive: t.variant === 'destructive' })),
    [show],
  );

  useEffect(() => {
    if (!message) return;
    const fade = setTimeout(() => setFading(true), MESSAGE_FADE_MS);
    const end = setTimeout(() => setMessage(null), MESSAGE_LIFE_MS);
    return () => {
      clearTimeout(fade);
      clearTimeout(end);
    };
  }, [message]);

  useEffect(() => {
    if (!enabled) setMessage(null);
  }, [enabled]);

  const shown = enabled ? message : null;
  return (
    <div class="gt-messages" role="status" aria-live="polite">
      {shown && (
        <div
          key={shown.id}
          class={`gt-message${shown.destructive ? ' gt-message-destructive' : ''}${fading ? ' gt-message-fading' : ''}`}
        >
          <span class="gt-message-title">{shown.title}</span>
          {shown.description && <span class="gt-message-description">{shown.description}</span>}
        </div>
      )}
    </div>
  );
}
