// Signatures for a smart-contract wallet that checks them through ERC-1271 with nested
// typed data (Polymarket's deposit wallet): the key signs a `TypedDataSign` wrapper of the
// original struct under the original domain, and the wallet receives enough to rebuild it.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/hex.h"
#include "crypto/keys.h"
#include "crypto/result.h"

namespace quorvane::crypto {

/// The `TypedDataSign` document wrapping `document` (same domain) for `wallet`.
[[nodiscard]] Result<nlohmann::json> typed_data_sign_document(
    const nlohmann::json& document, std::string_view wallet,
    std::string_view wallet_name = "DepositWallet", std::string_view wallet_version = "1");

/// signature (65) ‖ domain separator (32) ‖ struct hash of the message (32) ‖ type string
/// of the primary type ‖ its length as two big-endian bytes.
[[nodiscard]] Result<Bytes> deposit_wallet_signature(const PrivateKey& key,
                                                     const nlohmann::json& document,
                                                     std::string_view wallet,
                                                     std::string_view wallet_name = "DepositWallet",
                                                     std::string_view wallet_version = "1");

}  // namespace quorvane::crypto
