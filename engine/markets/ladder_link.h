// The link and title a ladder window opens with: the markets list and the positions panel
// build them for `ladder_open`, which opens one window per outcome.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::markets {

/// What a ladder link carries; empty optional parts are left out of the link.
struct LadderLinkParts {
  std::string token;
  std::string title;
  std::string opp;
  std::string opp_label;
  std::string cond;
  std::string ev;
  /// A ladder window of its own; false for the main window's ladder.
  bool popup = true;
};

/// "/ladder?token=…[&popup=true]&title=…[&opp=…&oppLabel=…][&cond=…][&ev=…]", keys in that
/// order, values in the form encoding browsers use for queries.
[[nodiscard]] std::string ladder_link(const LadderLinkParts& parts);

/// "{event} — {market} · {selection}".
[[nodiscard]] std::string ladder_title(std::string_view event, std::string_view market,
                                       std::string_view selection);

}  // namespace quorvane::markets
