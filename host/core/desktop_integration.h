// Registers the program with the Linux desktop when it runs from an AppImage: the
// application icon and a desktop entry under $HOME/.local/share, rewritten only when
// their content differs.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvane::host {

/// The AppImage path quoted for a desktop entry's Exec key.
[[nodiscard]] std::string quote_exec_argument(std::string_view path);

/// The full text of the desktop entry.
[[nodiscard]] std::string desktop_entry_text(std::string_view appimage, std::string_view icon_path);

/// Invalid UTF-8 sequences replaced by U+FFFD.
[[nodiscard]] std::string valid_utf8(std::string_view text);

struct DesktopIntegrationResult {
  bool ran = false;  ///< false when APPIMAGE or HOME was missing or unusable
  bool icon_written = false;
  bool entry_written = false;
};

/// Does the whole registration. File-system errors are swallowed: registration never stops
/// start-up and never leaves a file half-written.
DesktopIntegrationResult integrate_with_desktop(const char* appimage, const char* home,
                                                std::span<const unsigned char> icon_png);

}  // namespace quorvane::host
