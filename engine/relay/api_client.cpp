#include "relay/api_client.h"

#include <coroutine>
#include <utility>

#include "foundation/text.h"
#include "relay/answer_fields.h"

namespace quorvane::relay {

namespace {

using fields::member;
using foundation::parse_number;
using runtime::HttpRequest;
using runtime::HttpResponse;

constexpr const char* kDirectNetworkFailure = "Falha de rede no modo direto (VPN?)";
constexpr const char* kDataNetworkFailure = "Falha de rede na data-api (VPN?)";
constexpr const char* kNetworkFailure = "erro de rede";

bool ok_status(int status) { return status >= 200 && status < 300; }

// HTTP/2 answers carry no reason phrase; the status number stands in for it then.
std::string status_text(const HttpResponse& answer) {
  return answer.reason.empty() ? "HTTP " + std::to_string(answer.status) : answer.reason;
}

ApiError no_answer(const HttpResponse& answer, const char* fallback) {
  return ApiError{0, answer.error.empty() ? fallback : answer.error};
}

json parse_json(const std::string& body) { return json::parse(body, nullptr, false); }

bool has_content_type(const runtime::Headers& headers) {
  return runtime::find_header(headers, "Content-Type") != nullptr;
}

// A plain GET's answer: errors keep their status; a 2xx body that is not JSON is a fault
// page or a cut answer, never data.
ApiResult<json> read_plain(const HttpResponse& answer, const char* network_failure) {
  if (answer.status == 0) return no_answer(answer, network_failure);
  if (!ok_status(answer.status)) return ApiError{answer.status, status_text(answer)};
  json body = parse_json(answer.body);
  if (body.is_discarded()) return ApiError{answer.status, kUnreadable};
  return body;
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

ApiError relay_error(const HttpResponse& answer) {
  if (answer.status == 0) return no_answer(answer, kNetworkFailure);
  std::string why = fields::refusal_text(parse_json(answer.body));
  return ApiError{answer.status, why.empty() ? status_text(answer) : std::move(why)};
}

ApiResult<json> clob_answer(const HttpResponse& answer) {
  return read_plain(answer, kDirectNetworkFailure);
}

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

  if (!ok_status(answer.status)) co_return relay_error(answer);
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
  co_return read_plain(answer, kDirectNetworkFailure);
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
    std::string why = fields::refusal_text(parse_json(answer.body));
    co_return ApiError{answer.status, why.empty() ? status_text(answer) : std::move(why)};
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

namespace {

Task<ApiResult<SignedAnswer>> signed_direct(ApiClient& client, SignedRequest request) {
  auto answer = co_await client.clob_signed(std::move(request));
  if (!answer) co_return answer.error();
  co_return SignedAnswer{std::move(*answer), std::nullopt, false};
}

}  // namespace

Task<ApiResult<SignedAnswer>> ApiClient::signed_call(SignedRequest request, Fallback fallback) {
  // Routes are named locals: g++ 12 destroys closure temporaries of a co_await expression
  // twice.
  RouteFn<SignedAnswer> direct = [this, request] { return signed_direct(*this, request); };
  RouteFn<SignedAnswer> relay = [this, request] { return relay_signed(request); };
  co_return co_await routed(direct, relay, fallback);
}

Task<ApiResult<json>> ApiClient::data_get(std::string path) {
  const HttpRequest request = get(endpoints_.data + path);
  HttpResponse answer = co_await runtime::fetch(rt_, request);
  co_return read_plain(answer, kDataNetworkFailure);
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
    const json* rows = member(*answer, "data");
    if (!rows || !rows->is_array()) co_return ApiError{200, kUnreadable};
    for (const json& row : *rows) {
      if (row.is_object()) out.rows.push_back(row);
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

Task<ApiResult<json>> ApiClient::gamma_get(std::string path_and_query) {
  const HttpRequest request = get(endpoints_.gamma + path_and_query);
  HttpResponse answer = co_await runtime::fetch(rt_, request);
  co_return read_plain(answer, kNetworkFailure);
}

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
