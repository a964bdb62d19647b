#include "marketdata/market_wiring.h"

namespace quorvane::marketdata {

MarketEndpoints market_endpoints(relay::ApiClient& client) {
  MarketEndpoints e;
  e.direct_ws_url = [&client] { return client.clob_market_ws_url(); };
  e.relay_ws_url = [&client](const std::string& token) {
    return client.relay_orderbook_ws_url(token);
  };
  e.transport = [&client] { return client.mode(); };
  return e;
}

void DiagLogSink::log(std::string_view tag, nlohmann::ordered_json data) {
  log_.log(tag, std::move(data));
}

std::optional<std::string> PreferencesVolumeStorage::read(const std::string& key) {
  return prefs_.raw().get(key);
}

bool PreferencesVolumeStorage::write(const std::string& key, const std::string& text) {
  return prefs_.quota_aware_write(key, text);
}

}  // namespace quorvane::marketdata
