// The application theme as the engine knows it: the two modes, the stored key read for
// the first paint, the root markers, and each window's theme context (always classic at
// start; only an explicit change writes the stored key).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/preference_store.h"

namespace quorvane::foundation {

enum class ThemeMode { Classic, Elegant };

[[nodiscard]] constexpr std::string_view to_text(ThemeMode mode) {
  return mode == ThemeMode::Elegant ? "elegant" : "classic";
}

/// "classic" or "elegant"; nothing for any other text.
[[nodiscard]] std::optional<ThemeMode> parse_theme(std::string_view text);

/// The mode of the first paint: elegant only when the store holds exactly "elegant".
[[nodiscard]] ThemeMode first_paint_mode(const std::string* stored);
[[nodiscard]] ThemeMode first_paint_mode(const PreferenceStore& store);

/// The script a host runs before the entry document's own: the first-paint script reads
/// the stored mode from it, before any bridge exists.
[[nodiscard]] std::string boot_script(ThemeMode mode);

/// What the root element of a window's document carries for a mode.
struct RootMarkers {
  std::string_view class_added;
  std::string_view class_removed;
  std::string_view data_ui;
};
[[nodiscard]] constexpr RootMarkers root_markers(ThemeMode mode) {
  return mode == ThemeMode::Elegant ? RootMarkers{"dark", "classic", "elegant"}
                                    : RootMarkers{"classic", "dark", "classic"};
}

/// One window's theme: classic at start whatever is stored.
class ThemeContext {
 public:
  explicit ThemeContext(StorageArea& area) : area_(area) {}
  [[nodiscard]] ThemeMode mode() const { return mode_; }
  /// Sets the mode and stores its text; a failing write is ignored.
  void change_mode(ThemeMode mode);

 private:
  StorageArea& area_;
  ThemeMode mode_ = ThemeMode::Classic;
};

}  // namespace quorvane::foundation
