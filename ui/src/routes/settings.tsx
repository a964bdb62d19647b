import { useEffect, useState } from 'preact/hooks';
import { call } from '../bridge';

/** Wallet connection, appearance and ladder options plug in here. */
export function SettingsRoute() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    call<string>('app_version').then(
      (v) => live && typeof v === 'string' && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <main class="view view-settings" data-route="/settings">
      <header class="view-header">
        <h1>Quorvane</h1>
      </header>
      <footer class="view-footer">
        {version !== null && <span class="app-version">{version}</span>}
      </footer>
    </main>
  );
}
