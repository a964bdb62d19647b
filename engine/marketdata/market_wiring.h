// Binds the market stream's narrow interfaces to the program's modules: the relay client
// (endpoints, transport mode, and the REST sources of market_sources.h), the window's
// diagnostic log and its preferences (volume cache).
#pragma once

#include <string>

#include "foundation/diag_log.h"
#include "foundation/preferences.h"
#include "marketdata/market_ports.h"
#include "marketdata/market_sources.h"
#include "relay/api_client.h"

namespace quorvane::marketdata {

/// Sockets follow the relay client's endpoints, server and transport preference.
[[nodiscard]] MarketEndpoints market_endpoints(relay::ApiClient& client);

class DiagLogSink final : public DiagnosticSink {
 public:
  explicit DiagLogSink(foundation::DiagLog& log) : log_(log) {}
  void log(std::string_view tag, nlohmann::ordered_json data) override;

 private:
  foundation::DiagLog& log_;
};

class PreferencesVolumeStorage final : public VolumeCacheStorage {
 public:
  explicit PreferencesVolumeStorage(foundation::Preferences& prefs) : prefs_(prefs) {}
  [[nodiscard]] std::optional<std::string> read(const std::string& key) override;
  bool write(const std::string& key, const std::string& text) override;

 private:
  foundation::Preferences& prefs_;
};

}  // namespace quorvane::marketdata
