#include "marketdata/price_levels.h"

#include <algorithm>
#include <charconv>

namespace quorvane::marketdata {

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<PriceKey> parse_price_key(std::string_view text) {
  auto value = parse_decimal(text);
  if (!value || !(*value > 0.0) || !(*value < 1.0)) return std::nullopt;
  PriceKey key = price_key(*value);
  if (key <= 0 || key >= kKeyScale) return std::nullopt;
  return key;
}

std::vector<Level>::iterator PriceLevels::find_slot(PriceKey key) {
  return std::lower_bound(levels_.begin(), levels_.end(), key,
                          [this](const Level& l, PriceKey k) { return before(l.key, k); });
}

std::vector<Level>::const_iterator PriceLevels::find_slot(PriceKey key) const {
  return std::lower_bound(levels_.begin(), levels_.end(), key,
                          [this](const Level& l, PriceKey k) { return before(l.key, k); });
}

double PriceLevels::at(PriceKey key) const {
  auto it = find_slot(key);
  return it != levels_.end() && it->key == key ? it->size : 0.0;
}

bool PriceLevels::set(PriceKey key, double size) {
  // Most updates touch the best few prices at the back: look there before searching.
  auto it = levels_.end();
  if (levels_.empty() || before(levels_.back().key, key)) {
    it = levels_.end();
  } else if (levels_.back().key == key) {
    it = levels_.end() - 1;
  } else {
    it = find_slot(key);
  }
  const bool present = it != levels_.end() && it->key == key;
  if (!(size > 0.0)) {
    if (!present) return false;
    levels_.erase(it);
    return true;
  }
  if (present) {
    if (it->size == size) return false;
    it->size = size;
    return true;
  }
  levels_.insert(it, Level{key, size});
  return true;
}

void PriceLevels::assign(std::span<const Level> levels) {
  levels_.clear();
  levels_.reserve(levels.size());
  for (const Level& l : levels) levels_.push_back(l);
  // Stable so that, among equal keys, the last one given stays last and wins below.
  std::stable_sort(levels_.begin(), levels_.end(),
                   [this](const Level& a, const Level& b) { return before(a.key, b.key); });
  std::size_t out = 0;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (i + 1 < levels_.size() && levels_[i + 1].key == levels_[i].key) continue;
    if (!(levels_[i].size > 0.0)) continue;
    levels_[out++] = levels_[i];
  }
  levels_.resize(out);
}

bool operator==(const PriceLevels& a, const PriceLevels& b) {
  if (a.side_ != b.side_ || a.levels_.size() != b.levels_.size()) return false;
  for (std::size_t i = 0; i < a.levels_.size(); ++i) {
    if (a.levels_[i].key != b.levels_[i].key || a.levels_[i].size != b.levels_[i].size) {
      return false;
    }
  }
  return true;
}

}  // namespace quorvane::marketdata
