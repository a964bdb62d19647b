#include "orders/position_sources.h"

#include <algorithm>
#include <cctype>
#include <coroutine>
#include <utility>

#include "foundation/text.h"
#include "relay/answer_fields.h"
#include "relay/url.h"

namespace quorvane::orders {

using foundation::ascii_upper;

namespace {

using nlohmann::json;
using relay::ApiClient;
using relay::ApiResult;
using relay::Decimal;
using relay::Fill;
using relay::PagedRows;
using relay::QueryParams;
using relay::fields::first_of;
using relay::fields::member;
using runtime::Task;

constexpr int kPositionPages = 10;
constexpr int kActivityPages = 50;
constexpr int kTradePages = 50;
constexpr Decimal kSameSize = Decimal::from_micros(10'000);
constexpr Decimal kMergeSlack = Decimal::from_micros(1);

// ---- several reads at once

struct Join {
  std::size_t left = 0;
  std::coroutine_handle<> waiter;
};

// The last read to end resumes the waiter; each feeder stays suspended until its owner
// destroys it, so no frame is destroyed while it runs.
struct Arrive {
  Join& join;
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<>) noexcept {
    if (--join.left == 0 && join.waiter) return std::exchange(join.waiter, {});
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct AllArrived {
  Join& join;
  bool await_ready() const noexcept { return join.left == 0; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { join.waiter = handle; }
  void await_resume() const noexcept {}
};

Task<void> feed(Task<ApiResult<PagedRows>> task, std::optional<ApiResult<PagedRows>>& out,
                Join& join) {
  out.emplace(co_await std::move(task));
  co_await Arrive{join};
}

// Query lists are built outside coroutine bodies: g++ 12 cannot lower string-literal
// initializer lists inside a coroutine frame.
QueryParams positions_query(const std::string& wallet, const std::string& condition) {
  return {{"user", wallet}, {"condition", condition}, {"limit", "1000"}};
}
QueryParams activity_query(const std::string& wallet, const std::string& condition) {
  return {{"user", wallet},
          {"condition", condition},
          {"type", "TRADE,SPLIT,MERGE,REDEEM,CONVERSION"},
          {"sort_direction", "ASC"},
          {"start", "1"},
          {"limit", "1000"}};
}
QueryParams trades_query(const std::string& wallet, const std::string& condition, bool taker) {
  return {{"user", wallet},
          {"condition", condition},
          {"start", "1"},
          {"limit", "1000"},
          {"taker_only", taker ? "true" : "false"}};
}
std::string positions_path(const std::string& wallet) {
  return relay::with_query("/order/positions", {{"wallet", wallet}});
}

Task<ApiResult<RestReading>> from_data_api(ApiClient& client, std::string condition,
                                           std::string wallet) {
  Join join{4, {}};
  std::optional<ApiResult<PagedRows>> positions, activity, all_trades, taker_trades;
  std::vector<Task<void>> feeders;
  feeders.push_back(
      feed(client.data_paged("/v2/positions", positions_query(wallet, condition), kPositionPages),
           positions, join));
  feeders.push_back(
      feed(client.data_paged("/v2/activity", activity_query(wallet, condition), kActivityPages),
           activity, join));
  feeders.push_back(
      feed(client.data_paged("/v2/trades", trades_query(wallet, condition, false), kTradePages),
           all_trades, join));
  feeders.push_back(
      feed(client.data_paged("/v2/trades", trades_query(wallet, condition, true), kTradePages),
           taker_trades, join));
  for (Task<void>& f : feeders) f.start();
  co_await AllArrived{join};
  if (!*positions) co_return positions->error();
  if (!*activity) co_return activity->error();
  std::optional<PagedRows> all, taker;
  if (*all_trades) all = **all_trades;
  if (*taker_trades) taker = **taker_trades;
  co_return data_api_reading(**positions, **activity, all, taker);
}

Task<ApiResult<RestReading>> from_relay(ApiClient& client, std::string condition,
                                        std::string wallet) {
  auto pnl = co_await relay::relay_market_pnl(client, std::move(condition), std::move(wallet));
  if (!pnl) co_return pnl.error();
  co_return relay_reading(*pnl);
}

Task<ApiResult<RestReading>> from_relay_positions(ApiClient& client, std::string wallet) {
  auto answer = co_await client.relay_request(relay::relay_get(positions_path(wallet)));
  if (!answer) co_return answer.error();
  RestReading out;
  for (const relay::Position& p : relay::parse_positions(answer->body)) {
    out.rows.push_back(RestRow{p.token_id, p.size, p.avg_price, std::nullopt});
  }
  co_return out;
}

bool same_trade(const Fill& fill, const Fill& trade) {
  return trade.hash == fill.hash && trade.asset == fill.asset && trade.side == fill.side &&
         trade.size == fill.size && trade.price == fill.price;
}

}  // namespace

ActivityWalk walk_activity(const json& rows) {
  ActivityWalk walk;
  if (!rows.is_array()) return walk;
  json trades = json::array();
  for (const json& row : rows) {
    if (!row.is_object()) continue;
    const json* type_field = member(row, "type");
    const std::string type =
        type_field && type_field->is_string() ? ascii_upper(type_field->get<std::string>()) : "";
    if (type == "MERGE") {
      const auto m = relay::fields::decimal(member(row, "size"));
      std::vector<Holding*> held;
      for (auto& [token, h] : walk.holdings) {
        if (h.size.positive()) held.push_back(&h);
      }
      bool valid = m && m->positive() && held.size() == 2;
      if (valid) {
        for (Holding* h : held) valid = valid && *m <= h->size + kMergeSlack;
      }
      if (!valid) {
        walk.approx = true;
        continue;
      }
      Pico gain = pico_of(*m, relay::kOne);
      for (Holding* h : held) {
        const Pico share_cost =
            h->size == *m ? h->cost : scale(h->cost, m->micros(), h->size.micros());
        gain -= share_cost;
        if (*m >= h->size) {
          *h = Holding{};
        } else {
          h->size = h->size - *m;
          h->cost -= share_cost;
        }
      }
      walk.realized += gain;
      continue;
    }
    if (type != "TRADE") {
      walk.approx = true;
      continue;
    }
    const std::string asset = relay::fields::id_text(first_of(row, {"asset", "token_id"}));
    const auto side = relay::parse_side(member(row, "side"));
    const auto size = relay::fields::decimal(member(row, "size"));
    const auto price = relay::fields::decimal(member(row, "price"));
    if (asset.empty() || !side || !size || !size->positive() || !price) continue;
    trades.push_back(row);
    Holding& h = walk.holdings[asset];
    if (*side == relay::Side::buy) {
      h.size = h.size + *size;
      h.cost += pico_of(*size, *price);
      continue;
    }
    const Decimal sold = *size < h.size ? *size : h.size;
    if (!sold.positive()) continue;
    const Pico removed = sold == h.size ? h.cost : scale(h.cost, sold.micros(), h.size.micros());
    walk.realized += pico_of(sold, *price) - removed;
    h.size = h.size - sold;
    h.cost = h.size.positive() ? h.cost - removed : 0;
  }
  walk.fills = relay::parse_fills(trades);
  return walk;
}

void attach_taker_flags(std::vector<Fill>& fills, const json& all_trades,
                        const json& taker_trades) {
  const std::vector<Fill> all = relay::parse_fills(all_trades);
  const std::vector<Fill> takers = relay::parse_fills(taker_trades);
  std::vector<bool> used_all(all.size(), false), used_takers(takers.size(), false);
  auto use = [](const Fill& fill, const std::vector<Fill>& list, std::vector<bool>& used) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!used[i] && same_trade(fill, list[i])) {
        used[i] = true;
        return true;
      }
    }
    return false;
  };
  for (Fill& fill : fills) {
    if (use(fill, takers, used_takers)) {
      fill.taker = true;
    } else if (use(fill, all, used_all)) {
      fill.taker = false;
    }
  }
}

std::optional<relay::Position> data_api_position(const json& row) {
  if (!row.is_object()) return std::nullopt;
  json record = row;
  // The data API's own names for the record's fields.
  const std::pair<const char*, const char*> renames[] = {{"current_size", "size"},
                                                         {"current_price", "cur_price"},
                                                         {"entry_cost_usdc", "initial_value"},
                                                         {"unrealized_pnl", "cash_pnl"}};
  for (const auto& [from, to] : renames) {
    if (const json* value = member(row, from)) record[to] = *value;
  }
  return relay::parse_position(record);
}

RestReading data_api_reading(const PagedRows& positions, const PagedRows& activity,
                             const std::optional<PagedRows>& all_trades,
                             const std::optional<PagedRows>& taker_trades) {
  ActivityWalk walk = walk_activity(activity.rows);
  RestReading out;
  out.realized = walk.realized;
  out.approx = walk.approx || positions.cut || activity.cut;
  for (const json& row : positions.rows) {
    auto p = data_api_position(row);
    if (!p) continue;
    RestRow r{p->token_id, p->size, p->avg_price, std::nullopt};
    if (auto it = walk.holdings.find(p->token_id); it != walk.holdings.end()) {
      const Holding& h = it->second;
      const Decimal gap = h.size > p->size ? h.size - p->size : p->size - h.size;
      if (h.size.positive() && gap <= kSameSize) {
        r.cost = h.size == p->size ? h.cost : scale(h.cost, p->size.micros(), h.size.micros());
      }
    }
    out.rows.push_back(std::move(r));
  }
  const bool flags =
      all_trades && taker_trades && !all_trades->cut && !taker_trades->cut && !activity.cut;
  if (flags) attach_taker_flags(walk.fills, all_trades->rows, taker_trades->rows);
  out.fills = std::move(walk.fills);
  out.taxaConhecida = flags;
  return out;
}

RestReading relay_reading(const relay::MarketPnl& pnl) {
  RestReading out;
  for (const relay::Position& p : pnl.positions) {
    out.rows.push_back(RestRow{p.token_id, p.size, p.avg_price, std::nullopt});
  }
  out.realized = pico_of(pnl.realized, relay::kOne);
  out.approx = pnl.approx;
  out.fills = pnl.fills;
  out.taxaConhecida = pnl.taxaConhecida;
  return out;
}

Task<ApiResult<RestReading>> read_position(ApiClient& client, std::string condition,
                                           std::string wallet) {
  if (condition.empty()) co_return co_await from_relay_positions(client, std::move(wallet));
  relay::RouteFn<RestReading> direct = [&client, condition, wallet] {
    return from_data_api(client, condition, wallet);
  };
  relay::RouteFn<RestReading> relay = [&client, condition, wallet] {
    return from_relay(client, condition, wallet);
  };
  co_return co_await client.routed(direct, relay);
}

namespace {

Task<std::optional<RestReading>> read_optional(ApiClient& client, std::string condition,
                                               std::string wallet) {
  auto reading = co_await read_position(client, std::move(condition), std::move(wallet));
  if (!reading) co_return std::nullopt;
  co_return std::move(*reading);
}

}  // namespace

std::function<Task<std::optional<RestReading>>(std::string, std::string)> rest_source(
    ApiClient& client) {
  return [&client](std::string condition, std::string wallet) {
    return read_optional(client, std::move(condition), std::move(wallet));
  };
}

}  // namespace quorvane::orders
