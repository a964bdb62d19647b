// The settings view's wallet state: asked once when the view opens, then followed on the
// `wallet` topic; and the panel's toasts shown in the toast area.
import { useEffect, useRef, useState } from 'preact/hooks';
import { subscribeWalletToastsTopic, subscribeWalletTopic, TOPICS, useViewTopic, walletState } from '../bridge';
import { bridge } from '../bridge/transports';
import { useTexts } from '../i18n';
import { showToast } from '../toast/toast';
import { NO_WALLET, readWalletState, readWalletToasts, toastTexts, type WalletState } from './wallet_state';

let early: { value: unknown } | null = null;

/** Asks for the wallet's state ahead of the settings view (the root view moving there), so
 * that the view's first frame already shows it. Resolves once answered; never rejects. */
export async function askWalletEarly(): Promise<void> {
  try {
    early = { value: await walletState() };
  } catch {
    early = null;
  }
}

/** Drops an answer asked for ahead when no settings view followed. */
export function dropWalletEarly(): void {
  early = null;
}

/** null while loading; the defaults when the engine cannot tell. */
export function useWalletState(): [WalletState | null, (value: unknown) => void] {
  const asked = useRef<{ value: unknown } | null>(null);
  const [state, setState] = useState<WalletState | null>(() => {
    asked.current = early;
    early = null;
    return asked.current ? (readWalletState(asked.current.value) ?? NO_WALLET) : null;
  });
  const apply = (value: unknown) => {
    const next = readWalletState(value);
    if (next) setState(next);
  };
  useEffect(() => {
    let live = true;
    const off = subscribeWalletTopic((v) => {
      const next = readWalletState(v);
      // A value pushed before this view's own load finished may be another page's.
      if (live && next?.loaded) setState(next);
    });
    if (!asked.current) {
      walletState().then(
        (v) => live && setState(readWalletState(v) ?? NO_WALLET),
        () => live && setState(NO_WALLET),
      );
    }
    return () => {
      live = false;
      off();
    };
  }, []);
  return [state, apply];
}

/**
 * Shows each new toast of the wallet panel once. Toasts already on the topic when the view
 * loaded belong to an earlier page and are skipped.
 */
export function useWalletToasts(loaded: boolean): void {
  const t = useTexts();
  const texts = useRef(t);
  texts.current = t;
  useEffect(() => {
    if (!loaded) return;
    const seen = readWalletToasts(bridge().current(TOPICS.walletToasts));
    let last = seen.reduce((m, x) => Math.max(m, x.seq), 0);
    return subscribeWalletToastsTopic((v) => {
      for (const toast of readWalletToasts(v)) {
        if (toast.seq <= last) continue;
        last = toast.seq;
        const { title, description } = toastTexts(toast, texts.current);
        showToast({ title, description, variant: toast.destructive ? 'destructive' : 'default' });
      }
    });
  }, [loaded]);
}

/**
 * The wallet's notices in the views the settings view moves on to: entering goes on after
 * 3 s while the nickname is still being saved, and its failure must still show. Waits for
 * the page's first state, so notices replayed from before are skipped.
 */
export function useLaterWalletToasts(): void {
  useWalletToasts(useViewTopic() !== null);
}
