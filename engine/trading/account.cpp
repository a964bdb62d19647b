#include "trading/account.h"

#include <utility>

#include "foundation/text.h"
#include "relay/transport_mode.h"

namespace quorvane::trading {

Account::Account(runtime::Runtime& rt, foundation::StorageArea& prefs, foundation::DiagLog& diag,
                 bool ladder_window, relay::Endpoints endpoints)
    : diag_(diag),
      servers_(rt, prefs, endpoints.relay, ladder_window, foundation::log_into(diag)),
      client_(rt, std::move(endpoints), servers_,
              [&prefs] { return relay::read_transport_mode(prefs); }) {}

}  // namespace quorvane::trading
