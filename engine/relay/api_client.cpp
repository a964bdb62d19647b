#include "relay/api_client.h"

#include <cmath>
#include <coroutine>
#include <memory>
#include <utility>

#include "foundation/text.h"

namespace quorvane::relay {

namespace {

using foundation::parse_number;
using foundation::script_string;
using runtime::HttpRequest;
using runtime::HttpResponse;

constexpr const char* kDirectNetworkFailure = "Falha de rede no modo direto (VPN?)";
constexpr const char* kDataNetworkFailure = "Falha de rede na data-api (VPN?)";
constexpr const char* kNetworkFailure = "erro de rede";
constexpr const char* kUnreadable = "resposta ilegível";

bool ok_status(int status) { return status >= 200 && status < 300; }
bool blocked_or_unreachable(int status) { return status == 403 || status == 0; }

// HTTP/2 answers carry no reason phrase; the status number stands in for it then.
std::string status_text(const HttpResponse& answer) {
  return answer.reason.empty() ? "HTTP " + std::to_string(answer.status) : answer.reason;
}

ApiError no_answer(const HttpResponse& answer, const char* fallback) {
  return ApiError{0, answer.error.empty() ? fallback : answer.error};
}

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// What `a || b` would pick in a script: present, not null, not false, not 0, not "".
bool truthy(const json* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) {
    const double d = v->get<double>();
    return d != 0 && !std::isnan(d);
  }
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  return true;
}

std::string text_of(const json* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string() || v->is_number() || v->is_boolean()) return script_string(v);
  return {};
}

json parse_json(const std::string& body) { return json::parse(body, nullptr, false); }

bool has_content_type(const runtime::Headers& headers) {
  return runtime::find_header(headers, "Content-Type") != nullptr;
}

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

// The body of a CLOB answer: errors keep the status; an unreadable body is an empty object.
ApiResult<json> read_clob(const HttpResponse& answer, const char* network_failure) {
  if (answer.status == 0) return no_answer(answer, network_failure);
  if (!ok_status(answer.status)) return ApiError{answer.status, status_text(answer)};
  json body = parse_json(answer.body);
  if (body.is_discarded()) return json::object();
  return body;
}

bool is_condition_id(const std::string& text) {
  if (text.size() != 66 || text[0] != '0' || text[1] != 'x') return false;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

json list_or_empty(json value) { return value.is_array() ? std::move(value) : json::array(); }

// Query lists are built here, outside coroutine bodies: g++ 12 cannot lower string-literal
// initializer lists inside a coroutine frame.
QueryParams q1(const char* k1, std::string v1) { return {{k1, std::move(v1)}}; }
QueryParams q2(const char* k1, std::string v1, const char* k2, std::string v2) {
  return {{k1, std::move(v1)}, {k2, std::move(v2)}};
}
QueryParams q3(const char* k1, std::string v1, const char* k2, std::string v2, const char* k3,
               std::string v3) {
  return {{k1, std::move(v1)}, {k2, std::move(v2)}, {k3, std::move(v3)}};
}

}  // namespace

std::optional<RelayTiming> relay_timing(const runtime::Headers& headers) {
  const std::string* vps = runtime::find_header(headers, "X-Vps-Ms");
  const std::string* corretora = runtime::find_header(headers, "X-Corretora-Ms");
  RelayTiming timing;
  if (!vps || !corretora || !parse_number(*vps, timing.msNaVps) ||
      !parse_number(*corretora, timing.msNaCorretora)) {
    return std::nullopt;
  }
  return timing;
}

ApiClient::ApiClient(runtime::Runtime& rt, Endpoints endpoints, ServerSelection& servers,
                     ModeFn mode)
    : ApiClient(rt, std::move(endpoints), servers, std::move(mode), Options{}) {}

ApiClient::ApiClient(runtime::Runtime& rt, Endpoints endpoints, ServerSelection& servers,
                     ModeFn mode, Options options)
    : rt_(rt),
      endpoints_(std::move(endpoints)),
      servers_(servers),
      mode_(std::move(mode)),
      options_(options) {}

