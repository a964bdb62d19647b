// Trades and fills: the market's trade history (data API `/v2/trades`, or the relay's
// `/data/trades`) and the trader's fills as REST sources report them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"
#include "relay/decimal.h"
#include "relay/orders.h"

namespace quorvane::relay {

/// One trade of the market's history. Rows keep an unusable price or size as absent, so
/// that the reader can count them.
struct Trade {
  std::string asset;  ///< `asset`, else `token_id`
  std::optional<Decimal> price;
  std::optional<Decimal> size;
  double timestamp = 0;  ///< seconds
};

struct TradeHistory {
  std::vector<Trade> rows;
  bool cut = false;  ///< the page limit was reached with more pages left
  bool via_relay = false;
};

/// The rows of a list of trades (non-objects dropped).
[[nodiscard]] std::vector<Trade> parse_trades(const nlohmann::json& list);

/// `direct`/`auto`: data API `/v2/trades` (condition, taker_only, limit 1000, 20 pages);
/// `indirect` and the `auto` fallback on any failure: relay `/data/trades` (a non-list
/// answer is an empty history).
[[nodiscard]] Task<ApiResult<TradeHistory>> fetch_trade_history(ApiClient& client,
                                                                std::string condition_id);

/// A fill of the trader as REST sources report it.
struct Fill {
  double time = 0;    ///< seconds: `timestamp`, else `time`
  std::string asset;  ///< `asset`, else `token_id`
  Side side = Side::buy;
  Decimal size;
  Decimal price;
  std::string hash;           ///< `hash`, else `transaction_hash`; empty when absent
  std::optional<bool> taker;  ///< only when the source gives a boolean
};

/// Rows without an asset, a side, a size above 0 or a numeric price are dropped.
[[nodiscard]] std::vector<Fill> parse_fills(const nlohmann::json& list);

}  // namespace quorvane::relay
