import { useEffect } from 'preact/hooks';
import { navigate } from '../router/router';
import { decideRoot } from './root_decision';

/** Shows nothing while it decides, then replaces itself with the chosen view. */
export function RootRoute() {
  useEffect(() => {
    let live = true;
    void decideRoot().then((to) => {
      if (live) navigate(to, { replace: true });
    });
    return () => {
      live = false;
    };
  }, []);
  return <div class="view view-root" data-route="/" aria-busy="true" />;
}
