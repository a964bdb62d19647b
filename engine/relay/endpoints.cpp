#include "relay/endpoints.h"

#include <cstdlib>

// The build passes these in; the fallbacks keep a build without them pointed at the real
// services.
#ifndef QV_DEFAULT_CLOB_URL
#define QV_DEFAULT_CLOB_URL "https://clob.polymarket.com"
#endif
#ifndef QV_DEFAULT_CLOB_WS_URL
#define QV_DEFAULT_CLOB_WS_URL "wss://ws-subscriptions-clob.polymarket.com"
#endif
#ifndef QV_DEFAULT_DATA_URL
#define QV_DEFAULT_DATA_URL "https://data-api.polymarket.com"
#endif
#ifndef QV_DEFAULT_GAMMA_URL
#define QV_DEFAULT_GAMMA_URL "https://gamma-api.polymarket.com"
#endif
#ifndef QV_DEFAULT_STATUS_URL
#define QV_DEFAULT_STATUS_URL "https://status.polymarket.com/summary.json"
#endif
#ifndef QV_DEFAULT_RELAY_URL
#define QV_DEFAULT_RELAY_URL "https://central.quorvane.pro/api"
#endif

#ifndef QV_DEFAULT_UPDATE_URL
#define QV_DEFAULT_UPDATE_URL "https://quorvane.pro/updates/latest.json"
#endif
#ifndef QV_UPDATE_PUBLIC_KEY
#define QV_UPDATE_PUBLIC_KEY                                                         \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0YwMjREOTVDQTI0MjlFMwpSV1Rq" \
  "S1NUS2xVMENQKzVMN0plcEFTYnpKeTNIMDg5N0xWbjRKa3lOZStLcWJMT25KSDJ3Vm9xago="
#endif

namespace quorvane::relay {

namespace {

std::string tidy(std::string_view text, bool keep_trailing_slash) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!keep_trailing_slash) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  }
  return std::string(text);
}

}  // namespace

Endpoints build_endpoints() {
  return Endpoints{QV_DEFAULT_CLOB_URL,   QV_DEFAULT_CLOB_WS_URL, QV_DEFAULT_DATA_URL,
                   QV_DEFAULT_GAMMA_URL,  QV_DEFAULT_STATUS_URL,  QV_DEFAULT_RELAY_URL,
                   QV_DEFAULT_UPDATE_URL, QV_UPDATE_PUBLIC_KEY};
}

Endpoints endpoints_from_environment(const EnvLookup& env) {
  const EnvLookup lookup = env ? env : [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  Endpoints out = build_endpoints();
  const auto apply = [&](std::string_view name, std::string& field) {
    auto value = lookup(name);
    if (!value) return;
    // The status and update URLs name documents, the others are bases that paths are
    // appended to.
    std::string clean = tidy(*value, &field == &out.status || &field == &out.update);
    if (!clean.empty()) field = std::move(clean);
  };
  apply(kEnvClob, out.clob);
  apply(kEnvClobWs, out.clob_ws);
  apply(kEnvData, out.data);
  apply(kEnvGamma, out.gamma);
  apply(kEnvStatus, out.status);
  apply(kEnvRelay, out.relay);
  apply(kEnvUpdate, out.update);
  apply(kEnvUpdatePublicKey, out.update_public_key);
  return out;
}

}  // namespace quorvane::relay
