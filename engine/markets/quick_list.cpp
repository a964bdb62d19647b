#include "markets/quick_list.h"

#include <memory>
#include <utility>

#include "markets/markets_protocol.h"
#include "relay/catalogue.h"
#include "relay/url.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;

void append_pair(std::string& out, std::string_view key, std::string_view value) {
  if (out.back() != '?') out += '&';
  out += key;
  out += '=';
  out += relay::encode_form_component(value);
}

// Gamma sends lists as JSON text inside JSON ("[\"Yes\",\"No\"]"); some answers send
// real arrays.
std::vector<std::string> text_list(const json& market, const char* key) {
  std::vector<std::string> out;
  const auto it = market.find(key);
  if (it == market.end()) return out;
  json list = *it;
  if (list.is_string()) {
    list = json::parse(list.get<std::string>(), nullptr, false);
  }
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string text_of(const json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

bool flag(const json& obj, const char* key, bool fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

std::string ladder_link(const LadderLinkParts& parts) {
  std::string out = "/ladder?";
  append_pair(out, "token", parts.token);
  append_pair(out, "popup", "true");
  append_pair(out, "title", parts.title);
  if (!parts.opp.empty()) {
    append_pair(out, "opp", parts.opp);
    append_pair(out, "oppLabel", parts.opp_label);
  }
  if (!parts.cond.empty()) append_pair(out, "cond", parts.cond);
  if (!parts.ev.empty()) append_pair(out, "ev", parts.ev);
  return out;
}

std::string ladder_title(std::string_view event, std::string_view market,
                         std::string_view selection) {
  std::string out(event);
  out += " — ";
  out += market;
  out += " · ";
  out += selection;
  return out;
}

std::vector<QuickEvent> read_quick_list(const json& events) {
  std::vector<QuickEvent> out;
  if (!events.is_array()) return out;
  for (const auto& ev : events) {
    if (!ev.is_object() || flag(ev, "closed", false)) continue;
    QuickEvent event{text_of(ev, "title"), text_of(ev, "id"), {}};
    const auto markets = ev.find("markets");
    if (markets == ev.end() || !markets->is_array()) continue;
    for (const auto& m : *markets) {
      if (!m.is_object() || !flag(m, "active", true) || flag(m, "closed", false)) continue;
      const auto labels = text_list(m, "outcomes");
      auto tokens = text_list(m, "clobTokenIds");
      if (tokens.empty()) tokens = text_list(m, "positionIds");
      if (labels.empty() || labels.size() != tokens.size()) continue;
      QuickMarket market{text_of(m, "question"), text_of(m, "conditionId"), {}};
      const std::string group = text_of(m, "groupItemTitle");
      const std::string& name = group.empty() ? market.question : group;
      for (std::size_t i = 0; i < labels.size(); ++i) {
        QuickOutcome o{labels[i], tokens[i], ladder_title(event.title, name, labels[i]), {}};
        LadderLinkParts parts{o.token, o.title, {}, {}, market.cond, event.id};
        if (labels.size() == 2) {
          parts.opp = tokens[1 - i];
          parts.opp_label = labels[1 - i];
        }
        o.link = ladder_link(parts);
        market.outcomes.push_back(std::move(o));
      }
      event.markets.push_back(std::move(market));
    }
    if (!event.markets.empty()) out.push_back(std::move(event));
  }
  return out;
}

json to_json(const std::vector<QuickEvent>& events) {
  json out = json::array();
  for (const auto& e : events) {
    json markets = json::array();
    for (const auto& m : e.markets) {
      json outcomes = json::array();
      for (const auto& o : m.outcomes) {
        outcomes.push_back(
            {{"label", o.label}, {"token", o.token}, {"title", o.title}, {"link", o.link}});
      }
      markets.push_back({{"question", m.question}, {"cond", m.cond}, {"outcomes", outcomes}});
    }
    out.push_back({{"event", e.title}, {"eventId", e.id}, {"markets", markets}});
  }
  return out;
}

namespace {

runtime::Task<void> answer_quick_list(relay::ApiClient& client, bridge::ReplyFn reply_fn) {
  // The flow goes with its window; the call is answered all the same.
  bridge::HeldReply reply(std::move(reply_fn), bridge::CallResult::failure("window closed"));
  std::string query = "/events?active=true&closed=false&limit=20&order=volume&ascending=false";
  auto answer = co_await relay::gamma(client, std::move(query));
  if (!answer) {
    reply(bridge::CallResult::failure(answer.error().message.empty() ? "Gamma did not answer"
                                                                     : answer.error().message));
    co_return;
  }
  reply(bridge::CallResult::success(to_json(read_quick_list(*answer))));
}

}  // namespace

void register_quick_list(bridge::CommandTable& table, trading::Account& account,
                         runtime::TaskScope& scope) {
  relay::ApiClient& client = account.client();
  table.add<protocol::cmd::MarketsQuick>(
      bridge::Access::View,
      [&client, &scope](const bridge::CallContext&, const json&, bridge::ReplyFn reply) {
        scope.spawn(answer_quick_list(client, std::move(reply)));
      });
}

}  // namespace quorvane::markets
