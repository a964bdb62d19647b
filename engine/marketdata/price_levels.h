// Price keys and the per-side level map of the order book.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane::marketdata {

/// A price in millionths. Every Polymarket tick (0.1 down to 0.0001) is a whole number of
/// millionths, so keys compare exactly where doubles parsed from text might not.
using PriceKey = std::int64_t;

inline constexpr PriceKey kKeyScale = 1'000'000;

/// The double for a key: the correctly rounded quotient, i.e. the same double that parsing
/// the decimal text gives and that k / N gives for a grid price, so look-ups hit exactly.
[[nodiscard]] inline double key_price(PriceKey key) {
  return static_cast<double>(key) / static_cast<double>(kKeyScale);
}

/// Nearest key of a finite price (rounds to 6 decimals).
[[nodiscard]] inline PriceKey price_key(double price) {
  return static_cast<PriceKey>(std::llround(price * static_cast<double>(kKeyScale)));
}

/// `price` rounded to 6 decimals, as a key double.
[[nodiscard]] inline double round6(double value) {
  return static_cast<double>(std::llround(value * 1e6)) / 1e6;
}

/// Parses decimal text ("0.48", ".48", "1e-2") strictly; nullopt unless the whole text is a
/// finite number.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

/// Parses a price of an outcome token: finite, strictly between 0 and 1 once rounded to 6
/// decimals. Returns its key.
[[nodiscard]] std::optional<PriceKey> parse_price_key(std::string_view text);

struct Level {
  PriceKey key;
  double size;
};

/// One side of a book: price key to resting size, no zero sizes. Stored as a flat sorted
/// array with the best price at the back (bids ascending, asks descending), because nearly
/// all activity happens at the top of the book and inserting there moves almost nothing.
class PriceLevels {
 public:
  enum class Side : std::uint8_t { bid, ask };

  explicit PriceLevels(Side side) : side_(side) {}

  [[nodiscard]] Side side() const { return side_; }
  [[nodiscard]] bool empty() const { return levels_.empty(); }
  [[nodiscard]] std::size_t size() const { return levels_.size(); }

  /// Levels from the worst price to the best. O(1).
  [[nodiscard]] std::span<const Level> levels() const { return levels_; }

  /// The best level (highest bid, lowest ask). O(1).
  [[nodiscard]] std::optional<Level> best() const {
    if (levels_.empty()) return std::nullopt;
    return levels_.back();
  }

  /// Resting size at a key, 0 when absent. O(log n).
  [[nodiscard]] double at(PriceKey key) const;
  /// Resting size at a price (rounded to its key), 0 when absent.
  [[nodiscard]] double at_price(double price) const { return at(price_key(price)); }

  /// Sets a level; a size that is not above 0 removes it. Returns whether anything changed.
  /// O(log n) plus the distance from the insertion point to the best price.
  bool set(PriceKey key, double size);

  /// Replaces every level; later duplicates of a key win, non-positive sizes are dropped.
  void assign(std::span<const Level> levels);

  void clear() { levels_.clear(); }

  [[nodiscard]] std::size_t capacity_bytes() const { return levels_.capacity() * sizeof(Level); }

  friend bool operator==(const PriceLevels& a, const PriceLevels& b);

 private:
  [[nodiscard]] bool before(PriceKey a, PriceKey b) const {
    return side_ == Side::bid ? a < b : a > b;
  }
  [[nodiscard]] std::vector<Level>::iterator find_slot(PriceKey key);
  [[nodiscard]] std::vector<Level>::const_iterator find_slot(PriceKey key) const;

  Side side_;
  std::vector<Level> levels_;
};

}  // namespace quorvane::marketdata
