// Small URL helpers: the relay server choice, the API client's queries, and the links and
// paths the views open.
#pragma once

#include <optional>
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

/// Percent-encodes like a browser's form serialiser (URLSearchParams): everything but
/// letters, digits and `*-._`, with a space as `+`.
[[nodiscard]] std::string encode_form_component(std::string_view text);

/// How `+` reads: itself in a path, a space in a form's query.
enum class Plus { kept, space };

/// Decodes `%XX` escapes of either case; a broken escape (`%g1`, a `%` near the end) stays
/// as written.
[[nodiscard]] std::string percent_decode(std::string_view text, Plus plus = Plus::kept);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

/// The pairs of a URL's query (after the first `?`, before any `#`) in order, form-decoded;
/// empty pairs are skipped and a pair without `=` has an empty value.
[[nodiscard]] QueryParams read_query(std::string_view url);

/// The value of the first pair named `key`, as a browser's URLSearchParams reads it.
[[nodiscard]] std::optional<std::string> first_value(const QueryParams& params,
                                                     std::string_view key);

/// `k1=v1&k2=v2`, keys and values encoded; empty for no parameters.
[[nodiscard]] std::string build_query(const QueryParams& params);

/// `path` followed by `?query` when there are parameters.
[[nodiscard]] std::string with_query(std::string_view path, const QueryParams& params);

/// The path without its query or fragment (what a level-2 signature covers).
[[nodiscard]] std::string_view path_without_query(std::string_view path);

}  // namespace quorvane::relay
