#!/usr/bin/env bash
# No engine area includes an area above its own: the layers below, lowest first. Areas on
# one layer do not include each other; the composition root (app) sits on top. Sources,
# unit tests, benchmarks and fuzzers count; integration tests (itests/) may drive any
# area against the simulator. Usage: check_layers.sh [engine directory]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")" && pwd)}

layers=(
  "runtime"
  "bridge"
  "crypto foundation"
  "relay vault update"
  "trading marketdata"
  "wallet"
  "orders"
  "markets"
  "ladder settings"
  "app"
)
declare -A level
for i in "${!layers[@]}"; do
  for area in ${layers[$i]}; do level[$area]=$i; done
done

status=0
for dir in "$root"/*/; do
  area=$(basename "$dir")
  if [[ -z ${level[$area]+x} ]]; then
    echo "engine/$area: in no layer (add it to $(basename "$0"))"
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    [[ $file == */itests/* ]] && continue
    included=${text#*\"}
    included=${included%%/*}
    [[ $included == "$area" ]] && continue
    if [[ -z ${level[$included]+x} ]]; then
      echo "${file#"$root"/}:$line: includes $included, which is in no layer"
      status=1
    elif ((level[$included] >= level[$area])); then
      echo "${file#"$root"/}:$line: $area includes $included, which is not below it"
      status=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$dir" || true)
done
if ((status == 0)); then echo "engine layers: every include points down"; fi
exit $status
