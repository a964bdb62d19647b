#include "ladder/ladder_game.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/text.h"
#include "markets/classification.h"
#include "markets/ladder_link.h"

namespace quorvane::ladder {
namespace {

using markets::EventWithGame;
using markets::LogicalMarket;
using markets::MarketGroup;

constexpr std::array<MarketGroup, 4> kGroupOrder = {MarketGroup::MatchOdds, MarketGroup::Handicap,
                                                    MarketGroup::Totals, MarketGroup::Other};

std::string group_id(MarketGroup g) {
  switch (g) {
    case MarketGroup::MatchOdds:
      return "match_odds";
    case MarketGroup::Handicap:
      return "handicap";
    case MarketGroup::Totals:
      return "totals";
    case MarketGroup::Other:
      break;
  }
  return "other";
}

bool holds(const LogicalMarket& market, std::string_view token) {
  if (token.empty()) return false;
  for (const auto& s : market.selections) {
    if (s.clob_id == token) return true;
  }
  return false;
}

bool favourite(const LogicalMarket& market, const std::string& game_key,
               const markets::Favorites& favourites) {
  if (market.tipo_id && favourites.has_type(*market.tipo_id)) return true;
  return favourites.markets.contains(game_key + "::" + market.key);
}

std::vector<protocol::MenuItem> menu_items(const LogicalMarket& market, std::string_view token) {
  std::vector<protocol::MenuItem> items;
  for (const auto& s : market.selections) {
    if (s.clob_id.empty()) continue;
    items.push_back(protocol::MenuItem{s.clob_id, s.label, menu_odd(s.price), s.clob_id == token});
  }
  return items;
}

GameTarget target_of(const EventWithGame& game, const markets::GameItem& item,
                     const markets::Selection& s) {
  const LogicalMarket& m = item.market;
  return GameTarget{s.clob_id,
                    markets::ladder_title(game.main_title, m.name, s.label),
                    s.opp_clob_id,
                    s.opp_label,
                    s.condition_id,
                    item.event_id,
                    m.name + " · " + s.label};
}

}  // namespace

WindowGameReader::WindowGameReader(relay::ApiClient& client)
    : catalogue_(client, markets::system_time_zone()) {}

GameRead WindowGameReader::read() {
  return [this](std::string id) { return catalogue_.event_with_game(std::move(id)); };
}

std::string menu_odd(std::string_view price) {
  double p = 0;
  if (!foundation::parse_number(price, p) || !(p > 0) || !std::isfinite(p)) return "—";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", 1 / p);
  return buf;
}

protocol::GameMenu game_menu(const EventWithGame& game, std::string_view token,
                             const markets::Favorites* favourites) {
  protocol::GameMenu out;
  out.status.value = "ready";
  std::array<std::vector<protocol::MenuMarket>, kGroupOrder.size()> by_group;
  bool hid = false;
  for (const auto& item : game.items) {
    const LogicalMarket& m = item.market;
    const bool current = holds(m, token);
    if (current && out.selections.empty()) out.selections = menu_items(m, token);
    ++out.total;
    if (favourites && !favourite(m, game.game_key, *favourites)) {
      hid = true;
      continue;
    }
    for (std::size_t g = 0; g < kGroupOrder.size(); ++g) {
      if (kGroupOrder[g] == m.group) {
        by_group[g].push_back(protocol::MenuMarket{m.name, current, menu_items(m, token)});
      }
    }
  }
  for (std::size_t g = 0; g < kGroupOrder.size(); ++g) {
    if (by_group[g].empty()) continue;
    protocol::MenuGroup group;
    group.id.value = group_id(kGroupOrder[g]);
    group.markets = std::move(by_group[g]);
    out.groups.push_back(std::move(group));
  }
  out.filtered = hid;
  return out;
}

std::optional<GameTarget> game_target(const EventWithGame& game, std::string_view key) {
  if (key.empty()) return std::nullopt;
  for (const auto& item : game.items) {
    for (const auto& s : item.market.selections) {
      if (s.clob_id == key) return target_of(game, item, s);
    }
  }
  return std::nullopt;
}

std::optional<GameTarget> line_target(const EventWithGame& game, std::string_view token, int step) {
  if (token.empty()) return std::nullopt;
  const auto next = markets::line_neighbour(game.items, token, step);
  if (!next) return std::nullopt;
  const auto& item = game.items[next->item];
  return target_of(game, item, item.market.selections[next->selection]);
}

LadderGame::LadderGame(GameRead read, std::string event_id, std::function<void()> changed)
    : read_(std::move(read)), event_id_(std::move(event_id)), changed_(std::move(changed)) {}

void LadderGame::load() {
  if (event_id_.empty() || !read_) return;
  if (status_ == GameStatus::loading || status_ == GameStatus::ready) return;
  status_ = GameStatus::loading;
  if (changed_) changed_();
  scope_.spawn(run());
}

runtime::Task<void> LadderGame::run() {
  auto answer = co_await read_(event_id_);
  if (answer) {
    game_ = std::move(*answer);
    status_ = GameStatus::ready;
  } else {
    status_ = GameStatus::failed;
  }
  if (changed_) changed_();
}

}  // namespace quorvane::ladder
