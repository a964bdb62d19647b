import { render } from 'preact';
import { App } from './app';
import { bridge } from './bridge';
import './styles.css';

// Open the bridge before the first render so pushes have somewhere to land, then tell
// the engine the page is ready for its state.
const b = bridge();
render(<App />, document.getElementById('root')!);
b.call('view_ready').catch((e: unknown) => console.error('bridge: view_ready failed', e));
