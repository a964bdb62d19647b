#include "markets/catalogue_records.h"

#include <cmath>
#include <utility>

#include "foundation/text.h"
#include "markets/text_fold.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;

const json* field(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Gamma writes ids sometimes as numbers.
std::string text_of(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (v == nullptr) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return foundation::script_string(v);
  return {};
}

bool flag(const json& obj, const char* key) {
  const json* v = field(obj, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::optional<double> amount(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (v == nullptr) return std::nullopt;
  auto n = read_number(*v);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

// A list given as JSON text inside JSON ("[\"Yes\",\"No\"]") or as a real list. Absent
// reads as an empty list; false when text does not parse or the value is not a list.
bool text_list(const json& obj, const char* key, std::vector<std::string>& out) {
  out.clear();
  const json* v = field(obj, key);
  if (v == nullptr || v->is_null()) return true;
  json parsed;
  const json* list = v;
  if (v->is_string()) {
    parsed = json::parse(v->get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded()) return false;
    list = &parsed;
  }
  if (!list->is_array()) return false;
  out.reserve(list->size());
  for (const json& item : *list) {
    out.push_back(item.is_null() ? std::string() : foundation::script_string(&item));
  }
  return true;
}

MarketVersion version_of(const json& market) {
  const json* v = field(market, "version");
  if (v == nullptr || v->is_null()) return MarketVersion::V1;
  if (!v->is_string()) return MarketVersion::Unknown;
  const std::string& text = v->get_ref<const std::string&>();
  if (text.empty() || text == "v1") return MarketVersion::V1;
  if (text == "v2") return MarketVersion::V2;
  return MarketVersion::Unknown;
}

std::optional<Summary> read_summary(const json& event) {
  const json* resumo = field(event, "resumo");
  if (resumo == nullptr || !resumo->is_object()) return std::nullopt;
  const json* count = field(*resumo, "mercados");
  if (count == nullptr) return std::nullopt;
  const auto n = read_number(*count);
  if (!n) return std::nullopt;
  Summary out;
  out.mercados = *n > 1e9 ? 1000000000 : *n < 0 ? 0 : static_cast<int>(*n);
  out.busca = lower_text(text_of(*resumo, "busca"));
  out.inicio = text_of(*resumo, "inicio");
  out.volume = amount(*resumo, "volume");
  out.liquidity = amount(*resumo, "liquidity");
  return out;
}

}  // namespace

std::optional<double> read_number(const json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (value.is_string()) {
    double d = 0;
    if (foundation::parse_number(value.get_ref<const std::string&>(), d)) return d;
  }
  return std::nullopt;
}

std::optional<MarketRecord> read_market(const json& value) {
  if (!value.is_object()) return std::nullopt;
  MarketRecord m;
  m.id = text_of(value, "id");
  m.question = text_of(value, "question");
  m.group_item_title = text_of(value, "groupItemTitle");
  m.condition_id = text_of(value, "conditionId");
  m.sports_market_type = text_of(value, "sportsMarketType");
  m.slug = text_of(value, "slug");
  m.game_start_time = text_of(value, "gameStartTime");
  m.version = version_of(value);
  const char* token_key = m.version == MarketVersion::V2 ? "positionIds" : "clobTokenIds";
  bool ok = text_list(value, "outcomes", m.outcomes);
  ok = text_list(value, "outcomePrices", m.prices) && ok;
  if (m.version == MarketVersion::Unknown) {
    m.tokens.clear();
  } else {
    ok = text_list(value, token_key, m.tokens) && ok;
  }
  if (!ok) {
    m.outcomes.clear();
    m.prices.clear();
    m.tokens.clear();
  }
  if (const json* line = field(value, "line"); line != nullptr) m.line = read_number(*line);
  m.volume = amount(value, "volume");
  m.liquidity = amount(value, "liquidity");
  m.question_lower = lower_text(m.question);
  return m;
}

std::optional<EventRecord> read_event(const json& value) {
  if (!value.is_object()) return std::nullopt;
  EventRecord e;
  e.id = text_of(value, "id");
  e.title = text_of(value, "title");
  e.slug = text_of(value, "slug");
  e.description = text_of(value, "description");
  e.live = flag(value, "live");
  e.ended = flag(value, "ended");
  e.closed = flag(value, "closed");
  e.start_time = text_of(value, "startTime");
  e.start_date = text_of(value, "startDate");
  e.end_date = text_of(value, "endDate");
  if (const json* v = field(value, "volume"); v != nullptr) e.volume = read_number(*v);
  if (const json* tags = field(value, "tags"); tags != nullptr && tags->is_array()) {
    for (const json& t : *tags) {
      if (!t.is_object()) continue;
      Tag tag{text_of(t, "slug"), text_of(t, "label"), {}, {}};
      tag.slug_lower = lower_text(tag.slug);
      tag.label_lower = lower_text(tag.label);
      e.tags.push_back(std::move(tag));
    }
  }
  if (const json* sport = field(value, "sport"); sport != nullptr && sport->is_object()) {
    e.sport_code = text_of(*sport, "sport");
    e.sport_code_lower = lower_text(e.sport_code);
    e.sport_image = text_of(*sport, "image");
    e.has_sport = !e.sport_code.empty();
  }
  if (const json* series = field(value, "series"); series != nullptr && series->is_array()) {
    for (const json& s : *series) {
      if (s.is_object()) e.series_titles.push_back(text_of(s, "title"));
    }
  }
  if (const json* markets = field(value, "markets"); markets != nullptr && markets->is_array()) {
    e.markets.reserve(markets->size());
    for (const json& m : *markets) {
      if (auto market = read_market(m)) e.markets.push_back(std::move(*market));
    }
  }
  e.neg_risk = flag(value, "negRisk") || flag(value, "enableNegRisk");
  e.game_id = text_of(value, "gameId");
  if (e.game_id.empty()) e.game_id = text_of(value, "game_id");
  e.resumo = read_summary(value);
  e.title_lower = lower_text(e.title);
  e.description_lower = lower_text(e.description);
  return e;
}

std::vector<EventPtr> read_events(const json& list) {
  std::vector<EventPtr> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const json& item : list) {
    if (auto event = read_event(item)) {
      out.push_back(std::make_shared<const EventRecord>(std::move(*event)));
    }
  }
  return out;
}

Money money_of(const std::vector<const MarketRecord*>& markets) {
  Money out;
  for (const MarketRecord* m : markets) {
    if (m == nullptr) continue;
    if (m->volume) out.volume = out.volume.value_or(0) + *m->volume;
    if (m->liquidity) out.liquidez = out.liquidez.value_or(0) + *m->liquidity;
  }
  return out;
}

}  // namespace quorvane::markets
