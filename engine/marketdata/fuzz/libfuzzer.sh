#!/usr/bin/env bash
# Coverage-guided fuzzing of the market socket readers with libFuzzer (clang), for a
# bounded time: libfuzzer.sh [seconds]. Starts from the kept corpus; new interesting inputs
# go to $FUZZ_CORPUS (a scratch folder unless set; set it to this folder's corpus/ to keep
# them). A crash or a broken invariant fails the run and leaves the input in $FUZZ_OUT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
engine=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-$(mktemp -d)}
mkdir -p "$out"
scratch=${FUZZ_CORPUS:-$out/corpus-new}
mkdir -p "$scratch"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$engine" "$here/market_reader_fuzz.cpp" "$engine/marketdata/market_message_reader.cpp" \
  "$engine/marketdata/market_data_store.cpp" "$engine/marketdata/book_rules.cpp" \
  "$engine/marketdata/price_levels.cpp" \
  -o "$out/market_reader_fuzz"
cd "$out"
"$out/market_reader_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$scratch" "$here/corpus"
