#include "relay/signed_request.h"

#include <utility>

#include "relay/url.h"

namespace quorvane::relay {

nlohmann::json envelope_json(const SignedRequest& request) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) headers[name] = value;
  return {{"method", request.method},
          {"path", request.path},
          {"headers", std::move(headers)},
          {"body", request.body}};
}

ApiResult<SignedRequest> sign_request(const crypto::ApiCredentials& creds, std::string_view address,
                                      std::int64_t timestamp_s, std::string method,
                                      std::string path, std::string body) {
  auto headers =
      crypto::l2_headers(creds, address, timestamp_s, method, path_without_query(path), body);
  if (!headers) return ApiError{0, headers.error()};
  return SignedRequest{std::move(method), std::move(path), std::move(*headers), std::move(body)};
}

}  // namespace quorvane::relay
