// The market catalogue: Gamma queries (straight, or through the relay's `/gamma` proxy)
// and the relay's catalogue parts. Gamma's events are passed on as Gamma wrote them; the
// markets area reads them into its own records.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"

namespace quorvane::relay {

/// A Gamma path with its query, by mode; in `auto` the first failure moves this view to the
/// relay's `/gamma` proxy for good (the failed query is asked there too).
[[nodiscard]] Task<ApiResult<nlohmann::json>> gamma(ApiClient& client, std::string path_and_query);
/// The relay's `/gamma` proxy.
[[nodiscard]] Task<ApiResult<nlohmann::json>> gamma_proxy(ApiClient& client,
                                                          std::string path_and_query);

struct CataloguePart {
  bool not_modified = false;  ///< status 304: the stored part is current
  nlohmann::json events = nlohmann::json::array();
  int partes = 1;
  std::string geracao;
  std::string etag;
};

/// A part that has not arrived by then is abandoned.
inline constexpr runtime::Millis kCatalogueTimeoutMs = 60'000;
/// A part whose answer has not even begun by then is given up.
inline constexpr runtime::Millis kCatalogueHeaderTimeoutMs = 15'000;

/// One part of the catalogue; `etag` is sent as If-None-Match when not empty. A 304 is
/// answered as `not_modified` (the caller knows whether it holds the part); other failures
/// read "catalogo {status}", "catalogo sem X-Catalogo-Partes" or "catalogo não é lista".
[[nodiscard]] Task<ApiResult<CataloguePart>> catalogue_part(ApiClient& client, int fuso, int parte,
                                                            std::optional<std::string> geracao,
                                                            std::string etag);

}  // namespace quorvane::relay
