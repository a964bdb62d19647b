// Orders: the order record as Polymarket or the relay gives it, the answers to placing and
// cancelling one, and the relay endpoints that place, cancel and list orders. Signed CLOB
// calls go through ApiClient::signed_call; their answers are read with the parsers here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"
#include "relay/decimal.h"

namespace quorvane::relay {

enum class Side { buy, sell };

/// "BUY" or "SELL" in any case.
[[nodiscard]] std::optional<Side> parse_side(const nlohmann::json* value);

/// An order of the trader. Records without an outcome token, a side of BUY or SELL
/// (any case), a price or a size are not orders.
struct Order {
  std::string id;
  std::string asset_id;  ///< `asset_id`, else `token_id`
  Side side = Side::buy;
  Decimal price;
  Decimal original_size;  ///< `original_size`, else `size`
  Decimal size_matched;   ///< 0 when absent
  std::string status;
  [[nodiscard]] Decimal remaining() const { return original_size - size_matched; }
  friend bool operator==(const Order&, const Order&) = default;
};

[[nodiscard]] std::optional<Order> parse_order(const nlohmann::json& record);
/// The orders of a list (or of {`data`: list}); entries that are not orders are dropped.
[[nodiscard]] std::vector<Order> parse_orders(const nlohmann::json& list);

/// Polymarket's answer to an order post.
struct OrderAnswer {
  std::string order_id;  ///< the first present of `order_id`, `orderID`, `orderId`, `id`
  std::string status;
  std::optional<Decimal> making_amount;
  std::optional<Decimal> taking_amount;
  std::vector<std::string> trade_ids;
  bool refused = false;  ///< `success` false inside a 2xx answer
  std::string error;     ///< fields::refusal_text
};
[[nodiscard]] OrderAnswer parse_order_answer(const nlohmann::json& answer);

struct CancelAnswer {
  std::vector<std::string> canceled;
  std::map<std::string, std::string> not_canceled;  ///< order id to the reason
};
[[nodiscard]] CancelAnswer parse_cancel_answer(const nlohmann::json& answer);

/// The relay's GET `/order/open`; an answer that is not a list fails with kUnreadable.
[[nodiscard]] Task<ApiResult<std::vector<Order>>> relay_open_orders(ApiClient& client);
/// POST `/order/buy-signed` with the signed buy payload.
[[nodiscard]] Task<ApiResult<OrderAnswer>> buy_signed(ApiClient& client, nlohmann::json payload);
/// POST `/order/buy` or `/order/sell` with a plain order.
[[nodiscard]] Task<ApiResult<OrderAnswer>> plain_order(ApiClient& client, Side side,
                                                       std::string token_id, double price,
                                                       double size);
/// DELETE `/order/{order id}`.
[[nodiscard]] Task<ApiResult<CancelAnswer>> relay_cancel_order(ApiClient& client,
                                                               std::string order_id);

}  // namespace quorvane::relay
