// Scripts the host puts into every view before the page's own, in the page's world.
// They speak the bridge protocol through the host's message handler like the page does.
#pragma once

#include <string_view>

namespace quorvane::host {

/// Name of the script-message handler the page calls: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view kMessageHandlerName = "quorvane";

/// Link interception: a primary-button click without Meta or Alt, not already cancelled,
/// on (or inside) a link with an address that targets `_blank` or is clicked with Ctrl or
/// Shift, whose scheme is http:, https:, mailto: or tel:, is cancelled and its address
/// handed to `open_url` (which opens it only when the link policy allows).
[[nodiscard]] std::string_view link_interception_script();

/// Reports content-security-policy violations to the `csp_violation` command, so a
/// blocked script shows in the host's log instead of failing silently.
[[nodiscard]] std::string_view csp_violation_script();

}  // namespace quorvane::host
