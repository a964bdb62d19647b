import { MarketsView } from '../markets/MarketsView';
import { useLaterWalletToasts } from '../settings/wallet_hooks';

/** The market browser. */
export function MarketsRoute() {
  useLaterWalletToasts();
  return (
    <main class="view view-markets" data-route="/markets">
      <MarketsView />
    </main>
  );
}
