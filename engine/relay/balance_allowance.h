// What the CLOB says the trading account holds and has approved: its signed GET
// `/balance-allowance`, for the collateral or for one outcome token.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/l2_auth.h"
#include "relay/api_client.h"
#include "relay/decimal.h"

namespace quorvane::relay {

/// An amount of the answer, in millionths on the wire. Approvals are often 2^256 − 1, far
/// beyond a Decimal: such an amount is positive without a value.
struct ChainAmount {
  bool positive = false;
  std::optional<Decimal> value;  ///< dollars or shares, when it fits
  friend bool operator==(const ChainAmount&, const ChainAmount&) = default;
};

/// Whole millionths as digits (or a whole JSON number); nothing for anything else.
[[nodiscard]] std::optional<ChainAmount> chain_amount(const nlohmann::json* value);

struct BalanceAllowance {
  ChainAmount balance;
  /// Spender address, lower case, to its approval (`allowances`).
  std::map<std::string, ChainAmount> allowances;
  /// The single `allowance` some answers carry instead of, or beside, the map.
  std::optional<ChainAmount> allowance;
  friend bool operator==(const BalanceAllowance&, const BalanceAllowance&) = default;
};

/// Nothing when `balance` is missing or not whole millionths.
[[nodiscard]] std::optional<BalanceAllowance> parse_balance_allowance(const nlohmann::json& answer);

struct BalanceQuery {
  std::int64_t signature_type = 0;
  /// Empty: the collateral; else this outcome token's shares.
  std::string token_id;
};

/// `/balance-allowance?asset_type=…[&token_id=…]&signature_type=N`.
[[nodiscard]] std::string balance_allowance_path(const BalanceQuery& query);

/// Signed with the level-2 credentials of `signer` at `timestamp_s` and sent by the
/// transport mode; an answer without a readable balance fails with kUnreadable.
[[nodiscard]] Task<ApiResult<BalanceAllowance>> fetch_balance_allowance(
    ApiClient& client, crypto::ApiCredentials creds, std::string signer, std::int64_t timestamp_s,
    BalanceQuery query);

}  // namespace quorvane::relay
