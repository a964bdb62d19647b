// libFuzzer entry point over the market socket readers (see libfuzzer.sh).
#include "marketdata/fuzz/market_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvane::marketdata::fuzz::fuzz_market_readers(data, size);
  return 0;
}
