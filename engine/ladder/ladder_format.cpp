#include "ladder/ladder_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quorvane::ladder {
namespace {

// Every visible row is formatted on each update: to_chars writes what printf's "%.*f"
// writes, without the format parsing and locale.
std::string fixed(double x, int decimals) {
  char buf[400];  // room for any finite double in fixed notation
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "";
  std::string s(buf, end);
  // A negative value that rounds to zero reads as zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace

NumberLocale locale_for_language(const std::string& lang) {
  return lang.rfind("en", 0) == 0 ? NumberLocale::en : NumberLocale::pt;
}

std::string compact_amount(double x) {
  if (!std::isfinite(x)) return "";
  if (x >= 1'000'000) return fixed(x / 1'000'000, 1) + "M";
  if (x >= 1'000) return fixed(x / 1'000, 1) + "K";
  return fixed(x, 0);
}

std::string book_amount(double x, NumberLocale locale) {
  if (!std::isfinite(x)) return "";
  if (x >= 10'000) return compact_amount(x);
  std::string digits = fixed(std::round(x), 0);
  const char sep = locale == NumberLocale::en ? ',' : '.';
  const std::size_t start = digits[0] == '-' ? 1 : 0;
  for (std::size_t pos = digits.size(); pos > start + 3; pos -= 3) {
    digits.insert(pos - 3, 1, sep);
  }
  return digits;
}

std::string volume_amount(double x) {
  if (!std::isfinite(x) || x <= 0) return "";
  if (x < 9'999.5) return fixed(std::round(x), 0);
  const bool millions = x >= 999'950;
  const double value = millions ? x / 1'000'000 : x / 1'000;
  std::string text;
  if (value >= 9'999.5) {
    text = fixed(value, 0);
  } else {
    char buf[64];
    // Four significant digits, trailing zeros kept (1.000M); the mantissa is below 10,000
    // here, so %g never switches to exponent form.
    std::snprintf(buf, sizeof buf, "%#.4g", value);
    text = buf;
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text + (millions ? "M" : "K");
}

std::string pnl_text(double value) {
  if (!std::isfinite(value)) return "";
  return fixed(value, std::fabs(value) >= 100 ? 0 : 2);
}

std::string odd_text(double price, int decimals) {
  if (!std::isfinite(price) || price <= 0) return "";
  return fixed(1.0 / price, decimals);
}

}  // namespace quorvane::ladder
