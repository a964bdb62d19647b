// Which addresses the views may open in the user's browser: any https path of three
// origins (the wallet provider's key-reveal page, the Polymarket site, its help centre).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::host {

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

/// Normalises an origin setting to "https://host[:port]/"; nullopt when it is not one.
[[nodiscard]] std::optional<std::string> normalise_origin(std::string_view text);

/// True when `url` is an https address on one of the three origins, with no user name or
/// password and nothing a browser could read differently from us.
[[nodiscard]] bool open_url_permitted(const LinkOrigins& origins, std::string_view url);

}  // namespace quorvane::host
