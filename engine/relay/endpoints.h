// Base URLs of every remote party. Defaults are build settings (the real services); each
// can be replaced at run time by an environment variable, which is how tests and practice
// sessions point the program at the local simulator.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::relay {

struct Endpoints {
  /// Polymarket CLOB REST API, without a trailing slash.
  std::string clob;
  /// Polymarket's WebSocket host; the channels live under `/ws/market` and `/ws/user`.
  std::string clob_ws;
  /// Polymarket data API.
  std::string data;
  /// Polymarket Gamma catalogue API.
  std::string gamma;
  /// Full URL of the status page's summary JSON.
  std::string status;
  /// The relay server's default base URL: the central server, ending in `/api`.
  std::string relay;
  /// Full URL of the release manifest, ending in `/updates/latest.json`.
  std::string update;
  /// The key releases are signed with: base64 of the text of a minisign public-key file.
  std::string update_public_key;
};

/// The defaults compiled into this build.
[[nodiscard]] Endpoints build_endpoints();

/// Environment variable names, one per field.
inline constexpr std::string_view kEnvClob = "QUORVANE_CLOB_URL";
inline constexpr std::string_view kEnvClobWs = "QUORVANE_CLOB_WS_URL";
inline constexpr std::string_view kEnvData = "QUORVANE_DATA_URL";
inline constexpr std::string_view kEnvGamma = "QUORVANE_GAMMA_URL";
inline constexpr std::string_view kEnvStatus = "QUORVANE_STATUS_URL";
inline constexpr std::string_view kEnvRelay = "QUORVANE_RELAY_URL";
inline constexpr std::string_view kEnvUpdate = "QUORVANE_UPDATE_URL";
inline constexpr std::string_view kEnvUpdatePublicKey = "QUORVANE_UPDATE_PUBLIC_KEY";

/// Looks a variable up; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The build defaults with every non-empty variable applied (trailing slashes dropped,
/// surrounding blanks trimmed). `env` defaults to the process environment.
[[nodiscard]] Endpoints endpoints_from_environment(const EnvLookup& env = {});

}  // namespace quorvane::relay
