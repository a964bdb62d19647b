#include "core/link_policy.h"

#include <algorithm>
#include <memory>

#include <glib.h>

namespace quorvane::host {
namespace {

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriFree>;

struct ParsedHttps {
  std::string host;  // lower case
  int port = 443;
  std::string path;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Parsers disagree about backslashes, blanks and control characters in addresses, so
// an address holding any of them is refused before parsing.
bool plain_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '\\';
  });
}

// The authority as written: escapes there would be decoded into another host name.
bool escaped_authority(std::string_view text) {
  const auto start = text.find("://");
  if (start == std::string_view::npos) return false;
  const auto authority = text.substr(start + 3, text.find_first_of("/?#", start + 3) - (start + 3));
  return authority.find('%') != std::string_view::npos;
}

std::optional<ParsedHttps> parse_https(std::string_view text) {
  if (!plain_ascii(text) || escaped_authority(text)) return std::nullopt;
  const std::string owned(text);
  UriPtr uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme == nullptr || lower(scheme) != "https" || host == nullptr || *host == '\0')
    return std::nullopt;
  if (g_uri_get_userinfo(uri.get()) != nullptr) return std::nullopt;
  const std::string host_text = lower(host);
  const int port = g_uri_get_port(uri.get());
  std::string path = g_uri_get_path(uri.get());
  if (path.empty()) path = "/";
  return ParsedHttps{host_text, port < 0 ? 443 : port, path};
}

bool on_origin(const ParsedHttps& url, std::string_view origin) {
  const auto o = parse_https(origin);
  return o && o->host == url.host && o->port == url.port && url.path.starts_with("/");
}

}  // namespace

std::optional<std::string> normalise_origin(std::string_view text) {
  const auto parsed = parse_https(text);
  if (!parsed || (parsed->path != "/" && !parsed->path.empty())) return std::nullopt;
  if (text.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string out = "https://" + parsed->host;
  if (parsed->port != 443) out += ":" + std::to_string(parsed->port);
  return out + "/";
}

bool open_url_permitted(const LinkOrigins& origins, std::string_view url) {
  const auto parsed = parse_https(url);
  if (!parsed) return false;
  return on_origin(*parsed, origins.key_reveal) || on_origin(*parsed, origins.site) ||
         on_origin(*parsed, origins.help);
}

}  // namespace quorvane::host
