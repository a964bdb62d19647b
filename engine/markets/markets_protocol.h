// The commands of the markets view.
#pragma once

#include <string>
#include <vector>

#include "bridge/protocol.h"

namespace quorvane::markets::protocol {

using bridge::Nothing;

struct QuickOutcome {
  std::string label;
  std::string token;
  std::string title;
  std::string link;  ///< the ladder link that opens this outcome
};
QV_SCHEMA(QuickOutcome, label, token, title, link)

struct QuickMarket {
  std::string question;
  std::string cond;
  std::vector<QuickOutcome> outcomes;
};
QV_SCHEMA(QuickMarket, question, cond, outcomes)

struct QuickEvent {
  std::string event;
  std::string eventId;
  std::vector<QuickMarket> markets;
};
QV_SCHEMA(QuickEvent, event, eventId, markets)

namespace cmd {
QV_COMMAND(MarketsQuick, "markets_quick", Nothing, std::vector<QuickEvent>);
QV_COMMAND(MarketsStart, "markets_start", Nothing, Nothing);
}  // namespace cmd

using Commands = bridge::List<cmd::MarketsQuick, cmd::MarketsStart>;
using Topics = bridge::List<>;

}  // namespace quorvane::markets::protocol
