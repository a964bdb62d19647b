import { render } from 'preact';
import { App } from './app';
import { bridge, viewReady, viewRoute } from './bridge';
import { askStartEarly } from './routes/root';
import { currentAddress, currentRoute, onNavigate } from './router/router';
import { startupProbe } from './startup_probe';
import './styles.css';

const probe = startupProbe();
// Open the bridge before the first render so pushes have somewhere to land, then tell
// the engine the page is ready for its state and where it is. The engine builds the parts
// of the route the page is on, so it hears of every move as well.
bridge();
if (currentRoute() === '/') askStartEarly();
onNavigate(() => {
  viewRoute({ url: currentAddress() }).catch((e: unknown) => console.error('bridge: view_route failed', e));
});
render(<App />, document.getElementById('root')!);
probe?.rendered();
viewReady({ url: currentAddress() }).catch((e: unknown) => console.error('bridge: view_ready failed', e));