HttpRequest ApiClient::get(std::string url) const {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout_ms = options_.timeout_ms;
  return request;
}

// ---------------------------------------------------------------- request conventions

Task<ApiResult<RelayAnswer>> ApiClient::send_relay(std::string base, RelayRequest request) {
  HttpRequest http;
  http.method = request.method;
  http.url = base + request.path;
  http.headers = std::move(request.headers);
  if (!request.raw && !request.form_data && !has_content_type(http.headers)) {
    http.headers.emplace_back("Content-Type", "application/json");
  }
  http.body = std::move(request.body);
  http.no_store = request.no_store;
  http.timeout_ms = request.timeout_ms > 0 ? request.timeout_ms : options_.timeout_ms;
  HttpResponse answer = co_await runtime::fetch(rt_, http);

  if (answer.status == 0) co_return no_answer(answer, kNetworkFailure);
  if (!ok_status(answer.status)) {
    const json body = parse_json(answer.body);
    const json* detail = member(body, "detail");
    std::string message = truthy(detail) ? script_string(detail) : status_text(answer);
    co_return ApiError{answer.status, std::move(message)};
  }
  RelayAnswer out{answer.status, json(), std::move(answer.headers)};
  // An empty body (an answer nobody reads) is not an error; any other non-JSON body is.
  if (answer.body.find_first_not_of(" \t\r\n") != std::string::npos) {
    out.body = parse_json(answer.body);
    if (out.body.is_discarded()) co_return ApiError{answer.status, kUnreadable};
  }
  co_return out;
}

Task<ApiResult<RelayAnswer>> ApiClient::relay_request(RelayRequest request) {
  co_return co_await send_relay(servers_.api_base(), std::move(request));
}

Task<ApiResult<RelayAnswer>> ApiClient::central_request(RelayRequest request) {
  co_return co_await send_relay(servers_.default_base(), std::move(request));
}

Task<ApiResult<json>> ApiClient::clob_get(std::string path) {
  const HttpRequest request = get(endpoints_.clob + path);
  HttpResponse answer = co_await runtime::fetch(rt_, request);
  co_return read_clob(answer, kDirectNetworkFailure);
}

Task<ApiResult<json>> ApiClient::clob_signed(SignedRequest request) {
  HttpRequest http;
  http.method = request.method;
  http.url = endpoints_.clob + request.path;
  http.headers = std::move(request.headers);
  if (request.method != "GET" && request.method != "HEAD") {
    http.body = std::move(request.body);
    if (!http.body.empty() && !has_content_type(http.headers)) {
      http.headers.emplace_back("Content-Type", "application/json");
    }
  }
  http.timeout_ms = options_.timeout_ms;
  HttpResponse answer = co_await runtime::fetch(rt_, http);

  if (answer.status == 0) co_return no_answer(answer, kDirectNetworkFailure);
  if (!ok_status(answer.status)) {
    const json body = parse_json(answer.body);
    std::string message = status_text(answer);
    for (const char* name : {"error", "errorMsg", "message", "detail"}) {
      const json* v = member(body, name);
      if (truthy(v)) {
        message = script_string(v);
        break;
      }
    }
    co_return ApiError{answer.status, std::move(message)};
  }
  json body = parse_json(answer.body);
  if (body.is_discarded()) body = json::object();
  co_return body;
}

Task<ApiResult<SignedAnswer>> ApiClient::relay_signed(SignedRequest request) {
  RelayRequest relay;
  relay.path = "/clob/relay";
  relay.method = "POST";
  relay.body = envelope_json(request).dump();
  auto answer = co_await relay_request(std::move(relay));
  if (!answer) co_return answer.error();
  co_return SignedAnswer{std::move(answer->body), relay_timing(answer->headers), true};
}

Task<ApiResult<SignedAnswer>> ApiClient::signed_call(SignedRequest request) {
  const TransportMode m = mode();
  if (m == TransportMode::indirect) co_return co_await relay_signed(std::move(request));
  auto direct = co_await clob_signed(request);
  if (direct) co_return SignedAnswer{std::move(*direct), std::nullopt, false};
  // A refusal by Polymarket is final; only a blocked or unreachable route is retried.
  if (m == TransportMode::direct || !blocked_or_unreachable(direct.status())) {
    co_return direct.error();
  }
  co_return co_await relay_signed(std::move(request));
}

