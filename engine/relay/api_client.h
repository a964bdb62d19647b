// The client layer for every HTTP call of a view: relay and central requests, CLOB plain
// and signed calls, the data API, socket URLs, and the transport rule, held once in
// routed(). The resources built on it live one per file (book, orders, trades and fills,
// positions, account, catalogue, signing context, fees, relayer) and return typed values.
//
// One client per view (the Gamma fallback is per view). Every call is a coroutine that
// uses the client: whoever runs it (a TaskScope member of the owner, usually) must not
// outlive the client. Failures are values (ApiResult); nothing throws.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/api_result.h"
#include "relay/endpoints.h"
#include "relay/server_selection.h"
#include "relay/signed_request.h"
#include "relay/transport_mode.h"
#include "relay/url.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::relay {

using nlohmann::json;
using runtime::Task;

/// A relay request. `path` is relative to the API base and carries its query.
struct RelayRequest {
  std::string path;
  std::string method = "GET";
  runtime::Headers headers;
  std::string body;
  /// Sends no header of its own (no JSON content type).
  bool raw = false;
  /// The body is form data: no JSON content type is added.
  bool form_data = false;
  bool no_store = false;
  /// 0: the client's default time-out.
  runtime::Millis timeout_ms = 0;
};

struct RelayAnswer {
  int status = 0;
  json body;
  runtime::Headers headers;
};

/// Milliseconds the relay server spent and Polymarket took, from `/clob/relay` headers.
struct RelayTiming {
  double msNaVps = 0;
  double msNaCorretora = 0;
  friend bool operator==(const RelayTiming&, const RelayTiming&) = default;
};

/// Both headers present and numeric give a note; anything else gives none.
[[nodiscard]] std::optional<RelayTiming> relay_timing(const runtime::Headers& headers);

/// Polymarket's answer to a signed call, and how it got there.
struct SignedAnswer {
  json body;
  std::optional<RelayTiming> timing;
  bool via_relay = false;
};

struct PagedRows {
  json rows = json::array();  ///< objects only
  bool cut = false;           ///< the page limit was reached with a cursor left
};

/// The message of a 2xx answer that is not what the resource answers (an HTML page a CDN
/// serves on a fault, a truncated body): a failure, never data.
inline constexpr const char* kUnreadable = "resposta ilegível";

/// When `auto` leaves Polymarket for the relay.
enum class Fallback {
  blocked,    ///< only when the route is blocked or unreachable (status 403 or 0)
  any,        ///< after any failure
  forbidden,  ///< only on 403: a request that may have run (no answer) is never sent twice
};

template <class T>
using RouteFn = std::function<Task<ApiResult<T>>()>;

class ApiClient {
 public:
  struct Options {
    /// Time-out of requests that have none of their own; a hung route must end.
    runtime::Millis timeout_ms = 30'000;
  };
  using ModeFn = std::function<TransportMode()>;

  /// `servers` gives the relay API base (it must outlive the client); `mode` is read on
  /// each use.
  ApiClient(runtime::Runtime& rt, Endpoints endpoints, ServerSelection& servers, ModeFn mode);
  ApiClient(runtime::Runtime& rt, Endpoints endpoints, ServerSelection& servers, ModeFn mode,
            Options options);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  [[nodiscard]] runtime::Runtime& runtime() { return rt_; }
  [[nodiscard]] const Endpoints& endpoints() const { return endpoints_; }
  [[nodiscard]] ServerSelection& servers() { return servers_; }
  [[nodiscard]] TransportMode mode() const { return mode_ ? mode_() : TransportMode::indirect; }

  // ---- the transport rule
  /// `indirect` asks the relay; `direct` asks Polymarket and nothing else; `auto` asks
  /// Polymarket, then the relay when the failure matches `fallback`.
  template <class T>
  [[nodiscard]] Task<ApiResult<T>> routed(RouteFn<T> direct, RouteFn<T> relay,
                                          Fallback fallback = Fallback::blocked) {
    co_return co_await routed_in(mode(), std::move(direct), std::move(relay), fallback);
  }
  /// The same rule under a mode the caller chose (a resource with a route of its own).
  template <class T>
  [[nodiscard]] static Task<ApiResult<T>> routed_in(TransportMode mode, RouteFn<T> direct,
                                                    RouteFn<T> relay, Fallback fallback);

  /// Gamma in `auto` moves to the relay for the rest of the view's life once it failed.
  [[nodiscard]] bool gamma_through_relay() const { return gamma_relay_; }
  void set_gamma_through_relay() { gamma_relay_ = true; }

