#include "relay/fees.h"

#include <cmath>

#include "relay/answer_fields.h"

namespace quorvane::relay {

double fill_fee(const std::optional<FeeDescriptor>& fd, double size, double price, bool taker) {
  if (!fd || !(size > 0) || !(price > 0 && price < 1)) return 0;
  if (fd->to && !taker) return 0;
  return size * fd->r * std::pow(price * (1 - price), fd->e);
}

namespace {

FeeAnswer fee_of(const json& answer, bool via_relay) {
  const json* fd = fields::member(answer, "fd");
  return FeeAnswer{fd ? parse_fee_descriptor(*fd) : std::nullopt, via_relay};
}

Task<ApiResult<FeeAnswer>> fee_direct(ApiClient& client, std::string condition_id) {
  auto answer = co_await client.clob_get("/clob-markets/" + encode_component(condition_id));
  if (!answer) co_return answer.error();
  co_return fee_of(*answer, false);
}

std::string market_fee_path(std::string condition_id) {
  return with_query("/order/market-fee", {{"condition_id", std::move(condition_id)}});
}

Task<ApiResult<FeeAnswer>> fee_relay(ApiClient& client, std::string condition_id) {
  auto answer = co_await client.relay_request(relay_get(market_fee_path(std::move(condition_id))));
  if (!answer) co_return answer.error();
  co_return fee_of(answer->body, true);
}

}  // namespace

std::optional<FeeDescriptor> parse_fee_descriptor(const json& fd) {
  if (!fd.is_object()) return std::nullopt;
  auto r = fd.find("r");
  if (r == fd.end() || !r->is_number() || !(r->get<double>() > 0) ||
      !std::isfinite(r->get<double>())) {
    return std::nullopt;
  }
  FeeDescriptor out;
  out.r = r->get<double>();
  auto e = fd.find("e");
  if (e != fd.end() && e->is_number() && e->get<double>() > 0 && std::isfinite(e->get<double>())) {
    out.e = e->get<double>();
  }
  auto to = fd.find("to");
  out.to = !(to != fd.end() && to->is_boolean() && !to->get<bool>());
  return out;
}

Task<std::optional<FeeAnswer>> fetch_market_fee(ApiClient& client, std::string condition_id) {
  if (condition_id.empty()) co_return std::nullopt;
  RouteFn<FeeAnswer> direct = [&client, condition_id] { return fee_direct(client, condition_id); };
  RouteFn<FeeAnswer> relay = [&client, condition_id] { return fee_relay(client, condition_id); };
  auto first = co_await client.routed(direct, relay, Fallback::any);
  if (first) co_return std::move(*first);
  // `indirect` asks the relay a second time after a failure.
  if (client.mode() != TransportMode::indirect) co_return std::nullopt;
  auto second = co_await relay();
  if (second) co_return std::move(*second);
  co_return std::nullopt;
}

}  // namespace quorvane::relay
