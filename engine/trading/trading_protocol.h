// The commands and topics of the trading area: the exchange status a window shows.
#pragma once

#include "bridge/protocol.h"

namespace quorvane::trading::protocol {

using bridge::json;
using bridge::Nothing;

namespace cmd {
QV_COMMAND(ExchangeStatusStart, "exchange_status_start", Nothing, Nothing);
}  // namespace cmd

namespace topic {
/// {estado, incidente, nosso, indicador{cor, preenchido, rotulo, dica[]},
/// selo{visivel, rotulo?, dica[]}}; each text is a phrase {key, args, text}.
QV_TOPIC(ExchangeStatus, "exchange_status", json, State);
}  // namespace topic

using Commands = bridge::List<cmd::ExchangeStatusStart>;
using Topics = bridge::List<topic::ExchangeStatus>;

}  // namespace quorvane::trading::protocol
