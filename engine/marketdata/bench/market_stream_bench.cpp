// Hot path of a ladder window: socket text -> normalised batch -> book -> one publication.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "marketdata/market_data_store.h"
#include "marketdata/market_message_reader.h"

namespace quorvane::marketdata {
namespace {

const std::string kToken =
    "71321045679252212594626385532706912750332728571942532289631379312455583992563";
const std::string kOther =
    "52114319501245915516055106046884209969926127482827954674443846427813813222426";

std::string price_text(int cents_tenths) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0.%03d", cents_tenths);
  return buf;
}

/// A `price_change` as the market channel sends it: every change appears for both
/// outcome tokens of the market, with hashes and the new best prices.
std::string price_change(std::mt19937& rng, int per_token) {
  std::uniform_int_distribution<int> near_top(0, 40);
  std::uniform_int_distribution<int> coin(0, 4);
  std::uniform_int_distribution<int> size(1, 500000);
  std::string s =
      R"({"market":"0x5f65177b394277fd294cd75650044e32ba009a95022d88a0c1d565897d72f8f1","price_changes":[)";
  for (int i = 0; i < per_token; ++i) {
    const bool buy = coin(rng) % 2 == 0;
    // Prices on a 0.001 grid around a 0.500 mid; one change in five empties its level.
    const int p = buy ? 499 - near_top(rng) : 501 + near_top(rng);
    const std::string sz =
        coin(rng) == 0 ? "0"
                       : std::to_string(size(rng) / 100) + "." + std::to_string(size(rng) % 100);
    for (int t = 0; t < 2; ++t) {
      if (i > 0 || t > 0) s += ',';
      const bool mine = t == 0;
      s +=
          R"({"asset_id":")" + (mine ? kToken : kOther) + R"(","price":")" +
          price_text(mine ? p : 1000 - p) + R"(","size":")" + sz + R"(","side":")" +
          ((buy == mine) ? "BUY" : "SELL") +
          R"(","hash":"56621a121a47ed9333273e21c83b660cff37ae50","best_bid":"0.499","best_ask":"0.501"})";
    }
  }
  s += R"(],"timestamp":"1757908892351","event_type":"price_change"})";
  return s;
}

/// A `book` with `depth` levels a side on a 0.001 grid.
std::string book(int depth) {
  std::string s =
      R"({"market":"0xbd31dc8a20211944f6b70f31557f1001557b59905b7738480ca09bd4532f84af","asset_id":")" +
      kToken + R"(","timestamp":"1757908892351","hash":"0x1f2e3d","bids":[)";
  for (int i = 0; i < depth; ++i) {
    if (i) s += ',';
    s += R"({"price":")" + price_text(499 - i % 499) + R"(","size":")" + std::to_string(100 + i) +
         ".25\"}";
  }
  s += R"(],"asks":[)";
  for (int i = 0; i < depth; ++i) {
    if (i) s += ',';
    s += R"({"price":")" + price_text(501 + i % 499) + R"(","size":")" + std::to_string(100 + i) +
         ".5\"}";
  }
  s += R"(],"tick_size":"0.001","last_trade_price":"0.500","event_type":"book"})";
  return s;
}

struct Feed {
  std::vector<std::string> messages;
  std::size_t level_changes = 0;  // of our token, over all messages
};

Feed price_change_feed(int per_token) {
  std::mt19937 rng(7);
  Feed f;
  for (int i = 0; i < 1024; ++i) f.messages.push_back(price_change(rng, per_token));
  f.level_changes = 1024u * static_cast<std::size_t>(per_token);
  return f;
}

/// A store with a deep book, as a busy market has.
void seed_book(MarketDataStore& store, MarketMessageReader& reader, int depth) {
  MarketBatch batch;
  reader.read_direct(book(depth), kToken, batch);
  store.apply(batch);
}

/// What the bridge does on a publication: read the top of the book.
struct Viewer {
  double seen = 0;
  std::shared_ptr<const PriceLevels> held;
  bool hold = false;
  void attach(MarketDataStore& store) {
    store.subscribe([this](const MarketData& s, FieldMask) {
      seen += s.bestBid + s.bestAsk;
      if (hold) held = s.bids;
    });
  }
};

