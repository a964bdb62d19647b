#include "marketdata/fuzz/market_reader_fuzz.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace quorvane::marketdata::fuzz {
namespace {

std::vector<std::string> load_corpus() {
  const auto dir = std::filesystem::path(QV_MARKETDATA_DIR) / "fuzz" / "corpus";
  std::vector<std::string> corpus;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    corpus.push_back(ss.str());
  }
  return corpus;
}

void feed(const std::string& s) {
  fuzz_market_readers(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The fuzz target aborts on any broken invariant and the sanitizers on any memory or
// undefined-behaviour fault; this replays the kept corpus and a fixed set of mutations.
TEST(MarketReaderFuzz, CorpusAndSeededMutationsReadWithoutFault) {
  const auto corpus = load_corpus();
  ASSERT_FALSE(corpus.empty());
  for (const auto& c : corpus) feed(c);
  std::mt19937_64 rng(20261213);
  for (int i = 0; i < 50'000; ++i) feed(mutate(corpus[rng() % corpus.size()], rng, corpus));
}

}  // namespace
}  // namespace quorvane::marketdata::fuzz
