// Normalised market events: the only form applied to the market data store. The relay
// sends them as is; the direct channel is converted into them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "marketdata/price_levels.h"

namespace quorvane::marketdata {

enum class EventKind : std::uint8_t {
  orderbook_snapshot,  ///< `orderbook_update` with `snapshot` true
  orderbook_delta,     ///< `orderbook_update` without `snapshot`
  trade,               ///< `trade`, `price_update` or the direct `last_trade_price`
  tick_size_change,
  error,
};

/// A range of levels inside the batch's level pool.
struct LevelRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct MarketEvent {
  EventKind kind = EventKind::orderbook_delta;
  bool has_bids = false;
  bool has_asks = false;
  LevelRange bids;
  LevelRange asks;
  /// Snapshot or tick change: the tick size, when given and parsable.
  std::optional<double> tick_size;
  /// Snapshot: the last trade price, when given and parsable.
  std::optional<double> last_trade_price;
  /// Trade: price key (absent when unusable) and size (absent when null or unusable).
  std::optional<PriceKey> price;
  std::optional<double> size;
  /// Error: index into the batch's messages.
  std::uint32_t message = 0;
};

/// The events of one socket message, in order, with their levels in one pool so that a
/// batch reused from message to message allocates nothing once warm.
///
/// Level sizes in the pool are finite and not negative: entries with unusable prices or
/// sizes are dropped by the reader, so applying a batch can never corrupt a book.
struct MarketBatch {
  std::vector<MarketEvent> events;
  std::vector<Level> levels;
  std::vector<std::string> messages;

  void clear() {
    events.clear();
    levels.clear();
    messages.clear();
  }
  [[nodiscard]] bool empty() const { return events.empty(); }
  [[nodiscard]] bool has_snapshot() const {
    for (const auto& e : events) {
      if (e.kind == EventKind::orderbook_snapshot) return true;
    }
    return false;
  }
  [[nodiscard]] std::span<const Level> range(LevelRange r) const {
    return std::span<const Level>(levels).subspan(r.first, r.count);
  }
  /// Appends another batch's events after this one's (used to flush buffered batches).
  void append(const MarketBatch& other);
};

/// A book snapshot fetched over REST, after normalisation.
struct BookSnapshot {
  std::vector<Level> bids;
  std::vector<Level> asks;
  /// Absent when the answer gave none that is a number.
  std::optional<double> last_trade_price;
  double tick_size = 0.01;
};

}  // namespace quorvane::marketdata