Task<ApiResult<json>> ApiClient::data_get(std::string path) {
  const HttpRequest request = get(endpoints_.data + path);
  HttpResponse answer = co_await runtime::fetch(rt_, request);
  if (answer.status == 0) co_return no_answer(answer, kDataNetworkFailure);
  if (!ok_status(answer.status)) co_return ApiError{answer.status, status_text(answer)};
  json body = parse_json(answer.body);
  if (body.is_discarded()) co_return json::array();
  co_return body;
}

Task<ApiResult<PagedRows>> ApiClient::data_paged(std::string path, QueryParams params,
                                                 int page_limit) {
  PagedRows out;
  std::string cursor;
  for (int page = 1; page <= page_limit; ++page) {
    QueryParams query = params;
    if (page > 1) query.emplace_back("cursor", cursor);
    auto answer = co_await data_get(with_query(path, query));
    if (!answer) co_return answer.error();
    if (const json* rows = member(*answer, "data"); rows && rows->is_array()) {
      for (const json& row : *rows) {
        if (row.is_object()) out.rows.push_back(row);
      }
    }
    cursor.clear();
    if (const json* pagination = member(*answer, "pagination")) {
      if (const json* next = member(*pagination, "next_cursor"); next && next->is_string()) {
        cursor = next->get<std::string>();
      }
    }
    if (cursor.empty()) co_return out;
  }
  out.cut = true;
  co_return out;
}

Task<ApiResult<json>> ApiClient::gamma_direct(std::string path_and_query) {
  const HttpRequest request = get(endpoints_.gamma + path_and_query);
  HttpResponse answer = co_await runtime::fetch(rt_, request);
  if (answer.status == 0) co_return no_answer(answer, kNetworkFailure);
  if (!ok_status(answer.status)) co_return ApiError{answer.status, status_text(answer)};
  json body = parse_json(answer.body);
  if (body.is_discarded()) co_return ApiError{answer.status, kUnreadable};
  co_return body;
}

Task<ApiResult<json>> ApiClient::gamma(std::string path_and_query) {
  const TransportMode m = mode();
  if (m == TransportMode::indirect || (m == TransportMode::automatic && gamma_relay_)) {
    co_return co_await gamma_proxy(std::move(path_and_query));
  }
  auto direct = co_await gamma_direct(path_and_query);
  if (direct || m == TransportMode::direct) co_return direct;
  gamma_relay_ = true;
  co_return co_await gamma_proxy(std::move(path_and_query));
}

// ---------------------------------------------------------------- resources by mode

