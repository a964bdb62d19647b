#include "relay/account.h"

#include <cmath>

#include "foundation/text.h"
#include "relay/answer_fields.h"

namespace quorvane::relay {

using foundation::parse_number;

namespace {

using fields::member;

std::optional<std::int64_t> whole_seconds(double seconds) {
  if (!(seconds > 0) || seconds > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(std::floor(seconds));
}

// The CLOB's clock answer is a bare number, possibly quoted.
std::optional<std::int64_t> read_clob_time(const json& body) {
  double seconds = 0;
  if (body.is_number()) {
    seconds = body.get<double>();
  } else if (!body.is_string() || !parse_number(body.get_ref<const std::string&>(), seconds)) {
    return std::nullopt;
  }
  return whole_seconds(seconds);
}

json derive_body(std::string mode, json l1_headers) {
  return {{"mode", std::move(mode)}, {"headers", std::move(l1_headers)}};
}

json nickname_body(std::string address, std::optional<std::string> nickname,
                   std::string signature) {
  return {{"address", std::move(address)},
          {"nickname", nickname ? json(std::move(*nickname)) : json(nullptr)},
          {"signature", std::move(signature)}};
}

std::string account_context_path(std::string signer, std::optional<std::string> funder) {
  QueryParams query{{"signer", std::move(signer)}};
  if (funder) query.emplace_back("funder", std::move(*funder));
  return with_query("/order/account-context", query);
}

}  // namespace

Task<ApiResult<std::int64_t>> clob_time(ApiClient& client) {
  auto answer = co_await client.clob_get("/time");
  if (!answer) co_return answer.error();
  const auto seconds = read_clob_time(*answer);
  if (!seconds) co_return ApiError{200, kUnreadable};
  co_return *seconds;
}

Task<ApiResult<std::int64_t>> relay_time(ApiClient& client) {
  auto answer = co_await client.relay_request(relay_get("/auth/time"));
  if (!answer) co_return answer.error();
  const json* now = member(answer->body, "now");
  const auto seconds = now && now->is_number() ? whole_seconds(now->get<double>()) : std::nullopt;
  if (!seconds) co_return ApiError{answer->status, kUnreadable};
  co_return *seconds;
}

Task<ApiResult<std::int64_t>> fetch_server_time(ApiClient& client) {
  if (client.mode() == TransportMode::direct) co_return co_await clob_time(client);
  co_return co_await relay_time(client);
}

L2Answer parse_l2_answer(const json& answer) {
  L2Answer out;
  auto text = [&](const char* name) {
    const json* v = member(answer, name);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  out.credentials.key = text("apiKey");
  if (out.credentials.key.empty()) out.credentials.key = text("key");
  out.credentials.secret = text("secret");
  out.credentials.passphrase = text("passphrase");
  if (out.credentials.key.empty()) {
    out.refusal = fields::refusal_text(answer);
  }
  return out;
}

Task<ApiResult<L2Answer>> derive_l2(ApiClient& client, std::string mode, json l1_headers) {
  auto answer = co_await client.relay_request(
      relay_send("POST", "/auth/derive-l2", derive_body(std::move(mode), std::move(l1_headers))));
  if (!answer) co_return answer.error();
  co_return parse_l2_answer(answer->body);
}

Task<ApiResult<std::string>> ws_ticket(ApiClient& client) {
  auto answer = co_await client.relay_request(relay_send("POST", "/auth/ws-ticket", json()));
  if (!answer) co_return answer.error();
  const json* ticket = member(answer->body, "ticket");
  if (!ticket || !ticket->is_string() || ticket->get_ref<const std::string&>().empty()) {
    co_return ApiError{answer->status, kUnreadable};
  }
  co_return ticket->get<std::string>();
}

AccountContext parse_account_context(const json& answer) {
  AccountContext out;
  if (const json* funder = member(answer, "funder"); funder && funder->is_string()) {
    out.funder = funder->get<std::string>();
  }
  // A whole number an account can hold; a relay could send 1e300, which no integer takes.
  if (const json* type = member(answer, "signature_type"); type && type->is_number()) {
    const double v = std::floor(type->get<double>());
    if (std::isfinite(v) && v >= -1e15 && v <= 1e15) {
      out.signature_type = static_cast<std::int64_t>(v);
    }
  }
  out.detected = fields::is_true(member(answer, "detected"));
  if (const json* candidates = member(answer, "candidates"); candidates && candidates->is_array()) {
    out.candidates = *candidates;
  }
  return out;
}

Task<ApiResult<AccountContext>> fetch_account_context(ApiClient& client, std::string signer,
                                                      std::optional<std::string> funder) {
  auto answer = co_await client.relay_request(
      relay_get(account_context_path(std::move(signer), std::move(funder))));
  if (!answer) co_return answer.error();
  co_return parse_account_context(answer->body);
}

Task<ApiResult<bool>> register_nickname(ApiClient& client, std::string address,
                                        std::optional<std::string> nickname,
                                        std::string signature) {
  const json body = nickname_body(std::move(address), std::move(nickname), std::move(signature));
  auto answer = co_await client.central_request(relay_send("POST", "/nickname", body));
  if (!answer) co_return answer.error();
  co_return true;
}

Task<std::optional<std::string>> read_nickname(ApiClient& client, std::string address) {
  auto answer =
      co_await client.central_request(relay_get("/nickname/" + encode_component(address)));
  if (!answer) co_return std::nullopt;
  const json* nickname = member(answer->body, "nickname");
  if (!nickname || !nickname->is_string()) co_return std::nullopt;
  co_return nickname->get<std::string>();
}

}  // namespace quorvane::relay
