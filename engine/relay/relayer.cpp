#include "relay/relayer.h"

#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

std::string merge_prep_path(const MergePrepQuery& q) {
  return with_query("/relayer/merge-prep", {{"signer", q.signer},
                                            {"wallet", q.wallet},
                                            {"conditionId", q.conditionId},
                                            {"negRisk", q.negRisk ? "true" : "false"},
                                            {"yes", q.yes},
                                            {"no", q.no},
                                            {"versao", q.versao}});
}

std::string v2_prep_path(std::string wallet, std::optional<std::string> signer) {
  QueryParams query{{"wallet", std::move(wallet)}};
  if (signer) query.emplace_back("signer", std::move(*signer));
  return with_query("/relayer/v2-prep", query);
}

}  // namespace

Task<ApiResult<json>> merge_prep(ApiClient& client, MergePrepQuery query) {
  co_return body_of(co_await client.relay_request(relay_get(merge_prep_path(query))));
}

Task<ApiResult<json>> v2_prep(ApiClient& client, std::string wallet,
                              std::optional<std::string> signer) {
  co_return body_of(
      co_await client.relay_request(relay_get(v2_prep_path(std::move(wallet), std::move(signer)))));
}

Task<ApiResult<std::string>> relayer_submit(ApiClient& client, json transaction) {
  auto answer = co_await client.relay_request(relay_send("POST", "/relayer/submit", transaction));
  if (!answer) co_return answer.error();
  co_return fields::scalar_text(fields::member(answer->body, "transactionID"));
}

Task<ApiResult<json>> relayer_tx(ApiClient& client, std::string transaction_id) {
  co_return body_of(
      co_await client.relay_request(relay_get("/relayer/tx/" + encode_component(transaction_id))));
}

}  // namespace quorvane::relay
