// Events grouped into games (a match and its side events share a slug stem and a title
// start), and how much money a game moves, in short form and as a tooltip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/notice.h"
#include "markets/catalogue_records.h"

namespace quorvane::markets {

struct Game {
  std::string key;
  EventPtr main;
  std::vector<EventPtr> events;  ///< the main one first
};

/// Games in order of first appearance.
[[nodiscard]] std::vector<Game> group_games(const std::vector<EventPtr>& events);

/// Each market id once, plus the `resumo` of summary events.
[[nodiscard]] Money money_of_game(const Game& game);
[[nodiscard]] Money money_of_event(const EventRecord& event);

/// "$12M", "$1,2k", "$999"; empty when there is no volume.
[[nodiscard]] std::string money_short(const std::optional<double>& volume);
/// The two tooltip lines (keys of `mercados`, amounts as whole US dollars in `lang`).
[[nodiscard]] std::vector<foundation::Phrase> money_tooltip(const Money& money,
                                                            std::string_view lang);

}  // namespace quorvane::markets
