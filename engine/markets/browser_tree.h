// The markets list of the main window: the favourites and sort records, the filters above
// the list (with the time filter remembered across categories), the tree of sports,
// leagues, games, markets and selections, which groups and games are open, the search
// confined to open groups, the list's message, and the tree flattened into equal rows.
//
// Work per catalogue publication (classification, lower-case texts, collation keys) is
// done once in set_events(); a keystroke only filters and regroups. Runs on the event
// loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "markets/catalogue.h"
#include "markets/catalogue_records.h"
#include "markets/classification.h"
#include "markets/games.h"
#include "markets/live_odds.h"
#include "markets/markets_protocol.h"

namespace quorvane::markets {

// ---- the records ----

inline constexpr std::int64_t kStarLifetimeMs = 72LL * 60 * 60 * 1000;

struct Favorites {
  std::vector<std::string> leagues;
  std::map<std::string, double> games;    ///< game key → starred at (ms)
  std::map<std::string, double> markets;  ///< "{gameKey}::{marketKey}" → starred at (ms)
  std::vector<std::string> types;
  std::string escopo = "jogo";
  friend bool operator==(const Favorites&, const Favorites&) = default;

  [[nodiscard]] bool has_league(std::string_view code) const;
  [[nodiscard]] bool has_type(std::string_view type) const;
  /// The game key is starred, or one of its markets.
  [[nodiscard]] bool favorite_game(const std::string& game_key) const;
  [[nodiscard]] bool any_market_of(const std::string& game_key) const;
};

/// Normalised field by field; stars older than 72 hours at `now_ms` are dropped.
[[nodiscard]] Favorites read_favorites(const nlohmann::json* parsed, std::int64_t now_ms);
[[nodiscard]] nlohmann::json to_json(const Favorites& favorites);
[[nodiscard]] foundation::PrefSpec<Favorites> favorites_spec(std::function<std::int64_t()> now);

enum class SortMode { Padrao, Alfabetica };
[[nodiscard]] std::string_view to_string(SortMode mode);
[[nodiscard]] SortMode read_sort(const nlohmann::json* parsed);
[[nodiscard]] foundation::PrefSpec<SortMode> sort_spec();

// ---- the filters ----

struct Filters {
  std::string category = "all";
  std::string time_filter = "today";
  std::string search;
  SortMode sort = SortMode::Alfabetica;
  bool favorites_only = false;
};

/// The filters with the time filter's memory: leaving for a category where game filters
/// make no sense shows every date, and coming back restores the filter.
class FilterChoice {
 public:
  [[nodiscard]] const Filters& filters() const { return f_; }
  /// False for an unknown id (nothing changes).
  bool choose_category(std::string_view category);
  bool choose_time_filter(std::string_view filter);
  void set_search(std::string text) { f_.search = std::move(text); }
  void set_sort(SortMode mode) { f_.sort = mode; }
  void set_favorites_only(bool on) { f_.favorites_only = on; }
  [[nodiscard]] const std::optional<std::string>& remembered() const { return remembered_; }

 private:
  Filters f_;
  std::optional<std::string> remembered_;
};

/// Base-letter, case-blind comparison with digit runs compared as numbers (a collator of
/// base sensitivity with numeric ordering, for the Latin scripts the catalogue uses).
[[nodiscard]] int collate(std::string_view a, std::string_view b);
/// The key `collate` compares (diacritics removed, lower case); compute once, compare often.
[[nodiscard]] std::string collation_key(std::string_view text);
[[nodiscard]] int compare_keys(std::string_view a, std::string_view b);

// ---- the tree ----

/// What drawing a row needs from outside the tree.
struct RowContext {
  std::int64_t now_ms = 0;
  const TimeZone* zone = nullptr;
  std::string lang = "pt";
  /// The odd text and flash of a selection (live price, else Gamma's).
  std::function<std::pair<std::string, Flash>(const Selection&)> odds;
  std::function<CompletionState(const std::string& event_id)> completion;
  int per_row = 4;
};

/// A selection found by its market row and token, with what opening its ladder needs.
struct FoundSelection {
  const EventRecord* event = nullptr;
  const LogicalMarket* market = nullptr;
  const Selection* selection = nullptr;
};

class BrowserTree {
 public:
  BrowserTree();
  ~BrowserTree();
  BrowserTree(const BrowserTree&) = delete;
  BrowserTree& operator=(const BrowserTree&) = delete;

  /// A publication of the catalogue: classifies what is new, forgets what went.
  void set_events(const std::vector<EventPtr>& events, const TimeZone& zone);
  void set_favorites(Favorites favorites);
  [[nodiscard]] const Favorites& favorites() const;
  [[nodiscard]] FilterChoice& choice();
  [[nodiscard]] const Filters& filters() const;
  /// The trader chose another category: the open groups close.
  bool choose_category(std::string_view category);

  /// Filters, groups, orders and flattens. `completion` decides the notes of open games.
  void rebuild(const RowContext& ctx);
  /// Flattens again (open state, completion or row width changed), no filtering.
  void reflatten(const RowContext& ctx);

  /// Opens or closes a sport, league or game row; false for a key not shown.
  bool toggle(const std::string& row_key);
  /// Closes every open group.
  void close_groups();

  /// The events of the filtered list, in order (live odds follow the first ones).
  [[nodiscard]] const std::vector<const EventRecord*>& shown_events() const;
  [[nodiscard]] std::size_t games_shown() const;
  [[nodiscard]] std::size_t row_count() const;
  [[nodiscard]] std::optional<protocol::ConfinedSearch> confined() const;
  /// The list area's message; none when rows show.
  [[nodiscard]] std::optional<protocol::ListMessage> message(bool loading) const;
  /// Rows [first, first + count) of the flattened tree.
  [[nodiscard]] std::vector<protocol::MarketsRow> rows(std::size_t first, std::size_t count,
                                                       const RowContext& ctx) const;

  /// Summary events of games opened since the last call (their markets are asked for).
  [[nodiscard]] std::vector<std::string> take_completion_requests();
  /// The summary events of a shown game (row key "game:{key}").
  [[nodiscard]] std::vector<std::string> summary_ids(const std::string& game_row_key) const;
  /// Stars a league, game or market row's subject, or removes it; false for another key.
  bool toggle_star(const std::string& row_key, std::int64_t now_ms);
  [[nodiscard]] std::optional<FoundSelection> find_selection(const std::string& market_row_key,
                                                             std::string_view token) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace quorvane::markets
