// A request to Polymarket's CLOB prepared and signed in this process, which travels either
// straight to the CLOB or, unchanged, inside a POST to the relay server's `/clob/relay`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/l2_auth.h"
#include "relay/api_result.h"
#include "runtime/runtime.h"

namespace quorvane::relay {

struct SignedRequest {
  std::string method;  ///< "GET", "POST" or "DELETE"
  std::string path;    ///< CLOB path with its query
  runtime::Headers headers;
  std::string body;  ///< the exact JSON text that was signed; empty for GET

  friend bool operator==(const SignedRequest&, const SignedRequest&) = default;
};

/// The envelope as the relay server reads it: {method, path, headers, body}.
[[nodiscard]] nlohmann::json envelope_json(const SignedRequest& request);

/// Signs with the level-2 headers: the signature covers the path without its query.
/// `timestamp_s` is the (clock-corrected) time in whole seconds. Fails (status 0) only
/// when the credential secret cannot be decoded.
[[nodiscard]] ApiResult<SignedRequest> sign_request(const crypto::ApiCredentials& creds,
                                                    std::string_view address,
                                                    std::int64_t timestamp_s, std::string method,
                                                    std::string path, std::string body = {});

}  // namespace quorvane::relay
