// Number formats of the ladder cells. Only the book amount follows the locale's grouping;
// odds, P&L and the compact and volume amounts always use a decimal point.
#pragma once

#include <string>

namespace quorvane::ladder {

enum class NumberLocale { pt, en };

/// pt-BR unless the interface language is English.
[[nodiscard]] NumberLocale locale_for_language(const std::string& lang);

/// 1.5K, 12.3M, 850.
[[nodiscard]] std::string compact_amount(double x);
/// Below 10,000 grouped by the locale (1.234 / 1,234), else compact.
[[nodiscard]] std::string book_amount(double x, NumberLocale locale);
/// Traded volume: empty when not above 0; 9999, 12.35K, 1.000M.
[[nodiscard]] std::string volume_amount(double x);
/// P&L figure: no decimals from 100 on, else 2; never "-0.00".
[[nodiscard]] std::string pnl_text(double value);
/// The odd 1 ÷ price with the row's decimals.
[[nodiscard]] std::string odd_text(double price, int decimals);

}  // namespace quorvane::ladder
