// Why an order may meet "not enough balance / allowance": the trading account's kind not
// matching its key, no collateral or shares, or the exchange not approved to move them.
// Told in one phrase from the CLOB's balance and approvals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/l2_auth.h"
#include "foundation/notice.h"
#include "relay/api_client.h"
#include "relay/balance_allowance.h"
#include "runtime/task.h"

namespace quorvane::orders {

/// Polymarket's negative-risk adapter, which also moves collateral and shares of
/// negative-risk markets.
inline constexpr std::string_view kNegRiskAdapter = "0xd91E80cF2E7be2e162c6513ceD06f1dD0dA35296";

struct AccountFacts {
  relay::BalanceAllowance collateral;
  /// The outcome token's answer: present for a sell, whose shares are checked instead.
  std::optional<relay::BalanceAllowance> shares;
  int exchange_version = 2;  ///< 2 or 3; another leaves the approvals unchecked
  bool neg_risk = false;
  std::string funder;
  std::int64_t signature_type = 0;
  std::string key_address;
};

/// The first thing missing, in the order the exchange would trip on it: the account's kind,
/// then the balance, then the approvals the answer lets us see; else "all in order". Keys
/// under `conta.checagem`.
[[nodiscard]] foundation::Phrase diagnose_account(const AccountFacts& facts);

struct AccountCheckRequest {
  crypto::ApiCredentials creds;
  std::string key_address;
  std::int64_t timestamp_s = 0;  ///< clock-corrected, for the level-2 headers
  std::string funder;
  std::int64_t signature_type = 0;
  int exchange_version = 2;
  bool neg_risk = false;
  /// Not empty: the check is for selling this token.
  std::string sell_token;
};

/// Reads the collateral (and, for a sell, the token's shares) through the client's
/// transport mode and diagnoses them; a failed read gives `conta.checagem.falhou`.
[[nodiscard]] runtime::Task<foundation::Phrase> check_account(relay::ApiClient& client,
                                                              AccountCheckRequest request);

}  // namespace quorvane::orders
