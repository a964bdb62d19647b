// The rules of trading from the ladder, free of any window: how many shares a click means in
// each value mode, the shares free to sell, pairs and excesses, the netting plan of a Back or
// Lay click, the exit plan at an odd, the legs of a close at market with their expected fills,
// and the phrases these decisions show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/notice.h"
#include "orders/order_submitter.h"
#include "orders/position_book.h"
#include "relay/orders.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

using foundation::Notice;
using foundation::Phrase;

inline constexpr double kCent = 0.01;
/// The smallest sale the exchange takes as a resting order.
inline constexpr double kMinSellShares = 5;
/// A sell reservation counts against free shares until its order shows, this long at most.
inline constexpr runtime::Millis kReservationMs = 12'000;
/// A buy in flight counts as already held this long.
inline constexpr runtime::Millis kBuyingMs = 15'000;
/// Ids of orders still being placed; never sent to a cancel.
inline constexpr std::string_view kTempPrefix = "temp_";

/// floor(x·100) ÷ 100, robust to the binary representation of cents (0.29·100).
[[nodiscard]] double floor_cent(double x);
/// Rounded to 2 decimals.
[[nodiscard]] double round_cent(double x);
/// `price` to the nearest multiple of `tick` (0.01 when not in (0, 1)), 6 decimals.
[[nodiscard]] double round_to_tick(double price, double tick);
/// `cotas`, `stake` and `liability` are kept; anything else reads as `cotas`.
[[nodiscard]] std::string_view value_mode_of(std::string_view text);
/// cotas → stake → liability → cotas.
[[nodiscard]] std::string_view next_value_mode(std::string_view mode);

/// Shares of a click of size `size` at row price `price`; nothing when not a finite number.
[[nodiscard]] std::optional<double> click_shares(double size, double price, bool lay,
                                                 std::string_view mode);

/// Shares of `token` free to sell: `held` minus the remaining shares of own open SELL orders on
/// it (unless `ignore_open_sells`), minus young reservations whose order is not yet working;
/// floored at 0.
[[nodiscard]] double free_shares(double held, const std::string& token,
                                 const std::vector<relay::Order>& working,
                                 const std::vector<orders::Reservation>& reservations,
                                 runtime::Millis now, bool ignore_open_sells = false);
/// Own open SELL orders on `token` with shares left.
[[nodiscard]] int open_sells(const std::string& token, const std::vector<relay::Order>& working);

struct Pairs {
  double pairs = 0;
  double back_excess = 0;  ///< floored to the cent
  double lay_excess = 0;
  friend bool operator==(const Pairs&, const Pairs&) = default;
};
[[nodiscard]] Pairs pairs_of(double size, double opp_size);

/// Minimum order: 5 shares and $1. `barrou` says why it fails: "cotas", "usd" or "".
struct Minimum {
  bool ok = true;
  std::string barrou;
};
[[nodiscard]] Minimum check_minimum(double shares, double price);
/// "mínimo de 5 cotas" / "mínimo de $1".
[[nodiscard]] Phrase minimum_phrase(std::string_view barrou);

struct Netting {
  double abater = 0;       ///< shares of the opposite position to sell
  double jaHedgeado = 0;   ///< would reduce, but locked in own orders
  double abrir = 0;        ///< shares to buy
  double entradaPura = 0;  ///< new exposure: the opposite side is already covered
  friend bool operator==(const Netting&, const Netting&) = default;
};
/// `h` shares clicked; `b` the opposite position; `free` its free shares; `covered` the
/// target side's shares held or being bought.
[[nodiscard]] Netting netting(double h, double b, double free, double covered);

/// What a Back or Lay click does, in order: an optional sale, then a buy, or a stop.
struct ClickPlan {
  enum class Stop { none, locked, abatido, nada_a_abrir };
  Netting n;
  bool dust = false;  ///< a sale under the minimum, skipped
  double sell = 0;    ///< shares of the opposite position sold first
  double buy = 0;     ///< shares bought after the sale succeeded
  /// `locked` stops before anything; the others after the sale.
  Stop stop = Stop::none;
  std::string barrou;  ///< why the leftover does not make an order
};
/// `u` is the buy's limit price.
[[nodiscard]] ClickPlan plan_click(double h, double u, double b, double free, double covered);

