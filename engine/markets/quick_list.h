// The main window's short list of open markets, each outcome a link that opens its
// ladder: the way into a ladder until the full markets list exists. Read from Gamma's
// events, busiest first.
//
// View command: `markets_quick {}` → [{event, eventId, markets: [{question, cond,
//   outcomes: [{label, token, title, link}]}]}]
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "relay/api_client.h"
#include "runtime/task.h"
#include "trading/account.h"

namespace quorvane::markets {

/// What a ladder link carries; empty optional parts are left out of the link.
struct LadderLinkParts {
  std::string token;
  std::string title;
  std::string opp;
  std::string opp_label;
  std::string cond;
  std::string ev;
};

/// "/ladder?token=…&popup=true&title=…[&opp=…&oppLabel=…][&cond=…][&ev=…]", keys in that
/// order, values in the form encoding browsers use for queries.
[[nodiscard]] std::string ladder_link(const LadderLinkParts& parts);

/// "{event} — {market} · {selection}".
[[nodiscard]] std::string ladder_title(std::string_view event, std::string_view market,
                                       std::string_view selection);

struct QuickOutcome {
  std::string label;
  std::string token;
  std::string title;
  std::string link;
};
struct QuickMarket {
  std::string question;
  std::string cond;
  std::vector<QuickOutcome> outcomes;
};
struct QuickEvent {
  std::string title;
  std::string id;
  std::vector<QuickMarket> markets;
};

/// The events of a Gamma `/events` answer that can be opened: markets that are active,
/// not closed, with as many token ids as outcomes. Anything malformed is skipped.
[[nodiscard]] std::vector<QuickEvent> read_quick_list(const nlohmann::json& events);
[[nodiscard]] nlohmann::json to_json(const std::vector<QuickEvent>& events);

/// Registers `markets_quick` on the window's account; `account` must outlive the table's
/// use and `scope`.
void register_quick_list(bridge::CommandTable& table, trading::Account& account,
                         runtime::TaskScope& scope);

}  // namespace quorvane::markets
