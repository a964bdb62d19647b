import type { ComponentType } from 'preact';
import { useRoute, type RoutePath } from './router/router';
import { LadderRoute } from './routes/ladder';
import { MarketsRoute } from './routes/markets';
import { RootRoute } from './routes/root';
import { SettingsRoute } from './routes/settings';
import { PracticeBand } from './practice/PracticeBand';
import { ThemeProvider } from './theme';
import { ToastArea } from './toast/toast';

const views: Record<RoutePath, ComponentType> = {
  '/': RootRoute,
  '/markets': MarketsRoute,
  '/settings': SettingsRoute,
  '/ladder': LadderRoute,
};

function Routes() {
  const route = useRoute();
  const View = views[route];
  return (
    <>
      <View />
      {/* Ladder windows show their notices in their own message strip. */}
      {route !== '/ladder' && <ToastArea />}
    </>
  );
}

export function App() {
  return (
    <ThemeProvider>
      <PracticeBand />
      <Routes />
    </ThemeProvider>
  );
}