struct ExitPlan {
  Pairs pairs;
  double sell_back = 0;  ///< S_B: this outcome at p
  double sell_lay = 0;   ///< S_L: the opposite outcome at 1 − p
  double buy_lay = 0;    ///< O_L: the opposite outcome at 1 − p
  double buy_back = 0;   ///< O_B: this outcome at p
  /// Shares held in own orders: (size − F_B) + (oppSize − F_L).
  double locked = 0;
  [[nodiscard]] bool empty() const {
    return sell_back < kCent && sell_lay < kCent && buy_lay < kCent && buy_back < kCent;
  }
};
/// Legs needing the opposite outcome are empty without it.
[[nodiscard]] ExitPlan plan_exit(const orders::LadderPosition& pos, double free_back,
                                 double free_lay, bool has_opposite);
/// The result if the exit at `price` fills.
[[nodiscard]] double exit_result(const orders::LadderPosition& pos, double price);

struct BookSide {
  /// (price, size), best first.
  std::vector<std::pair<double, double>> levels;
};
/// The average price of selling `quantity` into `bids` (best first); 0 when nothing fills.
/// Levels with size ≤ 0 or a price outside (0, 1) are skipped.
[[nodiscard]] double expected_fill(double quantity, const BookSide& bids);
/// The same for the opposite outcome, sold into this outcome's asks at 1 − ask.
[[nodiscard]] double expected_fill_opposite(double quantity, const BookSide& asks);

struct CloseBook {
  double bestBid = 0;
  double bestAsk = 1;
  std::optional<double> current;
  BookSide bids;  ///< highest first
  BookSide asks;  ///< lowest first
};

struct CloseLeg {
  bool opposite = false;  ///< the opposite outcome's excess
  double quantity = 0;
  double limit = 0;
  double fallback = 0;
  double expected = 0;
  bool sellable = false;
  double average = 0;  ///< what the shares cost each
};
struct ClosePlan {
  Pairs pairs;
  std::vector<CloseLeg> legs;
  [[nodiscard]] std::size_t sellable() const;
  /// Σ quantity × fallback: what the position is worth on the book now.
  [[nodiscard]] double worth() const;
  /// Σ (expected, or fallback when 0, − average) × quantity.
  [[nodiscard]] double result() const;
  [[nodiscard]] double quantity() const;
};
/// `tick` bounds the limits from below.
[[nodiscard]] ClosePlan plan_close(const orders::LadderPosition& pos, const CloseBook& book,
                                   bool has_opposite, double tick);

// ---- texts

/// Dollars with 2 decimals and a sign: "+$1,50" / "-$0.20" parts {sign, amount}.
[[nodiscard]] std::string signed_money(double value, bool portuguese);
/// The label of the sales of an exit: "Travar em 2.50".
[[nodiscard]] std::string lock_label(double price, bool portuguese);
[[nodiscard]] std::string reduce_label(bool lay_click, bool portuguese);
[[nodiscard]] std::string close_label(bool opposite, bool portuguese);

[[nodiscard]] Notice dust_notice(double sobra, bool portuguese);
[[nodiscard]] Notice locked_notice(double livres, double presas, bool portuguese);
[[nodiscard]] Notice reduction_refused_notice(double abater, double abrir, bool portuguese);
[[nodiscard]] Notice leftover_notice(bool sold, double abrir, double price, std::string_view barrou,
                                     bool portuguese);
[[nodiscard]] Notice already_locked_notice(const Pairs& pairs, const orders::LadderPosition& pos,
                                           bool portuguese);
[[nodiscard]] Notice cant_place_notice(double locked, bool portuguese);
[[nodiscard]] Notice exit_notice(double price, double result, bool portuguese);
[[nodiscard]] Notice confirm_close_notice(const ClosePlan& plan, std::size_t open_orders,
                                          bool portuguese);
[[nodiscard]] Notice no_counterparty_notice(double worth, bool portuguese);
[[nodiscard]] Notice trade_notice(std::string_view name, bool destructive,
                                  std::vector<std::string> args = {});

}  // namespace quorvane::ladder