  // ---- request conventions
  /// On the API base of the assigned server.
  [[nodiscard]] Task<ApiResult<RelayAnswer>> relay_request(RelayRequest request);
  /// Always on the central server (the default base URL).
  [[nodiscard]] Task<ApiResult<RelayAnswer>> central_request(RelayRequest request);
  /// GET of a CLOB path; a 2xx body that is not JSON fails with kUnreadable.
  [[nodiscard]] Task<ApiResult<json>> clob_get(std::string path);
  /// A signed request straight to the CLOB; an unreadable 2xx body is an empty object
  /// (the request may have taken effect, so it is not a failure to retry).
  [[nodiscard]] Task<ApiResult<json>> clob_signed(SignedRequest request);
  /// A signed request through the relay server's `/clob/relay`.
  [[nodiscard]] Task<ApiResult<SignedAnswer>> relay_signed(SignedRequest request);
  /// A signed request by the transport mode: `auto` falls back to the relay only when the
  /// CLOB call fails with status 403 or 0.
  [[nodiscard]] Task<ApiResult<SignedAnswer>> signed_call(SignedRequest request,
                                                          Fallback fallback = Fallback::blocked);
  /// GET of a data API path; a 2xx body that is not JSON fails with kUnreadable.
  [[nodiscard]] Task<ApiResult<json>> data_get(std::string path);
  /// Follows `pagination.next_cursor` for at most `page_limit` pages; a page that is not
  /// an object with a `data` list fails with kUnreadable.
  [[nodiscard]] Task<ApiResult<PagedRows>> data_paged(std::string path, QueryParams params,
                                                      int page_limit);
  /// GET of a Gamma path with its query, straight to the Gamma API.
  [[nodiscard]] Task<ApiResult<json>> gamma_get(std::string path_and_query);

  // ---- socket URLs
  [[nodiscard]] std::string relay_orderbook_ws_url(const std::string& token);
  /// With `ticket` empty: the in-band authenticated form.
  [[nodiscard]] std::string relay_user_ws_url(const std::string& ticket);
  [[nodiscard]] std::string clob_market_ws_url() const;
  [[nodiscard]] std::string clob_user_ws_url() const;

  /// A GET with the client's default time-out.
  [[nodiscard]] runtime::HttpRequest get(std::string url) const;

 private:
  Task<ApiResult<RelayAnswer>> send_relay(std::string base, RelayRequest request);

  runtime::Runtime& rt_;
  Endpoints endpoints_;
  ServerSelection& servers_;
  ModeFn mode_;
  Options options_;
  bool gamma_relay_ = false;
};

/// Status 403 or 0: a blocked or unreachable route, as opposed to a refusal.
[[nodiscard]] inline bool blocked_or_unreachable(int status) {
  return status == 403 || status == 0;
}

template <class T>
Task<ApiResult<T>> ApiClient::routed_in(TransportMode mode, RouteFn<T> direct, RouteFn<T> relay,
                                        Fallback fallback) {
  if (mode == TransportMode::indirect) co_return co_await relay();
  ApiResult<T> first = co_await direct();
  if (first || mode == TransportMode::direct) co_return first;
  // A refusal by Polymarket is final unless the resource falls back on any failure.
  if (fallback == Fallback::blocked && !blocked_or_unreachable(first.status())) co_return first;
  if (fallback == Fallback::forbidden && first.status() != 403) co_return first;
  co_return co_await relay();
}

/// The body of a relay answer, or its failure.
[[nodiscard]] inline ApiResult<json> body_of(ApiResult<RelayAnswer> answer) {
  if (!answer) return answer.error();
  return std::move(answer->body);
}

/// The failure of a relay answer that is not 2xx, or of one that never came: the `detail`
/// of its JSON body, else the status text.
[[nodiscard]] ApiError relay_error(const runtime::HttpResponse& answer);

/// A CLOB plain GET's answer: failures keep their status; a 2xx body that is not JSON fails
/// with kUnreadable.
[[nodiscard]] ApiResult<json> clob_answer(const runtime::HttpResponse& answer);

/// A relay GET of `path` (with its query) with the JSON content type.
[[nodiscard]] RelayRequest relay_get(std::string path);
/// A relay request with a JSON body (null: no body).
[[nodiscard]] RelayRequest relay_send(std::string method, std::string path, const json& body);

}  // namespace quorvane::relay
