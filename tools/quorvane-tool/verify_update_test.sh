#!/usr/bin/env bash
# `quorvane-tool verify-update` end to end against packages signed by the minisign tool:
# exit 0 and "verified" for a good package in either signature form and either key form,
# 1 with the reason for a tampered one, 2 for a wrong call.
# Usage: verify_update_test.sh PATH/TO/quorvane-tool
set -uo pipefail
tool=${1:?usage: verify_update_test.sh PATH/TO/quorvane-tool}
command -v minisign >/dev/null || { echo "minisign is not installed (it is in tools/apt-packages.txt)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

minisign -G -W -p a.pub -s a.key >/dev/null 2>&1 && minisign -G -W -p b.pub -s b.key >/dev/null 2>&1 ||
  { echo "minisign could not make keys"; exit 1; }
head -c 300000 /dev/urandom >package
minisign -S -s a.key -m package -x prehashed.sig -t 'release 0.1.26' >/dev/null 2>&1 &&
  minisign -S -l -s a.key -m package -x legacy.sig -t 'release 0.1.26' >/dev/null 2>&1 &&
  minisign -S -s b.key -m package -x other.sig >/dev/null 2>&1 ||
  { echo "minisign could not sign"; exit 1; }
key_line=$(sed -n 2p a.pub)
key_setting=$(base64 -w0 a.pub)
cp package flipped && printf '\x00' | dd of=flipped bs=1 seek=1000 conv=notrunc status=none
cmp -s package flipped && printf '\x01' | dd of=flipped bs=1 seek=1000 conv=notrunc status=none
sed 's/^trusted comment: release 0.1.26$/trusted comment: release 0.1.99/' prehashed.sig >comment.sig

failures=0
# expect CODE TEXT -- ARGS: the tool's exit code and a text its output must hold
expect() {
  local code=$1 text=$2
  shift 3
  local out
  out=$("$tool" verify-update "$@" 2>&1)
  local got=$?
  if [[ $got != "$code" || $out != *"$text"* ]]; then
    echo "FAIL: verify-update $* -> exit $got, output: $out (expected exit $code with \"$text\")"
    failures=$((failures + 1))
  fi
}

expect 0 verified -- --public-key "$key_line" --signature prehashed.sig package
expect 0 verified -- --public-key "$key_line" --signature legacy.sig package
expect 0 verified -- --public-key "$key_setting" --signature prehashed.sig package
expect 0 verified -- --public-key "$key_setting" --signature legacy.sig package
expect 1 "signature does not verify" -- --public-key "$key_line" --signature prehashed.sig flipped
expect 1 "signature does not verify" -- --public-key "$key_line" --signature legacy.sig flipped
expect 1 "signature was made by another key" -- --public-key "$key_line" --signature other.sig package
expect 1 "trusted comment does not verify" -- --public-key "$key_line" --signature comment.sig package
expect 1 "unreadable public key" -- --public-key "not-a-key" --signature prehashed.sig package
expect 1 "unreadable signature" -- --public-key "$key_line" --signature a.pub package
expect 1 "cannot read" -- --public-key "$key_line" --signature prehashed.sig missing
expect 0 verified -- --public-key "$key_line" --signature legacy.sig - <package
expect 2 "usage" -- --public-key "$key_line" package
expect 2 "usage" -- --public-key "$key_line" --signature prehashed.sig
expect 2 "usage" -- --public-key "$key_line" --signature prehashed.sig package extra

if ((failures)); then exit 1; fi
echo "verify-update: good packages verify, tampered ones are refused with their reason"
