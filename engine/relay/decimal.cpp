#include "relay/decimal.h"

#include <cmath>
#include <cstdlib>

namespace quorvane::relay {

namespace {

constexpr double kLimit = 9e12;

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Decimal> Decimal::from_double(double value) {
  if (!std::isfinite(value) || std::fabs(value) > kLimit) return std::nullopt;
  return from_micros(std::llround(value * static_cast<double>(kScale)));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') ++i;
  std::int64_t whole = 0, fraction = 0;
  int places = 0, digits = 0;
  bool rest = false;  // digits past the sixth place
  for (; i < text.size() && digit(text[i]); ++i, ++digits) {
    if (whole > static_cast<std::int64_t>(kLimit)) return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && digit(text[i]); ++i, ++digits) {
      if (places < 6) {
        fraction = fraction * 10 + (text[i] - '0');
        ++places;
      } else {
        rest = true;
      }
    }
  }
  if (digits == 0) return std::nullopt;
  if (i == text.size() && !rest) {
    if (whole > static_cast<std::int64_t>(kLimit)) return std::nullopt;
    for (int p = places; p < 6; ++p) fraction *= 10;
    const std::int64_t micros = whole * kScale + fraction;
    return from_micros(negative ? -micros : micros);
  }
  // Exponents and long fractions: read as a number and rounded to millionths.
  if (i < text.size() && text[i] != 'e' && text[i] != 'E') return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return from_double(value);
}

std::string Decimal::text() const {
  const bool negative = micros_ < 0;
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(micros_ + 1)) + 1
                                           : static_cast<std::uint64_t>(micros_);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / kScale);
  std::uint64_t fraction = magnitude % kScale;
  if (fraction != 0) {
    std::string places = std::to_string(fraction);
    places.insert(0, 6 - places.size(), '0');
    while (places.back() == '0') places.pop_back();
    out += "." + places;
  }
  return out;
}

Decimal operator*(Decimal a, Decimal b) {
  const long double product = static_cast<long double>(a.micros_) * b.micros_ / Decimal::kScale;
  return Decimal::from_micros(static_cast<std::int64_t>(std::llround(product)));
}

}  // namespace quorvane::relay
