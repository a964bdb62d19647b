// Polymarket request authentication: level 1 (an EIP-712 `ClobAuth` signature by the key)
// and level 2 (an HMAC-SHA256 of the request keyed with the API secret).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/hex.h"
#include "crypto/keys.h"
#include "crypto/result.h"
#include "crypto/secure.h"
#include "runtime/runtime.h"

namespace quorvane::crypto {

/// Base64 with "-" and "_", padding kept.
[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> data);
/// Either alphabet, padding optional; anything else fails.
[[nodiscard]] Result<Bytes> base64_decode_any(std::string_view text);

/// POLY_SIGNATURE: HMAC-SHA256 keyed with the base64url-decoded secret over
/// timestamp + method + path + body, in base64url with padding.
[[nodiscard]] Result<std::string> l2_signature(std::string_view secret, std::string_view timestamp,
                                               std::string_view method, std::string_view path,
                                               std::string_view body);

/// The API credentials of a wallet (the secret and passphrase are wiped after use).
struct ApiCredentials {
  std::string key;
  SecretString secret;
  SecretString passphrase;
};

/// POLY_ADDRESS, POLY_SIGNATURE, POLY_TIMESTAMP, POLY_API_KEY, POLY_PASSPHRASE.
/// `path` is the request path without its query.
[[nodiscard]] Result<runtime::Headers> l2_headers(const ApiCredentials& creds,
                                                  std::string_view address,
                                                  std::int64_t timestamp_s, std::string_view method,
                                                  std::string_view path, std::string_view body);

inline constexpr std::string_view kClobAuthMessage =
    "This message attests that I control the given wallet";

/// The `ClobAuth` typed data (Polygon, chain 137) a key signs to prove it owns an address.
[[nodiscard]] nlohmann::json clob_auth_typed_data(std::string_view address,
                                                  std::int64_t timestamp_s, std::uint64_t nonce);

/// POLY_ADDRESS, POLY_SIGNATURE, POLY_TIMESTAMP, POLY_NONCE.
[[nodiscard]] Result<runtime::Headers> l1_headers(const PrivateKey& key, std::int64_t timestamp_s,
                                                  std::uint64_t nonce = 0);

}  // namespace quorvane::crypto