void run_end_to_end(benchmark::State& state, int per_token, bool hold) {
  const Feed feed = price_change_feed(per_token);
  MarketDataStore store;
  MarketMessageReader reader;
  seed_book(store, reader, 500);
  Viewer viewer;
  viewer.hold = hold;
  viewer.attach(store);
  MarketBatch batch;
  ApplyOutcome out;
  std::size_t i = 0;
  std::size_t changes = 0;
  for (auto _ : state) {
    const std::string& m = feed.messages[i++ & 1023];
    reader.read_direct(m, kToken, batch);
    store.apply(batch, out);
    changes += static_cast<std::size_t>(per_token);
  }
  benchmark::DoNotOptimize(viewer.seen);
  const char* name = hold ? "book_level_changes_held_view_per_sec" : "book_level_changes_per_sec";
  state.counters[name] =
      benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kIsRate);
}

// Headline: two changes of our token per message (plus the other token's two), a book of
// 500 levels a side, a viewer that reads the top of the book on every publication.
void BM_PriceChangeEndToEnd(benchmark::State& state) { run_end_to_end(state, 2, false); }
BENCHMARK(BM_PriceChangeEndToEnd);

// The same with a viewer that keeps the bids it rendered, which forces a copy per message.
void BM_PriceChangeEndToEndHeldView(benchmark::State& state) { run_end_to_end(state, 2, true); }
BENCHMARK(BM_PriceChangeEndToEndHeldView);

void BM_PriceChangeParse(benchmark::State& state) {
  const Feed feed = price_change_feed(2);
  MarketMessageReader reader;
  MarketBatch batch;
  std::size_t i = 0;
  for (auto _ : state) {
    reader.read_direct(feed.messages[i++ & 1023], kToken, batch);
    benchmark::DoNotOptimize(batch.levels.data());
  }
  state.counters["price_change_parse_msgs_per_sec"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PriceChangeParse);

void BM_PriceChangeApply(benchmark::State& state) {
  const Feed feed = price_change_feed(2);
  MarketMessageReader reader;
  std::vector<MarketBatch> batches(1024);
  for (std::size_t k = 0; k < 1024; ++k) reader.read_direct(feed.messages[k], kToken, batches[k]);
  MarketDataStore store;
  seed_book(store, reader, 500);
  ApplyOutcome out;
  std::size_t i = 0;
  for (auto _ : state) store.apply(batches[i++ & 1023], out);
  state.counters["price_change_apply_publish_msgs_per_sec"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PriceChangeApply);

void BM_Publish(benchmark::State& state) {
  MarketDataStore store;
  Viewer viewer;
  viewer.attach(store);
  for (auto _ : state) store.publish(kBids | kBestBid);
  benchmark::DoNotOptimize(viewer.seen);
  state.counters["publish_msgs_per_sec"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Publish);

// A full `book` of 100 levels a side, as sent on subscription and after trades.
void BM_BookEndToEnd(benchmark::State& state) {
  const std::string m = book(100);
  MarketDataStore store;
  MarketMessageReader reader;
  Viewer viewer;
  viewer.attach(store);
  MarketBatch batch;
  ApplyOutcome out;
  for (auto _ : state) {
    reader.read_direct(m, kToken, batch);
    store.apply(batch, out);
  }
  state.counters["book_snapshot_levels_per_sec"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BookEndToEnd);

// Memory of one window's market data: a book of 1000 levels (500 a side), a 60-entry
// trail, volume at 200 prices, and the reader's reusable batch.
void BM_WindowMemory(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    MarketDataStore store;
    MarketMessageReader reader;
    seed_book(store, reader, 500);
    std::string trades = R"({"events":[)";
    for (int i = 0; i < 200; ++i) {
      if (i) trades += ',';
      trades += R"({"type":"trade","size":"5","price":")" + price_text(400 + i) + "\"}";
    }
    trades += "]}";
    MarketBatch batch;
    reader.read_relay(trades, batch);
    store.apply(batch);
    MarketBatch hot;
    std::mt19937 rng(1);
    reader.read_direct(price_change(rng, 2), kToken, hot);
    bytes = store.state().footprint_bytes() + hot.events.capacity() * sizeof(MarketEvent) +
            hot.levels.capacity() * sizeof(Level);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["book_window_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WindowMemory)->Iterations(3);

}  // namespace
}  // namespace quorvane::marketdata
