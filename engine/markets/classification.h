// How the market browser arranges events: categories, sports, leagues and icons, the
// logical markets a trader opens ladders on, market type keys and line families, short
// selection labels, and time (status texts, filters, the sports order). Pure functions of
// the records and the time given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/notice.h"
#include "markets/catalogue_records.h"

namespace quorvane::markets {

// ---- categories and sports ----

/// In toolbar order: all, sports, politics, crypto, pop-culture, business, science.
inline constexpr std::array<std::string_view, 7> kCategories = {
    "all", "sports", "politics", "crypto", "pop-culture", "business", "science"};
/// In test order; `other` is the sport of an event that passes none.
inline constexpr std::array<std::string_view, 9> kSportTypes = {
    "soccer",   "basketball", "tennis", "table-tennis", "american-football",
    "baseball", "cricket",    "combat", "esports"};

/// True for `all`; unknown ids keep nothing.
[[nodiscard]] bool in_category(const EventRecord& event, std::string_view category);
/// `all-sports` passes every event, `other` those of no sport type.
[[nodiscard]] bool sport_test(const EventRecord& event, std::string_view sport);
/// The id of the first sport type whose test passes, else "other". Its label is the
/// dictionary key "esportes.{id}".
[[nodiscard]] std::string_view sport_type(const EventRecord& event);

struct League {
  std::string code;
  std::string name;
  std::string image;
};
/// None without a sport code.
[[nodiscard]] std::optional<League> league_of(const EventRecord& event);
/// "🏆" for an empty code.
[[nodiscard]] std::string_view sport_icon(std::string_view league_code);

// ---- logical markets ----

struct Selection {
  std::string label;
  std::string clob_id;
  std::string price;  ///< Gamma's outcome price text
  std::string opp_clob_id;
  std::string opp_label;
  std::string condition_id;
};

enum class MarketGroup { MatchOdds, Handicap, Totals, Other };

struct LogicalMarket {
  std::string key;  ///< the market id, or "grp_{type}"
  MarketGroup group = MarketGroup::Other;
  std::string name;  ///< empty: the dictionary's `mercados.mercadoSemNome`
  std::optional<std::string> tipo_id;
  std::vector<Selection> selections;
  Money dinheiro;
};

/// In group order; markets that cannot be opened are left out.
[[nodiscard]] std::vector<LogicalMarket> logical_markets(const EventRecord& event);
/// Group of a market type text (any case).
[[nodiscard]] MarketGroup market_type_group(std::string_view type);
/// The dictionary key of a group's menu label.
[[nodiscard]] std::string_view group_label_key(MarketGroup group);
/// "{type}|{line}|{home|away}", or none without `sportsMarketType`.
[[nodiscard]] std::optional<std::string> market_type_key(const MarketRecord& market);

struct LineFamily {
  std::string family;  ///< first and third piece joined by "|"
  double line = 0;
};
[[nodiscard]] std::optional<LineFamily> line_family(std::string_view tipo_id);

/// A logical market with the id of the event that owns it (the ladder's market menu).
struct GameItem {
  LogicalMarket market;
  std::string event_id;
};
struct LineStep {
  std::size_t item = 0;       ///< index into the items
  std::size_t selection = 0;  ///< index into that item's selections
  double line = 0;
};
/// The selection `step` lines away (+1 or −1) in the same family as the one holding `token`.
[[nodiscard]] std::optional<LineStep> line_neighbour(const std::vector<GameItem>& items,
                                                     std::string_view token, int step);

// ---- short labels ----

/// The period code of a market name ("1H", "2Q", "OT", "FT"…), none when it names a
/// period the patterns do not know.
[[nodiscard]] std::optional<std::string> period_code(std::string_view market_name);
/// The short label of the selection of a ladder title "{event} — {market} · {selection}".
[[nodiscard]] std::string selection_short_label(std::string_view ladder_title);
/// The opposite outcome's label shortened in the same market.
[[nodiscard]] std::string opposite_short_label(std::string_view opposite_label,
                                               std::string_view market_name);

// ---- time ----

/// Local time: the offset east of UTC in minutes at a moment (the host's time zone in the
/// product; a fixed offset in tests).
struct TimeZone {
  virtual ~TimeZone() = default;
  [[nodiscard]] virtual int offset_minutes(std::int64_t utc_ms) const = 0;
};
/// The process's zone (localtime_r).
[[nodiscard]] const TimeZone& system_time_zone();
struct FixedZone final : TimeZone {
  explicit FixedZone(int offset) : minutes(offset) {}
  [[nodiscard]] int offset_minutes(std::int64_t) const override { return minutes; }
  int minutes;
};

/// Milliseconds since the epoch of a Gamma time text; none when it does not parse. A time
/// without an offset is UTC (Gamma writes UTC).
[[nodiscard]] std::optional<std::int64_t> parse_time(std::string_view text);
[[nodiscard]] std::optional<std::int64_t> start_time(const EventRecord& event);
[[nodiscard]] std::optional<std::int64_t> end_time(const EventRecord& event);
[[nodiscard]] bool is_sports_event(const EventRecord& event);
[[nodiscard]] bool is_live(const EventRecord& event, std::int64_t now_ms);
[[nodiscard]] bool in_progress(const EventRecord& event, std::int64_t now_ms);

struct TimeStatus {
  foundation::Phrase text;  ///< keys of the `tempo` section; weekday names already in `lang`
  bool live = false;
};
/// None when the event has no reference time and no rule before it applied.
[[nodiscard]] std::optional<TimeStatus> time_status(const EventRecord& event, std::int64_t now_ms,
                                                    const TimeZone& zone, std::string_view lang);

/// In menu order: all; games: live, starts1h, today, tomorrow; markets: resolvesToday,
/// resolvesWeek.
inline constexpr std::array<std::string_view, 7> kTimeFilters = {
    "all", "live", "starts1h", "today", "tomorrow", "resolvesToday", "resolvesWeek"};
[[nodiscard]] bool is_game_filter(std::string_view filter);
[[nodiscard]] bool passes_time_filter(const EventRecord& event, std::string_view filter,
                                      std::int64_t now_ms, const TimeZone& zone);
/// Strict weak order of the sports list: live or in progress first, then sooner starts,
/// then more volume.
[[nodiscard]] bool sports_before(const EventRecord& a, const EventRecord& b, std::int64_t now_ms);
/// The same order as a key, to compute once per event before sorting many.
struct SportsKey {
  int rank = 1;      ///< 0 live or in progress
  double hours = 0;  ///< until the start; infinite without one or once started
  double volume = 0;
  friend bool operator<(const SportsKey& a, const SportsKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.hours != b.hours) return a.hours < b.hours;
    return a.volume > b.volume;
  }
};
[[nodiscard]] SportsKey sports_key(const EventRecord& event, std::int64_t now_ms);

/// Calendar days from the local date of `from_ms` to that of `to_ms`.
[[nodiscard]] int day_difference(std::int64_t from_ms, std::int64_t to_ms, const TimeZone& zone);

/// "HH:MM" in local time.
[[nodiscard]] std::string local_hhmm(std::int64_t utc_ms, const TimeZone& zone);

}  // namespace quorvane::markets
