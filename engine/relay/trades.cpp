#include "relay/trades.h"

#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

using fields::member;

std::string asset_of(const json& row) {
  std::string asset = fields::id_text(member(row, "asset"));
  return asset.empty() ? fields::id_text(member(row, "token_id")) : asset;
}

// Query lists are built outside coroutine bodies: g++ 12 cannot lower string-literal
// initializer lists inside a coroutine frame.
QueryParams history_query(std::string condition_id) {
  return {{"condition", std::move(condition_id)}, {"taker_only", "true"}, {"limit", "1000"}};
}

std::string relay_history_path(std::string condition_id) {
  return with_query("/data/trades", {{"market", std::move(condition_id)}, {"limit", "20000"}});
}

Task<ApiResult<TradeHistory>> history_direct(ApiClient& client, std::string condition_id) {
  auto pages = co_await client.data_paged("/v2/trades", history_query(std::move(condition_id)), 20);
  if (!pages) co_return pages.error();
  co_return TradeHistory{parse_trades(pages->rows), pages->cut, false};
}

Task<ApiResult<TradeHistory>> history_relay(ApiClient& client, std::string condition_id) {
  auto answer =
      co_await client.relay_request(relay_get(relay_history_path(std::move(condition_id))));
  if (!answer) co_return answer.error();
  co_return TradeHistory{parse_trades(answer->body), false, true};
}

}  // namespace

std::vector<Trade> parse_trades(const json& list) {
  std::vector<Trade> out;
  if (!list.is_array()) return out;
  for (const json& row : list) {
    if (!row.is_object()) continue;
    Trade t;
    t.asset = asset_of(row);
    t.price = fields::decimal(member(row, "price"));
    t.size = fields::decimal(member(row, "size"));
    t.timestamp = fields::number(member(row, "timestamp")).value_or(0);
    out.push_back(std::move(t));
  }
  return out;
}

Task<ApiResult<TradeHistory>> fetch_trade_history(ApiClient& client, std::string condition_id) {
  RouteFn<TradeHistory> direct = [&client, condition_id] {
    return history_direct(client, condition_id);
  };
  RouteFn<TradeHistory> relay = [&client, condition_id] {
    return history_relay(client, condition_id);
  };
  co_return co_await client.routed(direct, relay, Fallback::any);
}

std::vector<Fill> parse_fills(const json& list) {
  std::vector<Fill> out;
  if (!list.is_array()) return out;
  for (const json& row : list) {
    Fill f;
    f.asset = asset_of(row);
    const auto side = parse_side(member(row, "side"));
    const auto size = fields::decimal(member(row, "size"));
    const auto price = fields::decimal(member(row, "price"));
    if (f.asset.empty() || !side || !size || !size->positive() || !price) continue;
    f.side = *side;
    f.size = *size;
    f.price = *price;
    f.time = fields::number(fields::first_of(row, {"timestamp", "time"})).value_or(0);
    f.hash = fields::id_text(fields::first_of(row, {"hash", "transaction_hash"}));
    if (const json* taker = member(row, "taker"); taker && taker->is_boolean()) {
      f.taker = taker->get<bool>();
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace quorvane::relay
