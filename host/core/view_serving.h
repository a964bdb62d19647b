// Answers for view paths on the program's own origin: every client-side route falls back
// to the entry document, and HTML carries the content-security policy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/asset_table.h"

namespace quorvane::host {

/// Receives the debug line written when a path falls back.
using DebugLog = std::function<void(const std::string&)>;

/// The content type for a path's extension (HTML and text ones with charset=utf-8).
[[nodiscard]] std::string_view content_type_for(std::string_view path);

struct Resolution {
  const EmbeddedFile* file = nullptr;  ///< nullptr only when even the entry document is missing
  std::string path;                    ///< the asset path answered
};

/// Maps a requested path (a query or fragment is ignored) to an asset: the path itself,
/// else the path + ".html", else the entry document, logging each fallback.
[[nodiscard]] Resolution resolve_view_path(const AssetTable& table, std::string_view requested,
                                           const DebugLog& log);

struct ViewAnswer {
  std::string path;
  std::string body;
  std::string content_type;
  /// The content-security policy, for HTML answers only.
  std::optional<std::string> csp;
};

/// The full answer for a requested path, with `nonce` in the policy of an HTML answer.
/// nullopt only when the build holds no entry document or its data is corrupt.
[[nodiscard]] std::optional<ViewAnswer> serve_view(const AssetTable& table,
                                                   std::string_view requested,
                                                   std::string_view nonce, const DebugLog& log);

}  // namespace quorvane::host
