#include "relay/orders.h"

#include <algorithm>
#include <cctype>

#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

using fields::member;

json order_body(std::string token_id, double price, double size, bool sell) {
  return {{"token_id", std::move(token_id)},
          {"price", price},
          {"size", size},
          {"side", sell ? "sell" : "buy"}};
}

ApiResult<OrderAnswer> order_answer_of(ApiResult<RelayAnswer> answer) {
  if (!answer) return answer.error();
  return parse_order_answer(answer->body);
}

}  // namespace

std::optional<Side> parse_side(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  std::string text = v->get<std::string>();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (text == "BUY") return Side::buy;
  if (text == "SELL") return Side::sell;
  return std::nullopt;
}

std::optional<Order> parse_order(const json& record) {
  if (!record.is_object()) return std::nullopt;
  Order o;
  o.id = fields::id_text(member(record, "id"));
  o.asset_id = fields::id_text(member(record, "asset_id"));
  if (o.asset_id.empty()) o.asset_id = fields::id_text(member(record, "token_id"));
  const auto side = parse_side(member(record, "side"));
  const auto price = fields::decimal(member(record, "price"));
  auto size = fields::decimal(member(record, "original_size"));
  if (!size) size = fields::decimal(member(record, "size"));
  if (o.asset_id.empty() || !side || !price || !size) return std::nullopt;
  o.side = *side;
  o.price = *price;
  o.original_size = *size;
  o.size_matched = fields::decimal(member(record, "size_matched")).value_or(Decimal{});
  if (const json* status = member(record, "status"); status && status->is_string()) {
    o.status = status->get<std::string>();
  }
  return o;
}

std::vector<Order> parse_orders(const json& list) {
  const json* rows = list.is_array() ? &list : member(list, "data");
  std::vector<Order> out;
  if (!rows || !rows->is_array()) return out;
  for (const json& row : *rows) {
    if (auto o = parse_order(row)) out.push_back(std::move(*o));
  }
  return out;
}

OrderAnswer parse_order_answer(const json& answer) {
  OrderAnswer out;
  for (const char* name : {"order_id", "orderID", "orderId", "id"}) {
    const json* v = member(answer, name);
    if (fields::truthy(v)) {
      out.order_id = fields::scalar_text(v);
      break;
    }
  }
  if (const json* status = member(answer, "status"); status && status->is_string()) {
    out.status = status->get<std::string>();
  }
  out.making_amount = fields::decimal(fields::first_of(answer, {"makingAmount", "making_amount"}));
  out.taking_amount = fields::decimal(fields::first_of(answer, {"takingAmount", "taking_amount"}));
  if (const json* ids = member(answer, "tradeIDs"); ids && ids->is_array()) {
    for (const json& id : *ids) {
      if (id.is_string()) out.trade_ids.push_back(id.get<std::string>());
    }
  }
  const json* success = member(answer, "success");
  out.refused = success && success->is_boolean() && !success->get<bool>();
  out.error = fields::refusal_text(answer);
  return out;
}

CancelAnswer parse_cancel_answer(const json& answer) {
  CancelAnswer out;
  if (const json* ids = member(answer, "canceled"); ids && ids->is_array()) {
    for (const json& id : *ids) {
      if (id.is_string()) out.canceled.push_back(id.get<std::string>());
    }
  }
  if (const json* refused = member(answer, "not_canceled"); refused && refused->is_object()) {
    for (const auto& [id, reason] : refused->items()) {
      out.not_canceled[id] = fields::scalar_text(&reason);
    }
  }
  return out;
}

Task<ApiResult<std::vector<Order>>> relay_open_orders(ApiClient& client) {
  auto answer = co_await client.relay_request(relay_get("/order/open"));
  if (!answer) co_return answer.error();
  if (!answer->body.is_array()) co_return ApiError{answer->status, kUnreadable};
  co_return parse_orders(answer->body);
}

Task<ApiResult<OrderAnswer>> buy_signed(ApiClient& client, json payload) {
  co_return order_answer_of(
      co_await client.relay_request(relay_send("POST", "/order/buy-signed", payload)));
}

Task<ApiResult<OrderAnswer>> plain_order(ApiClient& client, Side side, std::string token_id,
                                         double price, double size) {
  const bool sell = side == Side::sell;
  const std::string path = sell ? "/order/sell" : "/order/buy";
  const json body = order_body(std::move(token_id), price, size, sell);
  co_return order_answer_of(co_await client.relay_request(relay_send("POST", path, body)));
}

Task<ApiResult<CancelAnswer>> relay_cancel_order(ApiClient& client, std::string order_id) {
  auto answer = co_await client.relay_request(
      relay_send("DELETE", "/order/" + encode_component(order_id), json()));
  if (!answer) co_return answer.error();
  co_return parse_cancel_answer(answer->body);
}

}  // namespace quorvane::relay
