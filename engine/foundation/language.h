// The language in force: a typed preference shared by every window, and the locale tag
// that formatting and sorting follow.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "foundation/preference_keys.h"
#include "foundation/preferences.h"

namespace quorvane::foundation {

struct LanguageInfo {
  std::string_view id;
  std::string_view label;
  std::string_view title;
};

/// In display order.
inline constexpr std::array kLanguages = {
    LanguageInfo{"pt", "PT", "Português (Brasil)"},
    LanguageInfo{"en", "EN", "English"},
};

inline constexpr std::string_view kDefaultLanguage = "pt";

/// "en-US" for English, "pt-BR" for anything else.
[[nodiscard]] constexpr std::string_view locale_tag(std::string_view lang) {
  return lang == "en" ? "en-US" : "pt-BR";
}

/// {"lang": "en"} only for exactly "en"; anything else, absent included, is Portuguese.
[[nodiscard]] json normalise_language(const json* parsed);
[[nodiscard]] PrefSpec<json> language_spec();

/// One window's language preference.
class Language {
 public:
  explicit Language(Preferences& prefs) : pref_(prefs, language_spec()) {}

  /// "pt" or "en"; cheap enough for every render.
  [[nodiscard]] std::string_view current() {
    return pref_.read()["lang"].get_ref<const std::string&>();
  }
  [[nodiscard]] std::string_view locale() { return locale_tag(current()); }
  /// Saves the field `lang` (an unknown id saves Portuguese).
  bool set(std::string_view id) { return pref_.update(json{{"lang", id}}); }

  [[nodiscard]] TypedPreference<json>& preference() { return pref_; }

 private:
  TypedPreference<json> pref_;
};

}  // namespace quorvane::foundation
