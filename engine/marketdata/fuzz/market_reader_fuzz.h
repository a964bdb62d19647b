// The market socket readers under fuzzing: any byte string must be read or refused
// without a crash, and nothing read may break a book invariant. Shared by the libFuzzer
// entry point (libfuzzer.sh) and the seeded replay that runs with every test run.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/market_data_store.h"
#include "marketdata/market_message_reader.h"

namespace quorvane::marketdata::fuzz {

namespace detail {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

inline void check_batch(const MarketBatch& b) {
  for (const Level& l : b.levels) {
    require(l.key > 0 && l.key < kKeyScale, "level key out of (0, 1)");
    require(std::isfinite(l.size) && l.size >= 0, "level size not finite or negative");
  }
  for (const MarketEvent& e : b.events) {
    require(std::size_t{e.bids.first} + e.bids.count <= b.levels.size(), "bids range outside pool");
    require(std::size_t{e.asks.first} + e.asks.count <= b.levels.size(), "asks range outside pool");
    if (e.kind == EventKind::error) require(e.message < b.messages.size(), "message index");
    if (e.price) require(*e.price > 0 && *e.price < kKeyScale, "trade price out of (0, 1)");
    if (e.size) require(std::isfinite(*e.size) && *e.size >= 0, "trade size");
  }
}

inline void check_store(const MarketData& s) {
  for (const auto* side : {s.bids.get(), s.asks.get()}) {
    PriceKey prev = -1;
    for (const Level& l : side->levels()) {
      require(std::isfinite(l.size) && l.size > 0, "book size not positive");
      require(l.key > 0 && l.key < kKeyScale, "book key");
      if (prev >= 0) {
        require(side->side() == PriceLevels::Side::bid ? prev < l.key : prev > l.key, "book order");
      }
      prev = l.key;
    }
  }
  require(s.bestBid == best_bid_of(*s.bids), "bestBid stale");
  require(s.bestAsk == best_ask_of(*s.asks), "bestAsk stale");
  require(s.tickSize > 0 && std::isfinite(s.tickSize), "tick size");
  require(s.tradeHistory->size() <= kTradeHistoryMax, "trail length");
}

}  // namespace detail

/// Feeds one input to both readers, the snapshot parser and a long-lived store.
inline void fuzz_market_readers(const std::uint8_t* data, std::size_t size) {
  using namespace detail;
  static MarketMessageReader reader;
  static MarketDataStore store;
  static MarketBatch batch;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (reader.read_direct(text, "1111", batch)) {
    check_batch(batch);
    // The two-argument form: clang 14 crashes weighing the one-event overload here.
    ApplyOutcome out;
    store.apply(batch, out);
  } else {
    require(batch.empty(), "refused text left events");
  }
  if (reader.read_relay(text, batch, size % 2 == 0)) {
    check_batch(batch);
    ApplyOutcome out;
    store.apply(batch, out);
  } else {
    require(batch.empty(), "refused text left events");
  }
  check_store(store.state());
}

// Pieces of the market message grammar, so mutations reach deep into the readers.
inline const char* const kTokens[] = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "\"",
    "\\",
    "\\u0030",
    "\\ud83d\\ude00",
    "null",
    "true",
    "false",
    "-",
    "0",
    "1e999",
    "NaN",
    "-0.5",
    "0.5",
    "\"0.48\"",
    "\"0\"",
    "\"-1\"",
    "\"event_type\"",
    "\"book\"",
    "\"price_change\"",
    "\"last_trade_price\"",
    "\"tick_size_change\"",
    "\"price_changes\"",
    "\"changes\"",
    "\"asset_id\"",
    "\"1111\"",
    "\"side\"",
    "\"BUY\"",
    "\"SELL\"",
    "\"bids\"",
    "\"asks\"",
    "\"price\"",
    "\"size\"",
    "\"events\"",
    "\"type\"",
    "\"orderbook_update\"",
    "\"snapshot\"",
    "\"trade\"",
    "\"error\"",
    "\"message\"",
    "\"new_tick_size\"",
    "\"tick_size\"",
    "\x01",
    "\xff",
};

/// A seeded structural mutation of `s`, with pieces of the message grammar.
inline std::string mutate(std::string s, std::mt19937_64& rng,
                          const std::vector<std::string>& corpus) {
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng() & 0xff);
        break;
      case 1:  // delete a run
        if (!s.empty()) s.erase(pos == s.size() ? pos - 1 : pos, 1 + rng() % 16);
        break;
      case 2:  // insert a grammar piece
        s.insert(pos, kTokens[rng() % (sizeof kTokens / sizeof *kTokens)]);
        break;
      case 3: {  // splice in part of another input
        const std::string& o = corpus[rng() % corpus.size()];
        if (!o.empty()) {
          const std::size_t a = rng() % o.size();
          s.insert(pos, o.substr(a, 1 + rng() % 64));
        }
        break;
      }
      case 4:  // duplicate a run
        if (!s.empty()) s.insert(pos, s.substr(rng() % s.size(), 1 + rng() % 32));
        break;
      default:  // truncate
        s.resize(pos);
        break;
    }
  }
  return s;
}

}  // namespace quorvane::marketdata::fuzz
