// Exact amounts from the exchange. Every Polymarket price, size and dollar amount is a whole
// number of millionths (token and collateral amounts have 6 decimals on chain), so an
// integer count of millionths holds them exactly: sums, differences and comparisons never
// drift the way doubles parsed from decimal text do.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::relay {

class Decimal {
 public:
  static constexpr std::int64_t kScale = 1'000'000;

  constexpr Decimal() = default;
  [[nodiscard]] static constexpr Decimal from_micros(std::int64_t micros) {
    Decimal d;
    d.micros_ = micros;
    return d;
  }
  /// Decimal text ("0.48", ".5", "-3", "1e-2"); more than 6 places round to the nearest
  /// millionth. Nothing unless the whole text is a finite number within ±9e12.
  [[nodiscard]] static std::optional<Decimal> parse(std::string_view text);
  /// A JSON number, rounded to the nearest millionth; nothing when not finite or too large.
  [[nodiscard]] static std::optional<Decimal> from_double(double value);

  [[nodiscard]] constexpr std::int64_t micros() const { return micros_; }
  [[nodiscard]] double to_double() const {
    return static_cast<double>(micros_) / static_cast<double>(kScale);
  }
  /// The shortest decimal text: "0.48", "10", "-0.000001".
  [[nodiscard]] std::string text() const;

  [[nodiscard]] constexpr bool positive() const { return micros_ > 0; }
  /// Strictly between 0 and 1: a price of an outcome token.
  [[nodiscard]] constexpr bool is_price() const { return micros_ > 0 && micros_ < kScale; }

  friend constexpr Decimal operator+(Decimal a, Decimal b) {
    return from_micros(a.micros_ + b.micros_);
  }
  friend constexpr Decimal operator-(Decimal a, Decimal b) {
    return from_micros(a.micros_ - b.micros_);
  }
  /// The product rounded to the nearest millionth.
  friend Decimal operator*(Decimal a, Decimal b);
  friend constexpr auto operator<=>(Decimal, Decimal) = default;
  friend constexpr bool operator==(Decimal, Decimal) = default;

 private:
  std::int64_t micros_ = 0;
};

/// 1 and 0.01, the usual tick.
inline constexpr Decimal kOne = Decimal::from_micros(Decimal::kScale);
inline constexpr Decimal kCent = Decimal::from_micros(Decimal::kScale / 100);

}  // namespace quorvane::relay
