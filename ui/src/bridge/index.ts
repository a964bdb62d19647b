export { Bridge, BridgeError, type Transport } from './client';
export { bridge, insideHost } from './transports';
export * from './protocol.gen';
export { useTopic } from './hooks';
export { copyDiagnostics, type DiagnosticsDeps } from './diagnostics';
