#include "orders/user_messages.h"

#include <cctype>
#include <cmath>

#include "foundation/text.h"
#include "relay/answer_fields.h"

namespace quorvane::orders {

using foundation::ascii_upper;

using nlohmann::json;
using relay::Decimal;
using relay::Side;
namespace fields = relay::fields;

namespace {

bool is_text(const json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::string token_of(const json& object) {
  return fields::id_text(fields::first_of(object, {"asset_id", "token_id"}));
}

void read_direct(const json& object, std::vector<UserEvent>& out) {
  if (!object.is_object()) return;
  const json* payload = nullptr;
  UserEventType type = UserEventType::order;
  const json* inner = fields::member(object, "payload");
  const json* kind = fields::member(object, "type");
  const json* event_type = fields::member(object, "event_type");
  if (inner != nullptr && inner->is_object() &&
      (is_text(kind, "order") || is_text(kind, "trade"))) {
    payload = inner;
    type = is_text(kind, "trade") ? UserEventType::trade : UserEventType::order;
  } else if (is_text(event_type, "order") || is_text(event_type, "trade")) {
    payload = &object;
    type = is_text(event_type, "trade") ? UserEventType::trade : UserEventType::order;
  }
  if (payload == nullptr) return;
  std::string token = token_of(*payload);
  if (token.empty()) return;
  out.push_back(UserEvent{type, std::move(token),
                          fields::scalar_text(fields::member(*payload, "status")), *payload});
}

std::optional<Side> side_of(const json* value) {
  return value == nullptr ? std::nullopt : relay::parse_side(value);
}

Side other(Side side) { return side == Side::buy ? Side::sell : Side::buy; }

}  // namespace

std::string_view event_type_name(UserEventType type) {
  return type == UserEventType::trade ? "user_trade" : "user_order";
}

std::vector<UserEvent> read_user_messages(std::string_view text) {
  std::vector<UserEvent> out;
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return out;
  if (parsed.is_object()) {
    const json* kind = fields::member(parsed, "type");
    const json* payload = fields::member(parsed, "payload");
    if ((is_text(kind, "user_order") || is_text(kind, "user_trade")) && payload != nullptr) {
      UserEventType type =
          is_text(kind, "user_trade") ? UserEventType::trade : UserEventType::order;
      std::string token = fields::id_text(fields::member(parsed, "token_id"));
      if (token.empty() && payload->is_object()) token = token_of(*payload);
      std::string status = fields::scalar_text(fields::member(parsed, "status"));
      if (status.empty() && payload->is_object()) {
        status = fields::scalar_text(fields::member(*payload, "status"));
      }
      out.push_back(UserEvent{type, std::move(token), std::move(status), *payload});
      return out;
    }
    read_direct(parsed, out);
  } else if (parsed.is_array()) {
    for (const json& item : parsed) read_direct(item, out);
  }
  return out;
}

std::string normalised_status(const json* value) {
  std::string text = ascii_upper(fields::scalar_text(value));
  for (std::string_view prefix : {"TRADE_STATUS_", "ORDER_STATUS_"}) {
    if (text.starts_with(prefix)) return text.substr(prefix.size());
  }
  return text;
}

std::optional<std::int64_t> epoch_ms(const json* value) {
  std::optional<double> n = fields::number(value);
  if (!n || !std::isfinite(*n) || *n <= 0 || *n > 1e15) return std::nullopt;
  // 1e11 seconds is the year 5138, 1e11 milliseconds is 1973: the two never overlap.
  double ms = *n < 1e11 ? *n * 1000 : *n;
  return static_cast<std::int64_t>(std::llround(ms));
}

std::optional<Trade> read_trade(const json& payload) {
  if (!payload.is_object()) return std::nullopt;
  Trade t;
  t.id = fields::id_text(fields::member(payload, "id"));
  if (t.id.empty()) return std::nullopt;
  t.status = normalised_status(fields::member(payload, "status"));
  std::string trader_side =
      ascii_upper(fields::scalar_text(fields::member(payload, "trader_side")));
  if (trader_side == "TAKER") t.taker = true;
  if (trader_side == "MAKER") t.taker = false;
  t.taker_order_id = fields::id_text(fields::member(payload, "taker_order_id"));
  t.token = token_of(payload);
  t.side = side_of(fields::member(payload, "side"));
  t.size = fields::decimal(fields::member(payload, "size"));
  t.price = fields::decimal(fields::member(payload, "price"));
  const json* hash = fields::member(payload, "transaction_hash");
  if (hash != nullptr && hash->is_string()) t.transaction_hash = hash->get<std::string>();
  if (const json* makers = fields::member(payload, "maker_orders"); makers && makers->is_array()) {
    for (const json& m : *makers) {
      if (!m.is_object()) continue;
      t.makers.push_back(MakerEntry{fields::id_text(fields::member(m, "order_id")), token_of(m),
                                    side_of(fields::member(m, "side")),
                                    fields::decimal(fields::member(m, "matched_amount")),
                                    fields::decimal(fields::member(m, "price"))});
    }
  }
  t.match_time_ms = epoch_ms(fields::first_of(payload, {"match_time", "matchtime", "timestamp"}));
  if (auto bucket = fields::number(fields::member(payload, "bucket_index"));
      bucket && std::isfinite(*bucket)) {
    t.bucket_index = static_cast<std::int64_t>(*bucket);
  }
  return t;
}

std::optional<Decimal> effective_taker_price(const Trade& trade) {
  if (!trade.size || !trade.size->positive()) return std::nullopt;
  // Products of millionths reach 1e24 for huge fills: a long double keeps the mean exact
  // to well under a millionth.
  long double weighted = 0;
  Decimal matched;
  for (const MakerEntry& m : trade.makers) {
    if (!m.matched || !m.matched->positive() || !m.price || !m.price->is_price()) continue;
    Decimal price = m.token == trade.token ? *m.price : relay::kOne - *m.price;
    weighted += static_cast<long double>(price.micros()) * m.matched->micros();
    matched = matched + *m.matched;
  }
  if (!matched.positive()) return std::nullopt;
  std::int64_t gap = std::llabs((matched - *trade.size).micros());
  if (static_cast<long double>(gap) * 1000 > static_cast<long double>(trade.size->micros())) {
    return std::nullopt;
  }
  return Decimal::from_micros(std::llround(weighted / matched.micros()));
}

std::vector<FillLeg> trade_legs(const Trade& trade,
                                const std::function<bool(const std::string&)>& is_own) {
  auto own = [&](const std::string& id) { return !id.empty() && is_own && is_own(id); };
  std::vector<FillLeg> legs;
  auto add = [&](std::string order_id, std::string token, std::optional<Side> side,
                 std::optional<Decimal> quantity, std::optional<Decimal> price, bool taker) {
    if (order_id.empty() || !side || !quantity || !quantity->positive() || !price) return;
    legs.push_back(FillLeg{trade.id + ":" + order_id, std::move(order_id), std::move(token), *side,
                           *quantity, *price, taker});
  };
  auto add_makers = [&] {
    for (const MakerEntry& m : trade.makers) {
      if (!own(m.order_id)) continue;
      // Polymarket's maker entries carry no side: the trade's side is the taker's. A maker
      // on the taker's token took the other side of it; a maker on the complementary token
      // was matched by mint or merge and did the same as the taker. Without the trade's
      // side or the maker's token the side cannot be known, and the leg is skipped rather
      // than booked the wrong way.
      std::optional<Side> side = m.side;
      if (!side && trade.side && !m.token.empty()) {
        side = m.token == trade.token ? other(*trade.side) : *trade.side;
      }
      add(m.order_id, m.token, side, m.matched, m.price, false);
    }
  };
  auto add_taker = [&] {
    std::optional<Decimal> price = effective_taker_price(trade);
    add(trade.taker_order_id, trade.token, trade.side, trade.size, price ? price : trade.price,
        true);
  };
  if (trade.taker == true) {
    add_taker();
  } else if (trade.taker == false) {
    add_makers();
  } else {
    // Polymarket's own messages may not say which side the trader was: only the trader's
    // own order ids tell, and a counterparty's order never becomes a leg.
    if (own(trade.taker_order_id)) add_taker();
    add_makers();
  }
  return legs;
}

json fee_fields(const json& payload) {
  json out = json::object();
  if (!payload.is_object()) return out;
  for (const auto& [name, value] : payload.items()) {
    std::string low = name;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view word : {"fee", "tax", "comm", "rebate"}) {
      if (low.find(word) != std::string::npos) {
        out[name] = value;
        break;
      }
    }
  }
  return out;
}

}  // namespace quorvane::orders
