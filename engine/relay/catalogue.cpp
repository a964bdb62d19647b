#include "relay/catalogue.h"

#include "foundation/text.h"

namespace quorvane::relay {

using foundation::parse_number;

namespace {

using runtime::HttpRequest;
using runtime::HttpResponse;

QueryParams part_query(int fuso, int parte, std::optional<std::string> geracao) {
  QueryParams query{{"fuso", std::to_string(fuso)}, {"parte", std::to_string(parte)}};
  if (geracao) query.emplace_back("geracao", std::move(*geracao));
  return query;
}

Task<ApiResult<json>> gamma_relay(ApiClient& client, std::string path_and_query) {
  // Only `auto` gets here after a failure; the proxy then serves the rest of the view.
  if (client.mode() == TransportMode::automatic) client.set_gamma_through_relay();
  co_return co_await gamma_proxy(client, std::move(path_and_query));
}

}  // namespace

Task<ApiResult<json>> gamma_proxy(ApiClient& client, std::string path_and_query) {
  co_return body_of(co_await client.relay_request(relay_get("/gamma" + path_and_query)));
}

Task<ApiResult<json>> gamma(ApiClient& client, std::string path_and_query) {
  const TransportMode mode =
      client.mode() == TransportMode::automatic && client.gamma_through_relay()
          ? TransportMode::indirect
          : client.mode();
  RouteFn<json> direct = [&client, path_and_query] { return client.gamma_get(path_and_query); };
  RouteFn<json> relay = [&client, path_and_query] { return gamma_relay(client, path_and_query); };
  co_return co_await ApiClient::routed_in(mode, direct, relay, Fallback::any);
}

Task<ApiResult<CataloguePart>> catalogue_part(ApiClient& client, int fuso, int parte,
                                              std::optional<std::string> geracao,
                                              std::string etag) {
  const QueryParams query = part_query(fuso, parte, std::move(geracao));
  HttpRequest http = client.get(client.servers().api_base() + with_query("/gamma/catalogo", query));
  if (!etag.empty()) http.headers.emplace_back("If-None-Match", std::move(etag));
  http.no_store = true;
  http.timeout_ms = kCatalogueTimeoutMs;
  http.header_timeout_ms = kCatalogueHeaderTimeoutMs;
  HttpResponse answer = co_await runtime::fetch(client.runtime(), http);
  if (answer.status == 0) co_return relay_error(answer);

  CataloguePart out;
  const auto header = [&](const char* name) {
    const std::string* v = answer.header(name);
    return v ? *v : std::string();
  };
  double partes = 0;
  const bool counted = parse_number(header("X-Catalogo-Partes"), partes) && partes >= 1 &&
                       partes < 1e6 && partes == static_cast<double>(static_cast<int>(partes));
  if (counted) out.partes = static_cast<int>(partes);
  out.geracao = header("X-Catalogo-Geracao");
  out.etag = header("ETag");
  if (answer.status == 304) {
    out.not_modified = true;
    co_return out;
  }
  if (answer.status < 200 || answer.status >= 300) {
    co_return ApiError{answer.status, "catalogo " + std::to_string(answer.status)};
  }
  if (!counted) co_return ApiError{answer.status, "catalogo sem X-Catalogo-Partes"};
  json events = json::parse(answer.body, nullptr, false);
  if (!events.is_array()) co_return ApiError{answer.status, "catalogo não é lista"};
  out.events = std::move(events);
  co_return out;
}

}  // namespace quorvane::relay
