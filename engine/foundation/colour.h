// Colours as the skins store them ("#rgb" or "#rrggbb") and the CSS the skins derive from
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::foundation {

/// "#" followed by 3 or 6 hexadecimal digits, either case.
[[nodiscard]] bool is_hex_colour(std::string_view text);

/// Perceived brightness, 0..255: (299 R + 587 G + 114 B) / 1000; nothing when `colour` is
/// not a hex colour.
[[nodiscard]] std::optional<double> brightness(std::string_view colour);

/// A hex colour whose brightness is at most 140 (light text reads on it).
[[nodiscard]] bool is_dark_colour(std::string_view colour);

/// "#0d0d0d" for a light colour, "#f2f2f2" for a dark one; nothing when `colour` is not a
/// hex colour.
[[nodiscard]] std::optional<std::string> contrast_ink(std::string_view colour);

/// The CSS text of a mix in sRGB of `percent`% of `a` with `b`.
[[nodiscard]] std::string css_mix(std::string_view a, double percent, std::string_view b);

}  // namespace quorvane::foundation
