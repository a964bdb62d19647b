import { useEffect } from 'preact/hooks';
import { viewStart } from '../bridge';
import { navigate } from '../router/router';
import { askWalletEarly, dropWalletEarly } from '../settings/wallet_hooks';

let early: Promise<unknown> | null = null;

/** Asks the engine for the first view at once, while the page boots, rather than after the
 * root's first frame has been painted. */
export function askStartEarly(): void {
  early = viewStart();
}

/** Shows nothing while the engine decides, then replaces itself with the chosen view; a
 * failed call counts as "not ready". */
export function RootRoute() {
  useEffect(() => {
    let live = true;
    const asked = early ?? viewStart();
    early = null;
    asked.then(
      async (to) => {
        if (to !== '/markets') await askWalletEarly();
        if (live) navigate(to === '/markets' ? '/markets' : '/settings', { replace: true });
        else dropWalletEarly();
      },
      () => {
        if (live) navigate('/settings', { replace: true });
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return <div class="view view-root" data-route="/" aria-busy="true" />;
}
