// The relayer through the relay server: preparation of merges and approvals, submission of
// a relayer transaction and its state. The answers are passed on whole: the merge and
// approval flows read them.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"

namespace quorvane::relay {

struct MergePrepQuery {
  std::string signer, wallet, conditionId;
  bool negRisk = false;
  std::string yes, no, versao;
};
[[nodiscard]] Task<ApiResult<nlohmann::json>> merge_prep(ApiClient& client, MergePrepQuery query);
[[nodiscard]] Task<ApiResult<nlohmann::json>> v2_prep(ApiClient& client, std::string wallet,
                                                      std::optional<std::string> signer);
/// The answer's `transactionID` as text; empty when it has none (the caller says so).
[[nodiscard]] Task<ApiResult<std::string>> relayer_submit(ApiClient& client,
                                                          nlohmann::json transaction);
[[nodiscard]] Task<ApiResult<nlohmann::json>> relayer_tx(ApiClient& client,
                                                         std::string transaction_id);

}  // namespace quorvane::relay
