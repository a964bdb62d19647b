import { useEffect } from 'preact/hooks';
import { viewStart } from '../bridge';
import { navigate } from '../router/router';

/** Shows nothing while the engine decides, then replaces itself with the chosen view; a
 * failed call counts as "not ready". */
export function RootRoute() {
  useEffect(() => {
    let live = true;
    viewStart().then(
      (to) => {
        if (live) navigate(to === '/markets' ? '/markets' : '/settings', { replace: true });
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
