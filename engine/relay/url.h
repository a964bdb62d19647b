// Small URL helpers shared by the relay server choice and the API client.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::relay {

/// A relay server's API base: `https://`, a host without blanks or slashes, an optional
/// path, and a final `/api` without a trailing slash; no blank anywhere (Unicode blanks
/// included, as a browser's pattern matching counts them).
[[nodiscard]] bool is_valid_api_base(std::string_view url);

/// The WebSocket base of an API base: a leading `http` becomes `ws` (so `https` gives
/// `wss`) and a trailing `/api` or `/api/` is removed.
[[nodiscard]] std::string ws_base_from_api(std::string_view api);

/// Percent-encodes everything but letters, digits and `-_.!~*'()`, like a browser's
/// encodeURIComponent (UTF-8 bytes are encoded one by one).
[[nodiscard]] std::string encode_component(std::string_view text);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

/// `k1=v1&k2=v2`, keys and values encoded; empty for no parameters.
[[nodiscard]] std::string build_query(const QueryParams& params);

/// `path` followed by `?query` when there are parameters.
[[nodiscard]] std::string with_query(std::string_view path, const QueryParams& params);

/// The path without its query or fragment (what a level-2 signature covers).
[[nodiscard]] std::string_view path_without_query(std::string_view path);

}  // namespace quorvane::relay
