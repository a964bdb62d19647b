import { render } from 'preact';
import { App } from './app';
import { bridge, viewReady } from './bridge';
import './styles.css';

// Open the bridge before the first render so pushes have somewhere to land, then tell
// the engine the page is ready for its state.
bridge();
render(<App />, document.getElementById('root')!);
viewReady().catch((e: unknown) => console.error('bridge: view_ready failed', e));
