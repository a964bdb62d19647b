#include "foundation/theme.h"

#include "foundation/preference_keys.h"

namespace quorvane::foundation {

std::optional<ThemeMode> parse_theme(std::string_view text) {
  if (text == "classic") return ThemeMode::Classic;
  if (text == "elegant") return ThemeMode::Elegant;
  return std::nullopt;
}

ThemeMode first_paint_mode(const std::string* stored) {
  return stored != nullptr && *stored == "elegant" ? ThemeMode::Elegant : ThemeMode::Classic;
}

std::string boot_script(ThemeMode mode) {
  return "window.__quorvane_boot={theme:\"" + std::string(to_text(mode)) + "\"};";
}

ThemeMode first_paint_mode(const PreferenceStore& store) {
  return first_paint_mode(store.peek(keys::theme));
}

void ThemeContext::change_mode(ThemeMode mode) {
  mode_ = mode;
  (void)area_.set(keys::theme, to_text(mode));
}

}  // namespace quorvane::foundation
