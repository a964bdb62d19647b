#include "ladder/price_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::ladder {

using marketdata::key_price;
using marketdata::price_key;

PriceGrid::PriceGrid(double tick, bool group) : group_(group) {
  tick_ = std::isfinite(tick) && tick > 0 ? tick : 0.01;
  const double inverse = std::round(1.0 / tick_);
  // A tick above 1 or absurdly small still yields a bounded grid.
  n_ = static_cast<int>(std::clamp(inverse, 1.0, 1'000'000.0));
  r_ = group ? std::max(1, static_cast<int>(std::lround(n_ / 100.0))) : 1;
  low_ = std::min(r_ - 1, n_ - 1);
  high_ = std::min(99 * r_, n_ - 1);

  for (int k = 1; k <= low_; ++k) ticks_.push_back(k);
  for (int k = r_; k < high_; k += r_) {
    if (k > low_) ticks_.push_back(k);
  }
  for (int k = std::max(high_, low_ + 1); k <= n_ - 1; ++k) ticks_.push_back(k);

  prices_.reserve(ticks_.size());
  keys_.reserve(ticks_.size());
  for (int k : ticks_) {
    prices_.push_back(static_cast<double>(k) / static_cast<double>(n_));
    keys_.push_back(key_of_tick(k));
  }
  row_of_tick_.assign(static_cast<std::size_t>(n_) + 1, 0);
  std::size_t row = 0;
  for (int k = 1; k < n_; ++k) {
    while (row + 1 < ticks_.size() && ticks_[row + 1] <= k) ++row;
    row_of_tick_[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(row);
  }
}

PriceKey PriceGrid::key_of_tick(int k) const {
  return price_key(static_cast<double>(k) / static_cast<double>(n_));
}

long long PriceGrid::tick_number(double p) const {
  if (!std::isfinite(p)) return -1;
  return std::llround(p * n_);
}

int PriceGrid::span(double row_price) const { return edge_tick(tick_number(row_price)) ? 1 : r_; }

std::size_t PriceGrid::snap_index(double p) const {
  long long k = tick_number(p);
  if (n_ < 2 || ticks_.empty()) return 0;
  k = std::clamp<long long>(k, 1, n_ - 1);
  return row_of_tick_[static_cast<std::size_t>(k)];
}

double PriceGrid::snap(double p) const {
  if (prices_.empty()) return 0;
  return prices_[snap_index(p)];
}

bool PriceGrid::covers(double row_price, double p) const {
  const long long row = tick_number(row_price);
  const long long k = tick_number(p);
  return k >= row && k < row + span(row_price);
}

int PriceGrid::decimals(double row_price) const { return n_ > 100 && span(row_price) == 1 ? 3 : 2; }

bool PriceGrid::on_grid(PriceKey key) const {
  const long long k = std::llround(key_price(key) * n_);
  return k >= 1 && k < n_ && key_of_tick(static_cast<int>(k)) == key;
}

void PriceGrid::key_range(std::size_t row, PriceKey& lo, PriceKey& hi) const {
  const int k = ticks_[row];
  lo = keys_[row];
  hi = key_of_tick(k + span(prices_[row]) - 1);
}

double PriceGrid::sum(const marketdata::VolumeMap& map, std::size_t row) const {
  if (span(prices_[row]) == 1) return map.at(keys_[row]);
  PriceKey lo = 0;
  PriceKey hi = 0;
  key_range(row, lo, hi);
  const auto& e = map.entries();
  auto it = std::lower_bound(e.begin(), e.end(), lo,
                             [](const auto& entry, PriceKey key) { return entry.key < key; });
  double total = 0;
  for (; it != e.end() && it->key <= hi; ++it) {
    if (on_grid(it->key)) total += it->value;
  }
  return total;
}

double PriceGrid::sum(const marketdata::PriceLevels& side, std::size_t row) const {
  if (span(prices_[row]) == 1) return side.at(keys_[row]);
  PriceKey lo = 0;
  PriceKey hi = 0;
  key_range(row, lo, hi);
  const auto levels = side.levels();
  double total = 0;
  if (side.side() == marketdata::PriceLevels::Side::bid) {
    // Bids run ascending.
    auto it =
        std::lower_bound(levels.begin(), levels.end(), lo,
                         [](const marketdata::Level& l, PriceKey key) { return l.key < key; });
    for (; it != levels.end() && it->key <= hi; ++it) {
      if (on_grid(it->key)) total += it->size;
    }
  } else {
    // Asks run descending.
    auto it =
        std::lower_bound(levels.begin(), levels.end(), hi,
                         [](const marketdata::Level& l, PriceKey key) { return l.key > key; });
    for (; it != levels.end() && it->key >= lo; ++it) {
      if (on_grid(it->key)) total += it->size;
    }
  }
  return total;
}

int PriceGrid::dir_of(const marketdata::DirMap& dirs, const marketdata::VolumeMap& volume,
                      std::size_t row) const {
  if (span(prices_[row]) == 1) return dirs.at(keys_[row]);
  PriceKey lo = 0;
  PriceKey hi = 0;
  key_range(row, lo, hi);
  const auto& e = dirs.entries();
  auto it = std::lower_bound(e.begin(), e.end(), lo,
                             [](const auto& entry, PriceKey key) { return entry.key < key; });
  int dir = 0;
  double most = -std::numeric_limits<double>::infinity();
  for (; it != e.end() && it->key <= hi; ++it) {
    if (it->value == 0 || !on_grid(it->key)) continue;
    const double v = volume.at(it->key);
    if (v > most) {
      most = v;
      dir = it->value;
    }
  }
  return dir;
}

}  // namespace quorvane::ladder
