import { SettingsView } from '../settings/SettingsView';

/** Wallet connection, appearance, connection and ladder options. */
export function SettingsRoute() {
  return <SettingsView />;
}
