// Which addresses the views may open in the user's browser: any https path of three
// origins (the wallet provider's key-reveal page, the Polymarket site, its help centre).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/links.h"

namespace quorvane::host {

/// The origins and their settings live with the addresses the views link to.
using LinkOrigins = settings::LinkOrigins;

/// Normalises an origin setting to "https://host[:port]/"; nullopt when it is not one.
[[nodiscard]] std::optional<std::string> normalise_origin(std::string_view text);

/// True when `url` is an https address on one of the three origins, with no user name or
/// password and nothing a browser could read differently from us.
[[nodiscard]] bool open_url_permitted(const LinkOrigins& origins, std::string_view url);

}  // namespace quorvane::host
