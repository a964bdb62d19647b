// The outside pages the views may open: three https origins (the wallet provider's
// key-reveal page, the Polymarket site, its help centre), settings with defaults, and
// the addresses on them the views link to. The host refuses any other address.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::settings {

struct LinkOrigins {
  std::string key_reveal = "https://reveal.magic.link/";
  std::string site = "https://polymarket.com/";
  std::string help = "https://help.polymarket.com/";

  /// The defaults, each replaced by its environment variable when that holds an https
  /// origin (QUORVANE_KEY_REVEAL_ORIGIN, QUORVANE_SITE_ORIGIN, QUORVANE_HELP_ORIGIN).
  /// `warn` hears about values that were not usable.
  [[nodiscard]] static LinkOrigins from_environment(
      const std::function<const char*(const char*)>& getenv,
      const std::function<void(const std::string&)>& warn);
};

/// "https://host[:port]/" with the host in lower case and port 443 left out; nothing
/// for any other text (a path, a query, user info, another scheme).
[[nodiscard]] std::optional<std::string> origin_of(std::string_view text);

struct ExternalLinks {
  std::string key_reveal;
  std::string terms_of_use;
  std::string privacy;
  std::string geo_restrictions;
};

/// The addresses on the given origins.
[[nodiscard]] ExternalLinks links_on(const LinkOrigins& origins);

}  // namespace quorvane::settings
