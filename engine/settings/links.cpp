#include "settings/links.h"

#include <algorithm>

namespace quorvane::settings {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> origin_of(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (text.size() <= scheme.size()) return std::nullopt;
  std::string head(text.substr(0, scheme.size()));
  std::ranges::transform(head, head.begin(), lower);
  if (head != scheme) return std::nullopt;
  std::string_view rest = text.substr(scheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const auto colon = rest.find(':');
  std::string host(rest.substr(0, colon));
  std::ranges::transform(host, host.begin(), lower);
  if (host.empty() || host.front() == '.' || host.front() == '-' ||
      !std::ranges::all_of(host, host_char)) {
    return std::nullopt;
  }
  std::string out = std::string(scheme) + host;
  if (colon != std::string_view::npos) {
    const std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
    if (number != 443) out += ":" + std::to_string(number);
  }
  return out + "/";
}

LinkOrigins LinkOrigins::from_environment(const std::function<const char*(const char*)>& getenv,
                                          const std::function<void(const std::string&)>& warn) {
  LinkOrigins origins;
  const auto take = [&](const char* name, std::string& field) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') return;
    if (auto origin = origin_of(value)) {
      field = *origin;
    } else if (warn) {
      warn(std::string(name) + " is not an https origin; keeping " + field);
    }
  };
  take("QUORVANE_KEY_REVEAL_ORIGIN", origins.key_reveal);
  take("QUORVANE_SITE_ORIGIN", origins.site);
  take("QUORVANE_HELP_ORIGIN", origins.help);
  return origins;
}

ExternalLinks links_on(const LinkOrigins& origins) {
  return {origins.key_reveal + "polymarket", origins.site + "tos", origins.site + "privacy-policy",
          origins.help + "en/articles/13364163-geographic-restrictions"};
}

}  // namespace quorvane::settings
