// Positions and market profit: the relay's `/order/positions` and `/order/market-pnl`,
// and the data API's `/v2/positions` rows, read into one position form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"
#include "relay/decimal.h"
#include "relay/trades.h"

namespace quorvane::relay {

/// A position, from a relay record or a data API row (the first present of each pair of
/// names). Numbers come from numbers or numeric text; anything else counts as 0.
struct Position {
  std::string token_id;  ///< `asset`, `token_id`
  Decimal size;          ///< above 0
  Decimal avg_price;     ///< `avgPrice`, `avg_price`
  Decimal cur_price;     ///< `curPrice`, `cur_price`
  Decimal invested;      ///< `initialValue`, `initial_value`; else size × avg_price
  Decimal value;         ///< `currentValue`, `current_value`; else size × cur_price
  Decimal pnl;           ///< `cashPnl`, `cash_pnl`; else value − invested
  double pct_pnl = 0;    ///< `percentPnl`, `percent_pnl`; else pnl ÷ invested × 100
  std::string condition_id, event_id, opp_token_id, opp_outcome;
  std::string title, outcome, icon, end_date;
  bool redeemable = false;  ///< exactly true
};

/// Records without a token or with a size not above 0 are not positions.
[[nodiscard]] std::optional<Position> parse_position(const nlohmann::json& record);
[[nodiscard]] std::vector<Position> parse_positions(const nlohmann::json& list);

struct PositionsRead {
  std::vector<Position> rows;
  bool cut = false;
  bool from_data_api = false;
};

/// `direct`/`auto`: data API `/v2/positions` (user, limit 1000, 10 pages); `indirect` and
/// the `auto` fallback on 403 or 0: relay `/order/positions` (a non-list answer is empty).
[[nodiscard]] Task<ApiResult<PositionsRead>> fetch_positions(ApiClient& client, std::string wallet);

/// The relay's profit of one market for a wallet.
struct MarketPnl {
  std::vector<Position> positions;
  Decimal realized;  ///< 0 when not a number
  std::vector<Fill> fills;
  bool approx = false;
  bool taxaConhecida = false;  ///< exactly true
};
[[nodiscard]] MarketPnl parse_market_pnl(const nlohmann::json& answer);
[[nodiscard]] Task<ApiResult<MarketPnl>> relay_market_pnl(ApiClient& client,
                                                          std::string condition_id,
                                                          std::string wallet);

}  // namespace quorvane::relay
