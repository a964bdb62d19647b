// Gamma's events and markets as the market browser reads them. Read once when an event
// arrives; every rule of the browser (classification, games, filters, the tree) works on
// these records, never on the JSON again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::markets {

struct Tag {
  std::string slug;
  std::string label;
  std::string slug_lower;  ///< lower-case copies (read_event fills them; the rules read these)
  std::string label_lower;
};

/// Dollars of volume and liquidity; null when no record had a usable value.
struct Money {
  std::optional<double> volume;
  std::optional<double> liquidez;
  friend bool operator==(const Money&, const Money&) = default;
};

enum class MarketVersion { V1, V2, Unknown };

struct MarketRecord {
  std::string id;
  std::string question;
  std::string group_item_title;
  std::string condition_id;
  std::string sports_market_type;  ///< as written (trimmed and lowered where a rule says so)
  std::string slug;
  std::string game_start_time;
  MarketVersion version = MarketVersion::V1;
  /// `outcomes`, `outcomePrices` and the token ids by version, parsed. When any of the
  /// three JSON texts does not parse, all three are empty (the market is then skipped).
  std::vector<std::string> outcomes;
  std::vector<std::string> prices;
  std::vector<std::string> tokens;
  std::optional<double> line;       ///< present and finite
  std::optional<double> volume;     ///< present, numeric, not negative
  std::optional<double> liquidity;  ///< present, numeric, not negative
  std::string question_lower;       ///< for the search filter
};

/// The `resumo` of a summary event (its markets arrive later).
struct Summary {
  int mercados = 0;
  std::string busca;  ///< lower case, matched by free-text search
  std::string inicio;
  std::optional<double> volume;
  std::optional<double> liquidity;
};

struct EventRecord {
  std::string id;
  std::string title;
  std::string slug;
  std::string description;
  bool live = false;
  bool ended = false;
  bool closed = false;
  std::string start_time;        ///< `startTime`
  std::string start_date;        ///< `startDate`
  std::string end_date;          ///< `endDate`
  std::optional<double> volume;  ///< the event's own `volume` (list order)
  std::vector<Tag> tags;
  bool has_sport = false;        ///< a `sport` object with a non-empty code
  std::string sport_code;        ///< as written
  std::string sport_code_lower;  ///< what the sport rules test
  std::string sport_image;
  std::vector<std::string> series_titles;
  std::vector<MarketRecord> markets;
  bool neg_risk = false;          ///< `negRisk` or `enableNegRisk`
  std::string game_id;            ///< `gameId`, else `game_id`
  std::optional<Summary> resumo;  ///< summary events only
  std::string title_lower;
  std::string description_lower;

  /// A summary event: a `resumo` with a numeric `mercados` and no markets.
  [[nodiscard]] bool is_summary() const { return resumo.has_value() && markets.empty(); }
};

using EventPtr = std::shared_ptr<const EventRecord>;

/// Reads one Gamma event; nothing for a value that is not an object. Fields of the wrong
/// type read as absent; never throws.
[[nodiscard]] std::optional<EventRecord> read_event(const nlohmann::json& value);
/// Reads one market record (also used for the markets a completion brings).
[[nodiscard]] std::optional<MarketRecord> read_market(const nlohmann::json& value);
/// The events of a list answer (anything else: none); members that are not events are skipped.
[[nodiscard]] std::vector<EventPtr> read_events(const nlohmann::json& list);

/// A number from a number or numeric text; nothing otherwise.
[[nodiscard]] std::optional<double> read_number(const nlohmann::json& value);

/// Money of a set of markets (each market counted as given).
[[nodiscard]] Money money_of(const std::vector<const MarketRecord*>& markets);

}  // namespace quorvane::markets
