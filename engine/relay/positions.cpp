#include "relay/positions.h"

#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

using fields::first_of;
using fields::member;

std::optional<Decimal> amount(const json& row, const char* a, const char* b) {
  return fields::decimal(first_of(row, {a, b}));
}

std::string text(const json& row, const char* a, const char* b = nullptr) {
  return fields::id_text(b ? first_of(row, {a, b}) : member(row, a));
}

// Query lists are built outside coroutine bodies: g++ 12 cannot lower string-literal
// initializer lists inside a coroutine frame.
QueryParams data_query(std::string wallet) {
  return {{"user", std::move(wallet)}, {"limit", "1000"}};
}

std::string relay_positions_path(std::string wallet) {
  return with_query("/order/positions", {{"wallet", std::move(wallet)}});
}

std::string market_pnl_path(std::string condition_id, std::string wallet) {
  return with_query("/order/market-pnl",
                    {{"condition_id", std::move(condition_id)}, {"wallet", std::move(wallet)}});
}

Task<ApiResult<PositionsRead>> positions_direct(ApiClient& client, std::string wallet) {
  auto pages = co_await client.data_paged("/v2/positions", data_query(std::move(wallet)), 10);
  if (!pages) co_return pages.error();
  co_return PositionsRead{parse_positions(pages->rows), pages->cut, true};
}

Task<ApiResult<PositionsRead>> positions_relay(ApiClient& client, std::string wallet) {
  auto answer = co_await client.relay_request(relay_get(relay_positions_path(std::move(wallet))));
  if (!answer) co_return answer.error();
  co_return PositionsRead{parse_positions(answer->body), false, false};
}

}  // namespace

std::optional<Position> parse_position(const json& record) {
  Position p;
  p.token_id = text(record, "asset", "token_id");
  const auto size = fields::decimal(member(record, "size"));
  if (p.token_id.empty() || !size || !size->positive()) return std::nullopt;
  p.size = *size;
  p.avg_price = amount(record, "avgPrice", "avg_price").value_or(Decimal{});
  p.cur_price = amount(record, "curPrice", "cur_price").value_or(Decimal{});
  p.invested = amount(record, "initialValue", "initial_value").value_or(p.size * p.avg_price);
  p.value = amount(record, "currentValue", "current_value").value_or(p.size * p.cur_price);
  p.pnl = amount(record, "cashPnl", "cash_pnl").value_or(p.value - p.invested);
  if (auto pct = fields::number(first_of(record, {"percentPnl", "percent_pnl"}))) {
    p.pct_pnl = *pct;
  } else if (p.invested.positive()) {
    p.pct_pnl = p.pnl.to_double() / p.invested.to_double() * 100;
  }
  p.condition_id = text(record, "conditionId", "condition_id");
  p.event_id = text(record, "eventId", "event_id");
  p.opp_token_id = text(record, "oppositeAsset", "opposite_token_id");
  p.opp_outcome = text(record, "oppositeOutcome", "opposite_outcome");
  p.title = text(record, "title");
  p.outcome = text(record, "outcome");
  p.icon = text(record, "icon");
  p.end_date = text(record, "endDate", "end_date");
  p.redeemable = fields::is_true(member(record, "redeemable"));
  return p;
}

std::vector<Position> parse_positions(const json& list) {
  std::vector<Position> out;
  if (!list.is_array()) return out;
  for (const json& row : list) {
    if (auto p = parse_position(row)) out.push_back(std::move(*p));
  }
  return out;
}

Task<ApiResult<PositionsRead>> fetch_positions(ApiClient& client, std::string wallet) {
  RouteFn<PositionsRead> direct = [&client, wallet] { return positions_direct(client, wallet); };
  RouteFn<PositionsRead> relay = [&client, wallet] { return positions_relay(client, wallet); };
  co_return co_await client.routed(direct, relay);
}

MarketPnl parse_market_pnl(const json& answer) {
  MarketPnl out;
  if (const json* positions = member(answer, "positions"))
    out.positions = parse_positions(*positions);
  out.realized = fields::decimal(member(answer, "realized")).value_or(Decimal{});
  if (const json* fills = member(answer, "fills")) out.fills = parse_fills(*fills);
  out.approx = fields::is_true(member(answer, "approx"));
  out.taxaConhecida = fields::is_true(member(answer, "taxaConhecida"));
  return out;
}

Task<ApiResult<MarketPnl>> relay_market_pnl(ApiClient& client, std::string condition_id,
                                            std::string wallet) {
  auto answer = co_await client.relay_request(
      relay_get(market_pnl_path(std::move(condition_id), std::move(wallet))));
  if (!answer) co_return answer.error();
  co_return parse_market_pnl(answer->body);
}

}  // namespace quorvane::relay
