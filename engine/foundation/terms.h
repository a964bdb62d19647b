// The terms of use: the acceptance record and the terms language, both typed preferences
// shared by every window, and the view commands and topic that expose them.
//
// View commands (all Access::View):
//   terms_accepted {}        -> bool
//   terms_accept {}          -> the `terms` value after accepting
//   terms_withdraw {}        -> the `terms` value after withdrawing
//   terms_lang_set {lang}    -> the `terms` value ("pt", "en" or "es"; anything else: "pt")
// Topic "terms": {version, acceptedAt, accepted, lang}.
//
// Runs on the event loop's thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "foundation/preference_keys.h"
#include "foundation/preferences.h"

namespace quorvane::foundation {

/// The text version in force; an acceptance of any other version asks again.
inline constexpr std::string_view kTermsVersion = "2026-07-29";
/// Longest version text a stored record keeps.
inline constexpr std::size_t kTermsVersionMax = 32;

/// In display order.
inline constexpr std::array<std::string_view, 3> kTermsLanguages = {"pt", "en", "es"};

/// {version, acceptedAt}: `version` a text cut to 32 characters (else empty), `acceptedAt`
/// a number kept when above 0 (else 0).
[[nodiscard]] json normalise_terms(const json* parsed);
[[nodiscard]] PrefSpec<json> terms_spec();

/// {lang}: "en" or "es" when stored exactly so, else "pt".
[[nodiscard]] json normalise_terms_lang(const json* parsed);
[[nodiscard]] PrefSpec<json> terms_lang_spec();

/// Exactly the current version with a time above 0.
[[nodiscard]] bool terms_accepted(const json& record);

class Terms {
 public:
  /// Registers the commands on `commands`; `commands` and `publisher` must outlive the
  /// view's use of them.
  Terms(Preferences& prefs, bridge::CommandTable& commands, bridge::TopicPublisher& publisher);
  Terms(const Terms&) = delete;
  Terms& operator=(const Terms&) = delete;

  [[nodiscard]] bool accepted();
  /// Saves the current version with the current time.
  void accept();
  /// Saves the defaults (not accepted).
  void withdraw();
  [[nodiscard]] std::string lang();
  void set_lang(std::string_view lang);

  /// The value of the `terms` topic.
  [[nodiscard]] json state();
  void publish();

 private:
  void add_commands(bridge::CommandTable& commands);

  Preferences& prefs_;
  bridge::TopicPublisher& publisher_;
  TypedPreference<json> record_;
  TypedPreference<json> lang_;
  Subscription record_sub_;
  Subscription lang_sub_;
};

}  // namespace quorvane::foundation
