// The rows of a ladder: one per tick between the lowest and highest tradable price, fine
// ticks optionally grouped by the cent, and look-ups of the store's price-keyed maps over
// the ticks a row covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "marketdata/market_data_store.h"
#include "marketdata/price_levels.h"

namespace quorvane::ladder {

using marketdata::PriceKey;

class PriceGrid {
 public:
  /// `tick` ≤ 0 (or not finite) counts as 0.01; `group` folds fine ticks into cent rows.
  PriceGrid(double tick = 0.01, bool group = true);

  [[nodiscard]] int n() const { return n_; }
  /// The grouping factor (1 without grouping).
  [[nodiscard]] int r() const { return r_; }
  [[nodiscard]] double tick() const { return tick_; }
  [[nodiscard]] bool grouped() const { return group_; }
  [[nodiscard]] std::size_t size() const { return ticks_.size(); }

  /// Row prices, ascending: each the correctly rounded k ÷ n, equal to the double parsed
  /// from the exchange's decimal text for that level.
  [[nodiscard]] const std::vector<double>& prices() const { return prices_; }
  [[nodiscard]] double price(std::size_t row) const { return prices_[row]; }
  /// The tick number k of an ascending row.
  [[nodiscard]] int tick_of_row(std::size_t row) const { return ticks_[row]; }
  [[nodiscard]] PriceKey key_of_row(std::size_t row) const { return keys_[row]; }
  /// The store's key of tick k (the same key its parser gives the decimal text).
  [[nodiscard]] PriceKey key_of_tick(int k) const;

  /// round(p·n), not clamped.
  [[nodiscard]] long long tick_number(double p) const;
  [[nodiscard]] bool edge_tick(long long k) const { return k <= low_ || k >= high_; }

  [[nodiscard]] int span(double row_price) const;
  /// The row price whose row contains p.
  [[nodiscard]] double snap(double p) const;
  /// Ascending row index of the row containing p.
  [[nodiscard]] std::size_t snap_index(double p) const;
  [[nodiscard]] bool covers(double row_price, double p) const;
  [[nodiscard]] int decimals(double row_price) const;

  /// Sum of a map over the ticks of an ascending row; keys that are not exact ticks of
  /// this grid never count. O(log m + keys in the row).
  [[nodiscard]] double sum(const marketdata::VolumeMap& map, std::size_t row) const;
  [[nodiscard]] double sum(const marketdata::PriceLevels& side, std::size_t row) const;
  /// Trade direction shown for the row: the tick's own direction for a single tick, else
  /// the direction of the covered tick with the most volume (first on ties, upward).
  [[nodiscard]] int dir_of(const marketdata::DirMap& dirs, const marketdata::VolumeMap& volume,
                           std::size_t row) const;

  friend bool operator==(const PriceGrid& a, const PriceGrid& b) {
    return a.n_ == b.n_ && a.r_ == b.r_;
  }

 private:
  [[nodiscard]] bool on_grid(PriceKey key) const;
  /// The key range [lo, hi] of an ascending row's ticks.
  void key_range(std::size_t row, PriceKey& lo, PriceKey& hi) const;

  double tick_;
  bool group_;
  int n_;
  int r_;
  int low_;   ///< i: ticks 1 … i are rows of their own
  int high_;  ///< a: ticks a … n−1 are rows of their own
  std::vector<int> ticks_;
  std::vector<double> prices_;
  std::vector<PriceKey> keys_;
  std::vector<std::uint32_t> row_of_tick_;  ///< by k, 0 … n
};

}  // namespace quorvane::ladder
