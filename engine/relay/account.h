// The trader's account at the relay and at Polymarket: the server clock, API credential
// derivation (relay `/auth/derive-l2`, or the CLOB's answers to the direct requests), the
// user-stream ticket, the account context and the nickname.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"

namespace quorvane::relay {

/// Whole seconds of the server clock; `direct` asks the CLOB, the others the relay.
[[nodiscard]] Task<ApiResult<std::int64_t>> fetch_server_time(ApiClient& client);
/// The CLOB's `/time` (a number of seconds, possibly quoted), whatever the mode.
[[nodiscard]] Task<ApiResult<std::int64_t>> clob_time(ApiClient& client);
/// The relay's `/auth/time` `now`.
[[nodiscard]] Task<ApiResult<std::int64_t>> relay_time(ApiClient& client);

struct L2Credentials {
  std::string key;  ///< `apiKey`, else `key`
  std::string secret;
  std::string passphrase;
};
/// A derivation answer: credentials, or when it has no key the text of why (the first
/// present of `error`, `detail`, `message`; empty when none).
struct L2Answer {
  L2Credentials credentials;
  std::string refusal;
};
[[nodiscard]] L2Answer parse_l2_answer(const nlohmann::json& answer);

/// `mode` "create" or "derive"; `l1_headers` the level-1 headers as an object.
[[nodiscard]] Task<ApiResult<L2Answer>> derive_l2(ApiClient& client, std::string mode,
                                                  nlohmann::json l1_headers);
[[nodiscard]] Task<ApiResult<std::string>> ws_ticket(ApiClient& client);

struct AccountContext {
  std::string funder;
  std::optional<std::int64_t> signature_type;           ///< none unless a whole number
  bool detected = false;                                ///< exactly true
  nlohmann::json candidates = nlohmann::json::array();  ///< passed on, never read
};
[[nodiscard]] AccountContext parse_account_context(const nlohmann::json& answer);
[[nodiscard]] Task<ApiResult<AccountContext>> fetch_account_context(
    ApiClient& client, std::string signer, std::optional<std::string> funder);

/// `nickname` nullopt sends null; true once the relay took it.
[[nodiscard]] Task<ApiResult<bool>> register_nickname(ApiClient& client, std::string address,
                                                      std::optional<std::string> nickname,
                                                      std::string signature);
/// The nickname, nothing when none or on any failure.
[[nodiscard]] Task<std::optional<std::string>> read_nickname(ApiClient& client,
                                                             std::string address);

}  // namespace quorvane::relay
