#!/usr/bin/env bash
# Builds dist/ (the compiled sources and tests, and the one-file bundle the simulator starts
# from) under a lock, and swaps the bundle in whole: tests side by side start the simulator
# while another of them, or the simulator's own suite, may be building it.
#   build.sh [--if-stale]   --if-stale: nothing to do when the bundle is newer than every source
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
mkdir -p dist
exec 9>dist/.build.lock
flock 9
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error >&2
fi
if [ "${1:-}" = "--if-stale" ] && [ -f dist/sim.mjs ] &&
  [ -z "$(find src test -newer dist/sim.mjs -name '*.ts' | head -n 1)" ]; then
  exit 0
fi
node_modules/.bin/tsc -p tsconfig.json
node_modules/.bin/esbuild dist/src/main.js --bundle --platform=node --format=esm --log-level=warning \
  --outfile=dist/sim.mjs.part --external:bufferutil --external:utf-8-validate \
  "--banner:js=import { createRequire } from 'node:module'; const require = createRequire(import.meta.url);"
mv -f dist/sim.mjs.part dist/sim.mjs