Task<ApiResult<SigningContext>> ApiClient::signing_context_direct(std::string token) {
  const std::string id = encode_component(token);
  std::vector<HttpRequest> requests;
  requests.push_back(get(endpoints_.clob + "/neg-risk?token_id=" + id));
  requests.push_back(get(endpoints_.clob + "/tick-size?token_id=" + id));
  requests.push_back(get(endpoints_.clob + "/markets-by-token/" + id));
  std::vector<HttpResponse> answers = co_await FetchAll(rt_, std::move(requests));

  auto neg = read_clob(answers[0], kDirectNetworkFailure);
  if (!neg) co_return neg.error();
  auto tick = read_clob(answers[1], kDirectNetworkFailure);
  if (!tick) co_return tick.error();

  // The exchange version lookup gives nothing on any failure.
  std::optional<std::string> versao;
  if (auto market = read_clob(answers[2], kDirectNetworkFailure)) {
    const json* condition = member(*market, "condition_id");
    if (condition && condition->is_string() && is_condition_id(condition->get<std::string>())) {
      auto clob_market = co_await clob_get("/clob-markets/" + condition->get<std::string>());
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
  out.neg_risk = v2 ? false : truthy(neg_risk);
  const json* minimum = member(*tick, "minimum_tick_size");
  const json* plain = member(*tick, "tick_size");
  out.tick_size = truthy(minimum) ? text_of(minimum) : truthy(plain) ? text_of(plain) : "0.01";
  out.firme = v2 || (neg_risk && neg_risk->is_boolean());
  co_return out;
}

Task<ApiResult<SigningContext>> ApiClient::signing_context_relay(std::string token,
                                                                 std::string funder) {
  auto answer = co_await relay_signing_context(std::move(token), std::move(funder));
  if (!answer) co_return answer.error();
  SigningContext out;
  const json* neg_risk = member(*answer, "neg_risk");
  out.neg_risk = truthy(neg_risk);
  out.tick_size = text_of(member(*answer, "tick_size"));
  if (const json* v = member(*answer, "versao"); v && v->is_string())
    out.versao = v->get<std::string>();
  out.firme = neg_risk && neg_risk->is_boolean();
  out.via_relay = true;
  co_return out;
}

Task<ApiResult<SigningContext>> ApiClient::signing_context(std::string token, std::string funder) {
  const TransportMode m = mode();
  if (m == TransportMode::indirect) {
    co_return co_await signing_context_relay(std::move(token), std::move(funder));
  }
  auto direct = co_await signing_context_direct(token);
  if (direct || m == TransportMode::direct || !blocked_or_unreachable(direct.status())) {
    co_return direct;
  }
  co_return co_await signing_context_relay(std::move(token), std::move(funder));
}

Task<ApiResult<FeeAnswer>> ApiClient::fee_direct(std::string condition_id) {
  auto answer = co_await clob_get("/clob-markets/" + encode_component(condition_id));
  if (!answer) co_return answer.error();
  const json* fd = member(*answer, "fd");
  co_return FeeAnswer{fd ? *fd : json(), false};
}

Task<ApiResult<FeeAnswer>> ApiClient::fee_relay(std::string condition_id) {
  auto answer = co_await relay_market_fee(std::move(condition_id));
  if (!answer) co_return answer.error();
  const json* fd = member(*answer, "fd");
  co_return FeeAnswer{fd ? *fd : json(), true};
}

Task<std::optional<FeeAnswer>> ApiClient::market_fee(std::string condition_id) {
  if (condition_id.empty()) co_return std::nullopt;
  const TransportMode m = mode();
  // g++ 12 mishandles co_await in both arms of a conditional: kept as two statements.
  std::optional<ApiResult<FeeAnswer>> first;
  if (m == TransportMode::indirect) {
    first.emplace(co_await fee_relay(condition_id));
  } else {
    first.emplace(co_await fee_direct(condition_id));
  }
  if (*first) co_return std::move(**first);
  if (m == TransportMode::direct) co_return std::nullopt;
  // `auto` asks the relay after any failure; `indirect` asks it a second time.
  auto second = co_await fee_relay(std::move(condition_id));
  if (second) co_return std::move(*second);
  co_return std::nullopt;
}

Task<ApiResult<json>> ApiClient::book_snapshot(std::string token, bool fresh) {
  const TransportMode m = mode();
  if (m == TransportMode::indirect) co_return co_await relay_book(std::move(token), fresh);
  auto direct = co_await clob_get("/book?token_id=" + encode_component(token));
  if (direct || m == TransportMode::direct || !blocked_or_unreachable(direct.status())) {
    co_return direct;
  }
  co_return co_await relay_book(std::move(token), fresh);
}

Task<ApiResult<std::int64_t>> ApiClient::server_time() {
  if (mode() != TransportMode::direct) co_return co_await relay_time();
  const HttpRequest request = get(endpoints_.clob + "/time");
  HttpResponse answer = co_await runtime::fetch(rt_, request);
  if (answer.status == 0) co_return no_answer(answer, kDirectNetworkFailure);
  if (!ok_status(answer.status)) co_return ApiError{answer.status, status_text(answer)};
  std::string text;
  for (char c : answer.body) {
    if (c != '"') text.push_back(c);
  }
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  double seconds = 0;
  if (first == std::string::npos ||
      !parse_number(std::string_view(text).substr(first, last - first + 1), seconds) ||
      !(seconds > 0) || seconds > 1e15) {
    co_return ApiError{answer.status, kUnreadable};
  }
  co_return static_cast<std::int64_t>(std::floor(seconds));
}

Task<ApiResult<PositionsRead>> ApiClient::positions_relay(std::string wallet) {
  auto answer = co_await relay_positions(std::move(wallet));
  if (!answer) co_return answer.error();
  co_return PositionsRead{list_or_empty(std::move(*answer)), false, false};
}

Task<ApiResult<PositionsRead>> ApiClient::positions(std::string wallet) {
  const TransportMode m = mode();
  if (m == TransportMode::indirect) co_return co_await positions_relay(std::move(wallet));
  auto direct = co_await data_paged("/v2/positions", q2("user", wallet, "limit", "1000"), 10);
  if (direct) co_return PositionsRead{std::move(direct->rows), direct->cut, true};
  if (m == TransportMode::direct || !blocked_or_unreachable(direct.status())) {
    co_return direct.error();
  }
  co_return co_await positions_relay(std::move(wallet));
}

Task<ApiResult<TradeHistoryRead>> ApiClient::trades_relay(std::string condition_id) {
  auto answer = co_await relay_trades(std::move(condition_id));
  if (!answer) co_return answer.error();
  co_return TradeHistoryRead{list_or_empty(std::move(*answer)), false, true};
}

Task<ApiResult<TradeHistoryRead>> ApiClient::trade_history(std::string condition_id) {
  const TransportMode m = mode();
  if (m == TransportMode::indirect) co_return co_await trades_relay(std::move(condition_id));
  auto direct = co_await data_paged(
      "/v2/trades", q3("condition", condition_id, "taker_only", "true", "limit", "1000"), 20);
  if (direct) co_return TradeHistoryRead{std::move(direct->rows), direct->cut, false};
  if (m == TransportMode::direct) co_return direct.error();
  co_return co_await trades_relay(std::move(condition_id));
}

// ---------------------------------------------------------------- relay endpoints

namespace {

RelayRequest relay_get(std::string path) {
  RelayRequest r;
  r.path = std::move(path);
  return r;
}

RelayRequest relay_send(std::string method, std::string path, const json& body) {
  RelayRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  if (!body.is_null()) r.body = body.dump();
  return r;
}

json derive_body(std::string mode, json l1_headers) {
  return {{"mode", std::move(mode)}, {"headers", std::move(l1_headers)}};
}

json order_body(std::string token_id, double price, double size, bool sell) {
  return {{"token_id", std::move(token_id)},
          {"price", price},
          {"size", size},
          {"side", sell ? "sell" : "buy"}};
}

QueryParams merge_query(const ApiClient::MergePrepQuery& q) {
  return {{"signer", q.signer},
          {"wallet", q.wallet},
          {"conditionId", q.conditionId},
          {"negRisk", q.negRisk ? "true" : "false"},
          {"yes", q.yes},
          {"no", q.no},
          {"versao", q.versao}};
}

json nickname_body(std::string address, std::optional<std::string> nickname,
                   std::string signature) {
  return {{"address", std::move(address)},
          {"nickname", nickname ? json(std::move(*nickname)) : json(nullptr)},
          {"signature", std::move(signature)}};
}

ApiResult<json> body_of(ApiResult<RelayAnswer> answer) {
  if (!answer) return answer.error();
  return std::move(answer->body);
}

}  // namespace

Task<ApiResult<json>> ApiClient::assign_server(std::string wallet,
                                               std::optional<std::string> preferido) {
  QueryParams query = q1("wallet", std::move(wallet));
  if (preferido) query.emplace_back("preferido", std::move(*preferido));
  RelayRequest r = relay_get(with_query("/servidor/atribuir", query));
  r.raw = true;
  r.timeout_ms = ServerSelection::kAssignTimeoutMs;
  co_return body_of(co_await central_request(std::move(r)));
}

Task<ApiResult<std::int64_t>> ApiClient::relay_time() {
  auto answer = co_await relay_request(relay_get("/auth/time"));
  if (!answer) co_return answer.error();
  const json* now = member(answer->body, "now");
  if (!now || !now->is_number()) co_return ApiError{answer->status, kUnreadable};
  const double seconds = now->get<double>();
  if (!(seconds > 0) || seconds > 1e15) co_return ApiError{answer->status, kUnreadable};
  co_return static_cast<std::int64_t>(std::floor(seconds));
}

Task<ApiResult<json>> ApiClient::derive_l2(std::string mode, json l1_headers) {
  co_return body_of(co_await relay_request(
      relay_send("POST", "/auth/derive-l2", derive_body(std::move(mode), std::move(l1_headers)))));
}

Task<ApiResult<std::string>> ApiClient::ws_ticket() {
  auto answer = co_await relay_request(relay_send("POST", "/auth/ws-ticket", json()));
  if (!answer) co_return answer.error();
  const json* ticket = member(answer->body, "ticket");
  if (!ticket || !ticket->is_string() || ticket->get_ref<const std::string&>().empty()) {
    co_return ApiError{answer->status, kUnreadable};
  }
  co_return ticket->get<std::string>();
}

Task<ApiResult<json>> ApiClient::account_context(std::string signer,
                                                 std::optional<std::string> funder) {
  QueryParams query = q1("signer", std::move(signer));
  if (funder) query.emplace_back("funder", std::move(*funder));
  co_return body_of(co_await relay_request(relay_get(with_query("/order/account-context", query))));
}

Task<ApiResult<json>> ApiClient::relay_signing_context(std::string token, std::string wallet) {
  co_return body_of(co_await relay_request(relay_get(with_query(
      "/order/signing-context", q2("token_id", std::move(token), "wallet", std::move(wallet))))));
}

Task<ApiResult<json>> ApiClient::relay_market_fee(std::string condition_id) {
  co_return body_of(co_await relay_request(
      relay_get(with_query("/order/market-fee", q1("condition_id", std::move(condition_id))))));
}

Task<ApiResult<json>> ApiClient::market_pnl(std::string condition_id, std::string wallet) {
  co_return body_of(co_await relay_request(
      relay_get(with_query("/order/market-pnl", q2("condition_id", std::move(condition_id),
                                                   "wallet", std::move(wallet))))));
}

Task<ApiResult<json>> ApiClient::relay_positions(std::string wallet) {
  co_return body_of(co_await relay_request(
      relay_get(with_query("/order/positions", q1("wallet", std::move(wallet))))));
}

Task<ApiResult<json>> ApiClient::relay_book(std::string token, bool fresca) {
  RelayRequest r =
      relay_get("/order/book/" + encode_component(token) + (fresca ? "?fresca=1" : ""));
  r.raw = true;
  co_return body_of(co_await relay_request(std::move(r)));
}

Task<ApiResult<json>> ApiClient::relay_trades(std::string condition_id) {
  co_return body_of(co_await relay_request(relay_get(
      with_query("/data/trades", q2("market", std::move(condition_id), "limit", "20000")))));
}

Task<ApiResult<json>> ApiClient::buy_signed(json payload) {
  co_return body_of(co_await relay_request(relay_send("POST", "/order/buy-signed", payload)));
}

Task<ApiResult<json>> ApiClient::plain_order(std::string side, std::string token_id, double price,
                                             double size) {
  const bool sell = side == "sell";
  const std::string path = sell ? "/order/sell" : "/order/buy";
  const json body = order_body(std::move(token_id), price, size, sell);
  co_return body_of(co_await relay_request(relay_send("POST", path, body)));
}

Task<ApiResult<json>> ApiClient::cancel_order(std::string order_id) {
  co_return body_of(
      co_await relay_request(relay_send("DELETE", "/order/" + encode_component(order_id), json())));
}

Task<ApiResult<json>> ApiClient::open_orders() {
  co_return body_of(co_await relay_request(relay_get("/order/open")));
}

Task<ApiResult<json>> ApiClient::merge_prep(MergePrepQuery q) {
  const QueryParams query = merge_query(q);
  co_return body_of(co_await relay_request(relay_get(with_query("/relayer/merge-prep", query))));
}

Task<ApiResult<json>> ApiClient::v2_prep(std::string wallet, std::optional<std::string> signer) {
  QueryParams query = q1("wallet", std::move(wallet));
  if (signer) query.emplace_back("signer", std::move(*signer));
  co_return body_of(co_await relay_request(relay_get(with_query("/relayer/v2-prep", query))));
}

Task<ApiResult<std::string>> ApiClient::relayer_submit(json transaction) {
  auto answer = co_await relay_request(relay_send("POST", "/relayer/submit", transaction));
  if (!answer) co_return answer.error();
  const json* id = member(answer->body, "transactionID");
  if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    co_return ApiError{answer->status, kUnreadable};
  }
  co_return id->get<std::string>();
}

Task<ApiResult<json>> ApiClient::relayer_tx(std::string transaction_id) {
  co_return body_of(
      co_await relay_request(relay_get("/relayer/tx/" + encode_component(transaction_id))));
}

Task<ApiResult<json>> ApiClient::gamma_proxy(std::string path_and_query) {
  co_return body_of(co_await relay_request(relay_get("/gamma" + path_and_query)));
}

Task<ApiResult<CataloguePart>> ApiClient::catalogue_part(int fuso, int parte,
                                                         std::optional<std::string> geracao,
                                                         std::string etag) {
  QueryParams query = q2("fuso", std::to_string(fuso), "parte", std::to_string(parte));
  if (geracao) query.emplace_back("geracao", std::move(*geracao));
  HttpRequest http = get(servers_.api_base() + with_query("/gamma/catalogo", query));
  if (!etag.empty()) http.headers.emplace_back("If-None-Match", std::move(etag));
  http.no_store = true;
  HttpResponse answer = co_await runtime::fetch(rt_, http);
  if (answer.status == 0) co_return no_answer(answer, kNetworkFailure);

  CataloguePart out;
  const auto header = [&](const char* name) {
    const std::string* v = answer.header(name);
    return v ? *v : std::string();
  };
  double partes = 0;
  if (parse_number(header("X-Catalogo-Partes"), partes) && partes >= 1 && partes < 1e6) {
    out.partes = static_cast<int>(partes);
  }
  out.geracao = header("X-Catalogo-Geracao");
  out.etag = header("ETag");
  if (answer.status == 304) {
    out.not_modified = true;
    co_return out;
  }
  if (!ok_status(answer.status)) {
    const json body = parse_json(answer.body);
    const json* detail = member(body, "detail");
    co_return ApiError{answer.status, truthy(detail) ? script_string(detail) : status_text(answer)};
  }
  json events = parse_json(answer.body);
  if (!events.is_array()) co_return ApiError{answer.status, kUnreadable};
  out.events = std::move(events);
  co_return out;
}

Task<ApiResult<json>> ApiClient::register_nickname(std::string address,
                                                   std::optional<std::string> nickname,
                                                   std::string signature) {
  const json body = nickname_body(std::move(address), std::move(nickname), std::move(signature));
  co_return body_of(co_await central_request(relay_send("POST", "/nickname", body)));
}

Task<std::optional<std::string>> ApiClient::read_nickname(std::string address) {
  auto answer = co_await central_request(relay_get("/nickname/" + encode_component(address)));
  if (!answer) co_return std::nullopt;
  const json* nickname = member(answer->body, "nickname");
  if (!nickname || !nickname->is_string()) co_return std::nullopt;
  co_return nickname->get<std::string>();
}

// ---------------------------------------------------------------- sockets

std::string ApiClient::relay_orderbook_ws_url(const std::string& token) {
  return servers_.ws_base() + "/ws/orderbook?token_id=" + encode_component(token);
}

std::string ApiClient::relay_user_ws_url(const std::string& ticket) {
  std::string url = servers_.ws_base() + "/ws/user";
  if (!ticket.empty()) url += "?ticket=" + encode_component(ticket);
  return url;
}

std::string ApiClient::clob_market_ws_url() const { return endpoints_.clob_ws + "/ws/market"; }

std::string ApiClient::clob_user_ws_url() const { return endpoints_.clob_ws + "/ws/user"; }

}  // namespace quorvane::relay
