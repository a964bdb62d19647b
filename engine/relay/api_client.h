// The client layer for every HTTP call of a view: relay and central requests, CLOB plain
// and signed calls, the data API and Gamma, the route each resource takes by transport
// mode, and one typed call per relay endpoint.
//
// One client per view (the Gamma fallback is per view). Every call is a coroutine that
// uses the client: whoever runs it (a TaskScope member of the owner, usually) must not
// outlive the client. Failures are values (ApiResult); nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

/// Signing context of a token as the network gave it (caching is the caller's).
struct SigningContext {
  bool neg_risk = false;
  std::string tick_size;
  std::optional<std::string> versao;
  bool firme = false;  ///< reliable enough to be cached
  bool via_relay = false;
  friend bool operator==(const SigningContext&, const SigningContext&) = default;
};

/// A fee lookup that succeeded: the answer's `fd` member (null when absent).
struct FeeAnswer {
  json fd;
  bool via_relay = false;
};

struct CataloguePart {
  bool not_modified = false;  ///< status 304: the stored part is current
  json events = json::array();
  int partes = 1;
  std::string geracao;
  std::string etag;
};

struct PositionsRead {
  json rows = json::array();
  bool cut = false;
  bool from_data_api = false;  ///< rows in the data API's form (mapped by the caller)
};

