#!/usr/bin/env bash
# Installs whatever is missing: the Debian packages of tools/apt-packages.txt and the
# npm packages of every lock file. Safe to run again; it does nothing when all is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(grep -v '^\s*#' "$root/tools/apt-packages.txt" | grep -v '^\s*$')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm: reinstall only when the lock file changed since the last install.
while IFS= read -r lock; do
  d=$(dirname "$lock")
  stamp="$d/node_modules/.lock-stamp"
  sum=$(sha256sum "$d/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    (cd "$d" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$sum" >"$stamp"
  fi
done < <(find "$root" -name package-lock.json -not -path '*/node_modules/*' -not -path "$root/build/*" | sort)
