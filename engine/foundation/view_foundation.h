// What every window's view stands on, wired to its bridge: preferences (raw and typed,
// kept in step with the other windows), the language, the theme context and the
// diagnostic log.
//
// View commands (all Access::View):
//   prefs_get {key}                 -> stored text or null
//   prefs_set {key, value}          -> whether the store took it (quota-aware write)
//   prefs_remove {key}              -> whether the key is gone
//   prefs_watch {key}               -> stored text or null; then topic "pref:{key}"
//   prefs_usage {}                  -> kilobytes used, or null
//   window_focused {}               -> null; every preference reads again
//   lang_set {lang}                 -> whether it was saved
//   theme_set {mode}                -> null
//   diag_log {tag, data?}           -> null
//   diag_label {text}               -> null
//   diag_text {snapshot?}           -> the diagnostics text
//   diag_copy {snapshot?}           -> {copied: true} or {copied: false, text} for the
//                                      page to try its own clipboard, then its console
// Topics: "lang" {lang, locale}, "theme" {mode}, "pref:{key}" the stored text or null.
//
// Only keys of the key table may be written from a page. Runs on the event loop's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bridge/bridge.h"
#include "foundation/diag_log.h"
#include "foundation/foundation_protocol.h"
#include "foundation/language.h"
#include "foundation/preferences.h"
#include "foundation/theme.h"
#include "runtime/runtime.h"

namespace quorvane::foundation {

class ViewFoundation {
 public:
  ViewFoundation(std::shared_ptr<PreferenceStore> store, runtime::Runtime& rt, std::string label,
                 bridge::CommandTable& commands, bridge::TopicPublisher& publisher);
  ViewFoundation(const ViewFoundation&) = delete;
  ViewFoundation& operator=(const ViewFoundation&) = delete;

  /// Before the first render of a page: purges expired market caches once, and publishes
  /// the language and the theme.
  void start();
  /// The window gained focus.
  void focus();

  [[nodiscard]] Preferences& prefs() { return prefs_; }
  [[nodiscard]] Language& language() { return language_; }
  [[nodiscard]] ThemeContext& theme() { return theme_; }
  [[nodiscard]] DiagLog& diag() { return diag_; }

  /// The host's clipboard (unset: pages use their own clipboard).
  void set_clipboard(DiagLog::ClipboardWrite write) { clipboard_ = std::move(write); }
  /// What `diag_copy` does: `done` gets {copied: true}, or {copied: false, text} for the
  /// page to copy the text its own way.
  void copy_diagnostics(const DiagData* snapshot,
                        std::function<void(protocol::DiagCopyResult)> done);

 private:
  void add_commands(bridge::CommandTable& commands);
  void publish_language();
  void publish_theme();
  void publish_pref(const std::string& key);

  std::shared_ptr<PreferenceStore> store_;  // outlives this window's handle on it
  Preferences prefs_;
  Language language_;
  ThemeContext theme_;
  DiagLog diag_;
  bridge::TopicPublisher& publisher_;
  std::set<std::string, std::less<>> watched_;
  Subscription language_sub_;
  Subscription watch_sub_;
  DiagLog::ClipboardWrite clipboard_;
};

}  // namespace quorvane::foundation
