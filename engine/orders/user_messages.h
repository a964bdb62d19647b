// Reading the user channel: the frames the relay or Polymarket sends, turned into order
// and trade events, and a trade turned into the legs of the trader's own orders. Pure:
// no clock, no state. Every reader tolerates any JSON; odd fields read as absent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/decimal.h"
#include "relay/orders.h"

namespace quorvane::orders {

enum class UserEventType { order, trade };

/// One order or trade report, whichever form it came in.
struct UserEvent {
  UserEventType type = UserEventType::order;
  std::string token_id;
  std::string status;
  nlohmann::json payload;
};

/// "user_order" or "user_trade".
[[nodiscard]] std::string_view event_type_name(UserEventType type);

/// Every event of one text frame: the relay's {type user_order|user_trade, payload}, or
/// Polymarket's object or list of objects. Text that is not JSON gives nothing.
[[nodiscard]] std::vector<UserEvent> read_user_messages(std::string_view text);

/// Upper case, without Polymarket's "TRADE_STATUS_" / "ORDER_STATUS_" enum prefixes.
[[nodiscard]] std::string normalised_status(const nlohmann::json* value);

/// Epoch milliseconds from a time in seconds or in milliseconds (number or text).
[[nodiscard]] std::optional<std::int64_t> epoch_ms(const nlohmann::json* value);

struct MakerEntry {
  std::string order_id;
  std::string token;  ///< `asset_id`, else `token_id`
  std::optional<relay::Side> side;
  std::optional<relay::Decimal> matched;
  std::optional<relay::Decimal> price;
};

struct Trade {
  std::string id;
  std::string status;         ///< normalised_status
  std::optional<bool> taker;  ///< `trader_side`: TAKER true, MAKER false, else unknown
  std::string taker_order_id;
  std::string token;  ///< `asset_id`, else `token_id`
  std::optional<relay::Side> side;
  std::optional<relay::Decimal> size;
  std::optional<relay::Decimal> price;
  std::string transaction_hash;
  std::vector<MakerEntry> makers;
  std::optional<std::int64_t> match_time_ms;  ///< `match_time`, `matchtime`, else `timestamp`
  std::optional<std::int64_t> bucket_index;
};

/// Nothing for a payload that is not an object or has no id.
[[nodiscard]] std::optional<Trade> read_trade(const nlohmann::json& payload);

/// The size-weighted mean maker price seen from the trade's token, when the makers' matched
/// amounts add up to the trade's size within 0.1 %.
[[nodiscard]] std::optional<relay::Decimal> effective_taker_price(const Trade& trade);

/// One own order's share of one trade; its key is "{trade id}:{order id}".
struct FillLeg {
  std::string key;
  std::string order_id;
  std::string token;
  relay::Side side = relay::Side::buy;
  relay::Decimal quantity;
  relay::Decimal price;
  bool taker = false;
};

/// The legs of the trader's own orders. `is_own` says whether an order id is the
/// trader's; legs lacking an order id, a positive quantity, a price or a side are skipped.
[[nodiscard]] std::vector<FillLeg> trade_legs(
    const Trade& trade, const std::function<bool(const std::string&)>& is_own);

/// The fee-like members of a payload (`fee_rate_bps`, and names with fee, tax, comm or
/// rebate), for the diagnostic log only.
[[nodiscard]] nlohmann::json fee_fields(const nlohmann::json& payload);

}  // namespace quorvane::orders
