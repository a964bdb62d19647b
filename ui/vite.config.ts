/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

// The favicon lives with the other embedded images in assets/; only it is served.
function favicon(): Plugin {
  const file = fileURLToPath(new URL('../assets/favicon.svg', import.meta.url));
  return {
    name: 'quorvane-favicon',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.svg', source: readFileSync(file) });
    },
  };
}

export default defineConfig({
  // Production answers come from the host under a strict CSP: no eval, no inline
  // scripts other than the hashed theme script, so keep the output plain files.
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  plugins: [favicon()],
  build: {
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    sourcemap: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
