// The ladder grid per book update: the change applied to the window's store, the rows
// model told, the cells of the viewport compared with what the page holds, and the Row
// records of the rows that changed. Both on a cent grid and on the finest ungrouped grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "foundation/preference_store.h"
#include "foundation/view_foundation.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_rows.h"
#include "ladder/ladder_view.h"
#include "marketdata/market_data_store.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using marketdata::EventKind;
using marketdata::kKeyScale;
using marketdata::Level;
using marketdata::MarketBatch;
using marketdata::MarketEvent;
using marketdata::PriceKey;
using nlohmann::json;

// What the page asks for: 40 rows in view and 10 of overscan on each side.
constexpr std::size_t kInView = 40;
constexpr std::size_t kOverscan = 10;
constexpr int kDepth = 50;  // levels a side
constexpr std::size_t kUpdates = 1024;

struct Shape {
  const char* name;
  int n;  // ticks per unit price
  bool group;
};

constexpr Shape kCent{"cent", 100, true};
constexpr Shape kFine{"fine", 10'000, false};

PriceKey key_of(const Shape& s, int k) { return static_cast<PriceKey>(k) * (kKeyScale / s.n); }

double size_of(std::mt19937& rng) {
  std::uniform_int_distribution<int> cents(1'000, 500'000);
  return cents(rng) / 100.0;
}

/// A book of `kDepth` levels a side around 0.50, the last trade there, and some trades
/// near the inside (volume, direction and trend cells are drawn).
MarketBatch seed(const Shape& s) {
  std::mt19937 rng(3);
  const int mid = s.n / 2;
  MarketBatch b;
  MarketEvent snap;
  snap.kind = EventKind::orderbook_snapshot;
  snap.has_bids = snap.has_asks = true;
  snap.bids.first = 0;
  for (int d = 1; d <= kDepth && mid - d > 0; ++d)
    b.levels.push_back({key_of(s, mid - d), size_of(rng)});
  snap.bids.count = static_cast<std::uint32_t>(b.levels.size());
  snap.asks.first = snap.bids.count;
  for (int d = 1; d <= kDepth && mid + d < s.n; ++d)
    b.levels.push_back({key_of(s, mid + d), size_of(rng)});
  snap.asks.count = static_cast<std::uint32_t>(b.levels.size()) - snap.bids.count;
  snap.tick_size = 1.0 / s.n;
  snap.last_trade_price = 0.5;
  b.events.push_back(snap);
  std::uniform_int_distribution<int> near(-4, 4);
  for (int i = 0; i < 40; ++i) {
    MarketEvent t;
    t.kind = EventKind::trade;
    t.price = key_of(s, i == 39 ? mid : mid + near(rng));
    t.size = size_of(rng);
    b.events.push_back(t);
  }
  return b;
}

/// Deltas of one to three levels among the five best of either side; one in five empties
/// its level, so the inside moves now and then.
std::vector<MarketBatch> updates(const Shape& s) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> count(1, 3);
  std::uniform_int_distribution<int> depth(0, 4);
  std::uniform_int_distribution<int> coin(0, 4);
  const int mid = s.n / 2;
  std::vector<MarketBatch> out(kUpdates);
  for (auto& b : out) {
    std::vector<Level> bids;
    std::vector<Level> asks;
    for (int i = count(rng); i > 0; --i) {
      const bool bid = coin(rng) % 2 == 0;
      const int d = depth(rng);
      const double size = coin(rng) == 0 ? 0 : size_of(rng);
      (bid ? bids : asks).push_back({key_of(s, bid ? mid - 1 - d : mid + 1 + d), size});
    }
    MarketEvent e;
    e.kind = EventKind::orderbook_delta;
    e.has_bids = !bids.empty();
    e.has_asks = !asks.empty();
    e.bids = {0, static_cast<std::uint32_t>(bids.size())};
    e.asks = {e.bids.count, static_cast<std::uint32_t>(asks.size())};
    b.levels = bids;
    b.levels.insert(b.levels.end(), asks.begin(), asks.end());
    b.events.push_back(e);
  }
  return out;
}

std::size_t viewport_first(std::size_t centre) {
  const std::size_t above = kInView / 2 + kOverscan;
  return centre > above ? centre - above : 0;
}

/// The rows model of one window and the viewport the page holds, updated the way the
/// ladder view does on each frame.
class RowsWindow {
 public:
  explicit RowsWindow(const Shape& s) : rows_(store_.state(), options(s)), updates_(updates(s)) {
    store_.subscribe([this](const marketdata::MarketData&, marketdata::FieldMask changed) {
      if (rows_.market_changed(changed)) sent_.invalidate();
    });
    store_.apply(seed(s));
    sent_.reset(viewport_first(rows_.centre_row()), kInView + 2 * kOverscan);
    (void)frame();
  }

  /// One update and the frame after it; returns the rows sent.
  std::size_t update(std::size_t i) {
    store_.apply(updates_[i % kUpdates], out_);
    return frame();
  }

