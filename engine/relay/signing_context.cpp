#include "relay/signing_context.h"

#include <coroutine>
#include <memory>
#include <vector>

#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

using fields::member;
using runtime::HttpRequest;
using runtime::HttpResponse;

// Several requests in flight at once; resumes when every one has answered. Destroying
// the suspended frame drops the requests still pending.
class FetchAll {
 public:
  FetchAll(runtime::Runtime& rt, std::vector<HttpRequest> requests)
      : rt_(rt), requests_(std::move(requests)) {}
  bool await_ready() const noexcept { return requests_.empty(); }
  void await_suspend(std::coroutine_handle<> handle) {
    answers_.resize(requests_.size());
    left_ = requests_.size();
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      // Runtimes never answer from inside http(), so every resume comes from the loop.
      calls_.push_back(rt_.http(std::move(requests_[i]), [this, handle, i](HttpResponse r) {
        answers_[i] = std::move(r);
        if (--left_ == 0) handle.resume();
      }));
    }
  }
  std::vector<HttpResponse> await_resume() { return std::move(answers_); }

 private:
  runtime::Runtime& rt_;
  std::vector<HttpRequest> requests_;
  std::vector<std::unique_ptr<runtime::HttpCall>> calls_;
  std::vector<HttpResponse> answers_;
  std::size_t left_ = 0;
};

bool is_condition_id(const std::string& text) {
  if (text.size() != 66 || text[0] != '0' || text[1] != 'x') return false;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

Decimal tick_of(const json* v) {
  if (!fields::truthy(v)) return kCent;
  auto tick = fields::decimal(v);
  return tick && tick->positive() ? *tick : kCent;
}

std::string signing_context_path(std::string token, std::string funder) {
  return with_query("/order/signing-context",
                    {{"token_id", std::move(token)}, {"wallet", std::move(funder)}});
}

Task<ApiResult<SigningContext>> context_direct(ApiClient& client, std::string token) {
  const std::string id = encode_component(token);
  const std::string& clob = client.endpoints().clob;
  std::vector<HttpRequest> requests;
  requests.push_back(client.get(clob + "/neg-risk?token_id=" + id));
  requests.push_back(client.get(clob + "/tick-size?token_id=" + id));
  requests.push_back(client.get(clob + "/markets-by-token/" + id));
  std::vector<HttpResponse> answers = co_await FetchAll(client.runtime(), std::move(requests));

  auto neg = clob_answer(answers[0]);
  if (!neg) co_return neg.error();
  auto tick = clob_answer(answers[1]);
  if (!tick) co_return tick.error();

  // The exchange version lookup gives nothing on any failure.
  std::optional<std::string> versao;
  if (auto market = clob_answer(answers[2])) {
    const json* condition = member(*market, "condition_id");
    if (condition && condition->is_string() && is_condition_id(condition->get<std::string>())) {
      auto clob_market = co_await client.clob_get("/clob-markets/" + condition->get<std::string>());
      if (clob_market) {
        const json* v = member(*clob_market, "v");
        if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) {
          versao = v->get<std::string>();
        }
      }
    }
  }

  SigningContext out;
  out.versao = versao;
  const json* neg_risk = member(*neg, "neg_risk");
  const bool v2 = versao && *versao == "v2";
  out.neg_risk = v2 ? false : fields::truthy(neg_risk);
  const json* minimum = member(*tick, "minimum_tick_size");
  out.tick_size = tick_of(fields::truthy(minimum) ? minimum : member(*tick, "tick_size"));
  out.firme = v2 || (neg_risk && neg_risk->is_boolean());
  co_return out;
}

Task<ApiResult<SigningContext>> context_relay(ApiClient& client, std::string token,
                                              std::string funder) {
  auto answer = co_await client.relay_request(
      relay_get(signing_context_path(std::move(token), std::move(funder))));
  if (!answer) co_return answer.error();
  SigningContext out;
  const json* neg_risk = member(answer->body, "neg_risk");
  out.neg_risk = fields::truthy(neg_risk);
  out.tick_size = tick_of(member(answer->body, "tick_size"));
  if (const json* v = member(answer->body, "versao"); v && v->is_string()) {
    out.versao = v->get<std::string>();
  }
  out.firme = neg_risk && neg_risk->is_boolean();
  out.via_relay = true;
  co_return out;
}

}  // namespace

Task<ApiResult<SigningContext>> fetch_signing_context(ApiClient& client, std::string token,
                                                      std::string funder) {
  RouteFn<SigningContext> direct = [&client, token] { return context_direct(client, token); };
  RouteFn<SigningContext> relay = [&client, token, funder] {
    return context_relay(client, token, funder);
  };
  co_return co_await client.routed(direct, relay);
}

}  // namespace quorvane::relay