struct TradeHistoryRead {
  json rows = json::array();
  bool cut = false;
  bool via_relay = false;
};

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

  [[nodiscard]] const Endpoints& endpoints() const { return endpoints_; }
  [[nodiscard]] TransportMode mode() const { return mode_ ? mode_() : TransportMode::indirect; }

  // ---- request conventions
  /// On the API base of the assigned server.
  [[nodiscard]] Task<ApiResult<RelayAnswer>> relay_request(RelayRequest request);
  /// Always on the central server (the default base URL).
  [[nodiscard]] Task<ApiResult<RelayAnswer>> central_request(RelayRequest request);
  /// GET of a CLOB path.
  [[nodiscard]] Task<ApiResult<json>> clob_get(std::string path);
  /// A signed request straight to the CLOB.
  [[nodiscard]] Task<ApiResult<json>> clob_signed(SignedRequest request);
  /// A signed request through the relay server's `/clob/relay`.
  [[nodiscard]] Task<ApiResult<SignedAnswer>> relay_signed(SignedRequest request);
  /// A signed request by the transport mode: `auto` falls back to the relay only when the
  /// CLOB call fails with status 403 or 0.
  [[nodiscard]] Task<ApiResult<SignedAnswer>> signed_call(SignedRequest request);
  /// GET of a data API path; an unreadable 2xx body reads as an empty list.
  [[nodiscard]] Task<ApiResult<json>> data_get(std::string path);
  /// Follows `pagination.next_cursor` for at most `page_limit` pages.
  [[nodiscard]] Task<ApiResult<PagedRows>> data_paged(std::string path, QueryParams params,
                                                      int page_limit);
  /// GET of a Gamma path with its query, by mode; in `auto` the first failure moves this
  /// view to the relay's `/gamma` proxy for good (the failed query is asked there too).
  [[nodiscard]] Task<ApiResult<json>> gamma(std::string path_and_query);
  [[nodiscard]] bool gamma_through_relay() const { return gamma_relay_; }

  // ---- resources routed by mode
  [[nodiscard]] Task<ApiResult<SigningContext>> signing_context(std::string token,
                                                                std::string funder);
  /// Nothing when the lookup failed everywhere it may be asked (`direct`: the CLOB only).
  [[nodiscard]] Task<std::optional<FeeAnswer>> market_fee(std::string condition_id);
  /// The raw snapshot ({bids, asks, last_trade_price, tick_size}).
  [[nodiscard]] Task<ApiResult<json>> book_snapshot(std::string token, bool fresh);
  /// Whole seconds of the server clock; `direct` asks the CLOB, the others the relay.
  [[nodiscard]] Task<ApiResult<std::int64_t>> server_time();
  /// `direct`/`auto`: data API `/v2/positions` (user, limit 1000, 10 pages); `indirect`
  /// and the `auto` fallback on 403 or 0: relay `/order/positions`.
  [[nodiscard]] Task<ApiResult<PositionsRead>> positions(std::string wallet);
  /// `direct`/`auto`: data API `/v2/trades` (condition, taker_only, limit 1000, 20 pages);
  /// `indirect` and the `auto` fallback on any failure: relay `/data/trades`.
  [[nodiscard]] Task<ApiResult<TradeHistoryRead>> trade_history(std::string condition_id);

  // ---- relay endpoints, one typed call each
  [[nodiscard]] Task<ApiResult<json>> assign_server(std::string wallet,
                                                    std::optional<std::string> preferido);
  [[nodiscard]] Task<ApiResult<std::int64_t>> relay_time();
  /// `mode` "create" or "derive"; `l1_headers` the level-1 headers as an object.
  [[nodiscard]] Task<ApiResult<json>> derive_l2(std::string mode, json l1_headers);
  [[nodiscard]] Task<ApiResult<std::string>> ws_ticket();
  [[nodiscard]] Task<ApiResult<json>> account_context(std::string signer,
                                                      std::optional<std::string> funder);
  [[nodiscard]] Task<ApiResult<json>> relay_signing_context(std::string token, std::string wallet);
  [[nodiscard]] Task<ApiResult<json>> relay_market_fee(std::string condition_id);
  [[nodiscard]] Task<ApiResult<json>> market_pnl(std::string condition_id, std::string wallet);
  [[nodiscard]] Task<ApiResult<json>> relay_positions(std::string wallet);
  [[nodiscard]] Task<ApiResult<json>> relay_book(std::string token, bool fresca);
  [[nodiscard]] Task<ApiResult<json>> relay_trades(std::string condition_id);
  [[nodiscard]] Task<ApiResult<json>> buy_signed(json payload);
  /// `side` "buy" or "sell".
  [[nodiscard]] Task<ApiResult<json>> plain_order(std::string side, std::string token_id,
                                                  double price, double size);
  [[nodiscard]] Task<ApiResult<json>> cancel_order(std::string order_id);
  [[nodiscard]] Task<ApiResult<json>> open_orders();
  struct MergePrepQuery {
    std::string signer, wallet, conditionId;
    bool negRisk = false;
    std::string yes, no, versao;
  };
  [[nodiscard]] Task<ApiResult<json>> merge_prep(MergePrepQuery query);
  [[nodiscard]] Task<ApiResult<json>> v2_prep(std::string wallet,
                                              std::optional<std::string> signer);
  /// The answer's `transactionID`.
  [[nodiscard]] Task<ApiResult<std::string>> relayer_submit(json transaction);
  [[nodiscard]] Task<ApiResult<json>> relayer_tx(std::string transaction_id);
  [[nodiscard]] Task<ApiResult<json>> gamma_proxy(std::string path_and_query);
  /// One part of the catalogue; `etag` is sent as If-None-Match when not empty.
  [[nodiscard]] Task<ApiResult<CataloguePart>> catalogue_part(int fuso, int parte,
                                                              std::optional<std::string> geracao,
                                                              std::string etag);
  /// `nickname` nullopt sends null.
  [[nodiscard]] Task<ApiResult<json>> register_nickname(std::string address,
                                                        std::optional<std::string> nickname,
                                                        std::string signature);
  /// The nickname, nothing when none or on any failure.
  [[nodiscard]] Task<std::optional<std::string>> read_nickname(std::string address);

  // ---- socket URLs
  [[nodiscard]] std::string relay_orderbook_ws_url(const std::string& token);
  /// With `ticket` empty: the in-band authenticated form.
  [[nodiscard]] std::string relay_user_ws_url(const std::string& ticket);
  [[nodiscard]] std::string clob_market_ws_url() const;
  [[nodiscard]] std::string clob_user_ws_url() const;

 private:
  Task<ApiResult<RelayAnswer>> send_relay(std::string base, RelayRequest request);
  Task<ApiResult<json>> data_paged_json(std::string path, QueryParams params, int page_limit);
  Task<ApiResult<json>> gamma_direct(std::string path_and_query);
  Task<ApiResult<SigningContext>> signing_context_direct(std::string token);
  Task<ApiResult<SigningContext>> signing_context_relay(std::string token, std::string funder);
  Task<ApiResult<FeeAnswer>> fee_direct(std::string condition_id);
  Task<ApiResult<FeeAnswer>> fee_relay(std::string condition_id);
  Task<ApiResult<PositionsRead>> positions_relay(std::string wallet);
  Task<ApiResult<TradeHistoryRead>> trades_relay(std::string condition_id);
  [[nodiscard]] runtime::HttpRequest get(std::string url) const;

  runtime::Runtime& rt_;
  Endpoints endpoints_;
  ServerSelection& servers_;
  ModeFn mode_;
  Options options_;
  bool gamma_relay_ = false;
};

}  // namespace quorvane::relay
