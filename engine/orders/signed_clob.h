// A level-2 signed CLOB call for the trader's account: the credential record and the armed
// key's address sign it, the clock offset dates it, and the transport rule carries it
// (straight to the CLOB, or inside the relay's `/clob/relay`).
#pragma once

#include <string>

#include "relay/api_client.h"
#include "runtime/task.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

/// The signature covers `path` without its query. Fails with status 0 and the dictionary
/// key "assinatura.derivePrimeiro" without a credential record, "assinatura.naoArmada"
/// without an armed key (callers that show the failure show these texts).
[[nodiscard]] runtime::Task<relay::ApiResult<relay::SignedAnswer>> signed_clob(
    wallet::Wallet& wallet, relay::ApiClient& client, std::string method, std::string path,
    std::string body = {}, relay::Fallback fallback = relay::Fallback::blocked);

/// True when a signed call can be made: a credential record and an armed key.
[[nodiscard]] bool can_sign_calls(const wallet::Wallet& wallet);

}  // namespace quorvane::orders
