// Where a position refresh reads the trader's position and realised result: the relay's
// market profit, or Polymarket's data API (positions, activity and trades read at the same
// time, the realised result computed from the activity), chosen by the transport mode; and
// the relay's position list when the window has no market condition.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orders/position_book.h"
#include "relay/api_client.h"
#include "relay/positions.h"
#include "relay/trades.h"

namespace quorvane::orders {

/// The realised result of an activity list walked in ascending order, and what each token
/// holds at the end of it.
struct ActivityWalk {
  Pico realized = 0;
  bool approx = false;  ///< another activity type, or a merge that could not be valued
  std::map<std::string, Holding> holdings;
  std::vector<relay::Fill> fills;  ///< the trade rows
};
[[nodiscard]] ActivityWalk walk_activity(const nlohmann::json& rows);

/// Marks each fill taker (an unused taker-only trade with the same hash, token, side, size
/// and price) or maker (an unused trade of the full list); each trade is used once.
void attach_taker_flags(std::vector<relay::Fill>& fills, const nlohmann::json& all_trades,
                        const nlohmann::json& taker_trades);

/// A data API position row read as a position record (`current_size` and friends).
[[nodiscard]] std::optional<relay::Position> data_api_position(const nlohmann::json& row);

/// The three data API reads put together; the trade reads are absent when they failed.
[[nodiscard]] RestReading data_api_reading(const relay::PagedRows& positions,
                                           const relay::PagedRows& activity,
                                           const std::optional<relay::PagedRows>& all_trades,
                                           const std::optional<relay::PagedRows>& taker_trades);

/// The relay's `/order/market-pnl` answer as a reading.
[[nodiscard]] RestReading relay_reading(const relay::MarketPnl& pnl);

/// With a condition: `indirect` the relay, `direct` the data API, `auto` the data API and the
/// relay after a 403 or a network failure. Without: the relay's `/order/positions`.
[[nodiscard]] runtime::Task<relay::ApiResult<RestReading>> read_position(relay::ApiClient& client,
                                                                         std::string condition,
                                                                         std::string wallet);

/// The book's REST port on a client (failures read as nothing).
[[nodiscard]] std::function<runtime::Task<std::optional<RestReading>>(std::string, std::string)>
rest_source(relay::ApiClient& client);

}  // namespace quorvane::orders
