#include "markets/games.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "foundation/text.h"

namespace quorvane::markets {
namespace {

// The key of an event's game: the longest slug stem (two pieces at least) that is the slug
// of an indexed event whose title begins this event's title.
std::string game_key(const EventRecord& event,
                     const std::unordered_map<std::string_view, const EventRecord*>& by_slug) {
  const std::string_view slug = foundation::trim(event.slug);
  if (slug.empty()) return "id:" + event.id;
  const std::string_view title = foundation::trim(event.title);
  std::vector<std::size_t> hyphens;
  for (std::size_t i = 0; i < slug.size(); ++i) {
    if (slug[i] == '-') hyphens.push_back(i);
  }
  // With p pieces there are p − 1 hyphens; the stem of n pieces ends at hyphen n − 1.
  for (std::size_t n = hyphens.size(); n >= 2; --n) {
    const std::string_view stem = slug.substr(0, hyphens[n - 1]);
    const auto it = by_slug.find(stem);
    if (it != by_slug.end() && title.starts_with(foundation::trim(it->second->title))) {
      return std::string(stem);
    }
  }
  return std::string(slug);
}

void add_money(Money& total, const std::optional<double>& volume,
               const std::optional<double>& liquidity) {
  if (volume) total.volume = total.volume.value_or(0) + *volume;
  if (liquidity) total.liquidez = total.liquidez.value_or(0) + *liquidity;
}

void add_event_money(const EventRecord& event, Money& total,
                     std::unordered_set<std::string_view>& seen) {
  for (const MarketRecord& m : event.markets) {
    if (!m.id.empty() && !seen.insert(m.id).second) continue;
    add_money(total, m.volume, m.liquidity);
  }
  if (event.is_summary()) add_money(total, event.resumo->volume, event.resumo->liquidity);
}

// A script's toFixed: the nearer of the two neighbours, the larger one on an exact tie.
std::string fixed(double value, int decimals) {
  const double scale = decimals == 0 ? 1 : 10;
  const double scaled = value * scale;
  const double floor_v = std::floor(scaled);
  char buf[64];
  if (scaled - floor_v == 0.5 && std::fma(value, scale, -scaled) == 0) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, (floor_v + 1) / scale);
  } else {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  }
  return buf;
}

std::string scaled_short(double scaled, const char* suffix) {
  std::string digits = scaled >= 10 ? fixed(scaled, 0) : fixed(scaled, 1);
  for (char& c : digits) {
    if (c == '.') c = ',';
  }
  return "$" + digits + suffix;
}

// Whole US dollars as Intl writes them: pt-BR "US$ 1.234" (no-break space), en-US "$1,234".
std::string whole_dollars(double value, std::string_view lang) {
  const bool en = lang == "en";
  const std::string digits = fixed(std::fabs(value), 0);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += en ? ',' : '.';
    grouped += digits[i];
  }
  std::string out = value < 0 && digits != "0" ? "-" : "";
  out += en ? "$" : "US$\u00A0";
  return out + grouped;
}

}  // namespace

std::vector<Game> group_games(const std::vector<EventPtr>& events) {
  std::unordered_map<std::string_view, const EventRecord*> by_slug;
  for (const EventPtr& e : events) {
    if (!e) continue;
    const std::string_view slug = foundation::trim(e->slug);
    if (!slug.empty()) by_slug.emplace(slug, e.get());
  }
  std::vector<Game> games;
  std::unordered_map<std::string, std::size_t> index;
  std::vector<bool> main_by_slug;
  for (const EventPtr& e : events) {
    if (!e) continue;
    std::string key = game_key(*e, by_slug);
    const bool owns_key = foundation::trim(e->slug) == key;
    auto [it, fresh] = index.emplace(key, games.size());
    if (fresh) {
      games.push_back(Game{std::move(key), e, {e}});
      main_by_slug.push_back(owns_key);
      continue;
    }
    Game& game = games[it->second];
    if (owns_key && !main_by_slug[it->second]) {
      game.main = e;
      game.events.insert(game.events.begin(), e);
      main_by_slug[it->second] = true;
    } else {
      game.events.push_back(e);
    }
  }
  return games;
}

Money money_of_game(const Game& game) {
  Money total;
  std::unordered_set<std::string_view> seen;
  for (const EventPtr& e : game.events) {
    if (e) add_event_money(*e, total, seen);
  }
  return total;
}

Money money_of_event(const EventRecord& event) {
  Money total;
  std::unordered_set<std::string_view> seen;
  add_event_money(event, total, seen);
  return total;
}

std::string money_short(const std::optional<double>& volume) {
  if (!volume || !std::isfinite(*volume)) return {};
  const double v = *volume;
  if (v >= 1'000'000) return scaled_short(v / 1'000'000, "M");
  if (v >= 1000) return scaled_short(v / 1000, "k");
  return "$" + fixed(v, 0);
}

std::vector<foundation::Phrase> money_tooltip(const Money& money, std::string_view lang) {
  using foundation::Phrase;
  std::vector<Phrase> out;
  out.push_back(money.volume
                    ? Phrase::of("mercados.volumeNegociado", {whole_dollars(*money.volume, lang)})
                    : Phrase::of("mercados.volumeNaoInformado"));
  out.push_back(money.liquidez
                    ? Phrase::of("mercados.liquidez", {whole_dollars(*money.liquidez, lang)})
                    : Phrase::of("mercados.liquidezNaoInformada"));
  return out;
}

}  // namespace quorvane::markets
