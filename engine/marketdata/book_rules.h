// The rules that read the top of the book: crossed, the mid-price on the tick grid, and
// which last trade price a snapshot may show. Pure functions, so the stream, the store and
// the ladder agree on them and one table of cases pins them down.
#pragma once

#include <optional>

#include "marketdata/price_levels.h"

namespace quorvane::marketdata {

inline constexpr double kDefaultTick = 0.01;

/// A tick above 0, else 0.01.
[[nodiscard]] double usable_tick(std::optional<double> tick);

/// Crossed: a bid above 0, an ask above 0 and the ask not above the bid. Takes the best
/// prices as the store holds them (an empty ask side reads as 1 or 0; neither crosses).
[[nodiscard]] bool is_crossed(double best_bid, double best_ask);

/// (bid + ask) ÷ 2 on the nearest multiple of the tick, rounded to 6 decimals.
[[nodiscard]] double mid_on_tick(double bid, double ask, double tick);

/// The ladder's mid: only while the book is open on both sides and not crossed
/// (bid > 0, ask < 1, bid < ask).
[[nodiscard]] std::optional<double> open_book_mid(double best_bid, double best_ask, double tick);

/// What a book snapshot offers for the last trade price.
struct SnapshotPriceInput {
  std::optional<double> offered;  ///< the snapshot's `last_trade_price`, parsed
  bool has_bids = false;
  bool has_asks = false;
  double best_bid = 0;
  double best_ask = 1;
  double tick = kDefaultTick;
  /// The store's current last price; used only when the snapshot repairs a live book.
  std::optional<double> current;
  bool ressync = false;
};

/// The offered price is trusted unless absent, 0, or (with both sides) more than 0.1
/// below the best bid or above the best ask.
[[nodiscard]] bool last_price_trusted(const SnapshotPriceInput& in);

/// The last price a snapshot shows: the offered one when trusted, else the first of the
/// current price (resync only), the mid, the best ask, the best bid; none for an empty book.
[[nodiscard]] std::optional<double> snapshot_last_price(const SnapshotPriceInput& in);

/// Top-of-book summary used by the crossed test and diagnostics.
struct BookSummary {
  double bid = 0;
  double ask = 0;
  bool cruzado = false;
  double vao = 0;
  double cotas = 0;
};

[[nodiscard]] BookSummary summarize(const PriceLevels& bids, const PriceLevels& asks);

}  // namespace quorvane::marketdata
