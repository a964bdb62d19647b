// The content-security policy sent with every served HTML document.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvane::host {

/// The policy for one page: its inline-script hashes ("'sha256-…'") and its nonce.
/// Scripts run only from the program's own origin, the document's known inline scripts
/// and whatever carries the page's nonce (none when empty): a script that reached a view
/// could trade.
[[nodiscard]] std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                                  std::string_view nonce);

/// A fresh random nonce (base64 of 16 bytes); empty when no randomness is available.
[[nodiscard]] std::string fresh_nonce();

}  // namespace quorvane::host
