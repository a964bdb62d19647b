// The signing context of a token: negative-risk flag, tick size and exchange version, from
// the CLOB's `/neg-risk`, `/tick-size` and version lookup, or the relay's
// `/order/signing-context`.
#pragma once

#include <optional>
#include <string>

#include "relay/api_client.h"
#include "relay/decimal.h"

namespace quorvane::relay {

/// As the network gave it (caching is the caller's).
struct SigningContext {
  bool neg_risk = false;
  Decimal tick_size = kCent;
  std::optional<std::string> versao;
  bool firme = false;  ///< reliable enough to be cached
  bool via_relay = false;
  friend bool operator==(const SigningContext&, const SigningContext&) = default;
};

/// `direct` the CLOB, `auto` the CLOB then the relay on 403 or 0, `indirect` the relay
/// (`funder` is the relay's `wallet`).
[[nodiscard]] Task<ApiResult<SigningContext>> fetch_signing_context(ApiClient& client,
                                                                    std::string token,
                                                                    std::string funder);

}  // namespace quorvane::relay
