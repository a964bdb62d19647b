export { Bridge, BridgeError, type Transport } from './client';
export { bridge, call, insideHost, subscribe } from './transports';
export { useTopic } from './hooks';
export { copyDiagnostics, type DiagnosticsDeps } from './diagnostics';
