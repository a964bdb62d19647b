#include "core/view_serving.h"

#include <array>
#include <utility>

#include "core/csp.h"
#include "core/identity.h"
#include "relay/url.h"

namespace quorvane::host {
namespace {

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ends_with_ci(path, ext)) return type;
  }
  return "application/octet-stream";
}

Resolution resolve_view_path(const AssetTable& table, std::string_view requested,
                             const DebugLog& log) {
  // The query and fragment belong to the view's router, never to the file.
  if (auto cut = requested.find_first_of("?#"); cut != std::string_view::npos)
    requested = requested.substr(0, cut);
  if (!requested.empty() && requested.back() == '/') requested.remove_suffix(1);
  std::string path = relay::percent_decode(requested);
  if (path.empty()) path = kEntryDocument;
  if (path.front() != '/') path.insert(path.begin(), '/');

  if (const auto* hit = table.find(path)) return {hit, path};

  const auto fallback = [&](std::string target) -> Resolution {
    if (log) log("asset " + path + " not found, serving " + target);
    return {table.find(target), std::move(target)};
  };
  if (const auto* html = table.find(path + ".html")) {
    (void)html;
    return fallback(path + ".html");
  }
  return fallback(std::string(kEntryDocument));
}

std::optional<ViewAnswer> serve_view(const AssetTable& table, std::string_view requested,
                                     std::string_view nonce, const DebugLog& log) {
  auto resolved = resolve_view_path(table, requested, log);
  if (resolved.file == nullptr) return std::nullopt;
  auto body = decode(*resolved.file);
  if (!body) return std::nullopt;
  ViewAnswer answer{resolved.path, std::move(*body), std::string(content_type_for(resolved.path)),
                    std::nullopt};
  if (answer.content_type.starts_with("text/html")) {
    answer.csp = content_security_policy(resolved.file->script_hashes, nonce);
  }
  return answer;
}

}  // namespace quorvane::host