 private:
  static LadderOptions options(const Shape& s) {
    LadderOptions o;
    o.groupTicks = s.group;
    return o;
  }

  std::size_t frame() {
    json changed = sent_.changed(rows_);
    benchmark::DoNotOptimize(changed);
    return changed.size();
  }

  marketdata::MarketDataStore store_;
  LadderRows rows_;
  std::vector<MarketBatch> updates_;
  marketdata::ApplyOutcome out_;
  SentRows sent_;
};

struct CountingSink : bridge::ViewSink {
  std::size_t bytes = 0;
  void push(std::string message) override { bytes += message.size(); }
};

/// A whole ladder view on a virtual clock: the same update, then the frame that sends
/// the meta record when it changed and the changed rows, serialised for the page.
class ViewWindow {
 public:
  explicit ViewWindow(const Shape& s) : updates_(updates(s)) {
    if (!s.group) LayoutRecord(foundation_.prefs()).update({{"groupTicks", false}});
    view_ = std::make_unique<LadderView>(
        LadderViewDeps{rt_, foundation_.prefs(), foundation_.language(), foundation_.diag(),
                       commands_, publisher_, account_},
        "/ladder?token=T&title=Bench&opp=O");
    view_->start();
    view_->store().apply(seed(s));
    const json args{{"first", viewport_first(view_->rows().centre_row())},
                    {"count", kInView + 2 * kOverscan}};
    commands_.dispatch({"ladder-1"},
                       json{{"id", 1}, {"cmd", "ladder_viewport"}, {"args", args}}.dump(),
                       [](std::string) {});
    rt_.advance(bridge::TopicPublisher::kFrameMs);
  }

  void update(std::size_t i) {
    view_->store().apply(updates_[i % kUpdates], out_);
    rt_.advance(bridge::TopicPublisher::kFrameMs);
  }
  [[nodiscard]] std::size_t bytes() const { return sink_.bytes; }

 private:
  runtime::FakeRuntime rt_;
  CountingSink sink_;
  bridge::CommandTable commands_;
  bridge::TopicPublisher publisher_{rt_, sink_};
  foundation::ViewFoundation foundation_{std::make_shared<foundation::PreferenceStore>(), rt_,
                                         "ladder-1", commands_, publisher_};
  trading::Account account_{rt_, foundation_.prefs().raw(), foundation_.diag(), true};
  std::unique_ptr<LadderView> view_;
  std::vector<MarketBatch> updates_;
  marketdata::ApplyOutcome out_;
};

using Clock = std::chrono::steady_clock;

struct Samples {
  std::vector<double> us;
  std::size_t rows = 0;

  template <class F>
  void time(F&& work) {
    const auto t0 = Clock::now();
    work();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  [[nodiscard]] double mean() const {
    double sum = 0;
    for (double v : us) sum += v;
    return us.empty() ? 0 : sum / static_cast<double>(us.size());
  }
  [[nodiscard]] double p99() {
    if (us.empty()) return 0;
    const auto k = std::min(us.size() - 1, us.size() * 99 / 100);
    std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(k), us.end());
    return us[k];
  }
};

std::string rows_label(const Samples& cent, const Samples& fine) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "rows sent per update: cent %.1f, fine %.1f",
                static_cast<double>(cent.rows) / static_cast<double>(cent.us.size()),
                static_cast<double>(fine.rows) / static_cast<double>(fine.us.size()));
  return buf;
}

// Each iteration is one update on each grid, timed apart; the headline is the slower.
void BM_LadderRowsUpdate(benchmark::State& state) {
  RowsWindow cent(kCent);
  RowsWindow fine(kFine);
  Samples c;
  Samples f;
  std::size_t i = 0;
  for (auto _ : state) {
    c.time([&] { c.rows += cent.update(i); });
    f.time([&] { f.rows += fine.update(i); });
    ++i;
  }
  state.SetLabel(rows_label(c, f));
  state.counters["ladder_rows_update_cent_us"] = c.mean();
  state.counters["ladder_rows_update_fine_us"] = f.mean();
  state.counters["ladder_rows_update_us"] = std::max(c.mean(), f.mean());
  state.counters["ladder_rows_update_p99_us"] = std::max(c.p99(), f.p99());
}
BENCHMARK(BM_LadderRowsUpdate);

// The same through the ladder view itself, with its meta record and the text for the page.
void BM_LadderViewFrame(benchmark::State& state) {
  ViewWindow cent(kCent);
  ViewWindow fine(kFine);
  Samples c;
  Samples f;
  std::size_t i = 0;
  for (auto _ : state) {
    c.time([&] { cent.update(i); });
    f.time([&] { fine.update(i); });
    ++i;
  }
  benchmark::DoNotOptimize(cent.bytes() + fine.bytes());
  state.counters["ladder_view_frame_cent_us"] = c.mean();
  state.counters["ladder_view_frame_fine_us"] = f.mean();
}
BENCHMARK(BM_LadderViewFrame);

}  // namespace
}  // namespace quorvane::ladder
