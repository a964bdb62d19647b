// The keyboard shortcut record shared by every ladder window (`quorvane_ladder_shortcuts`):
// on/off, whether digits pick a stake preset, and one key combination per action; the
// action table in the order that settles conflicts, the displayed form of a combination,
// and the `ladder_shortcuts` topic with its update and reset commands.
//
// Runs on the event loop's thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "foundation/language.h"
#include "foundation/preferences.h"
#include "ladder/ladder_window_protocol.h"

namespace quorvane::ladder {

struct ShortcutActionInfo {
  std::string_view id;
  std::string_view key;  ///< the default combination
};

/// In table order: the first of two actions sharing a key is the one that runs.
inline constexpr std::array<ShortcutActionInfo, 9> kShortcutActions = {{
    {"cancelAll", "Delete"},
    {"cancelBack", "B"},
    {"cancelLay", "L"},
    {"closeMarket", "Shift+F"},
    {"center", "C"},
    {"centerAll", "Shift+C"},
    {"toggleStakeMode", "M"},
    {"invertOdds", "I"},
    {"openSettings", ","},
}};

struct LadderShortcuts {
  bool enabled = true;
  bool digitsSelectStake = true;
  /// Action id → combination ("" when none), every known action, in table order.
  std::vector<std::pair<std::string, std::string>> keys;
  friend bool operator==(const LadderShortcuts&, const LadderShortcuts&) = default;
};

/// Total: any parsed value (nullptr: nothing stored) gives a complete record.
[[nodiscard]] LadderShortcuts normalise_shortcuts(const nlohmann::json* parsed);
[[nodiscard]] nlohmann::json shortcuts_to_json(const LadderShortcuts& shortcuts);

/// "Ctrl + ↑", "Espaço", "—" for an empty combination. `space` is the dictionary text.
[[nodiscard]] std::string display_combo(std::string_view combo, std::string_view space);
/// Combination → the action it runs (first in table order); empty while disabled.
[[nodiscard]] std::map<std::string, std::string> shortcut_bindings(const LadderShortcuts& s);
/// The topic's value in the window's language.
[[nodiscard]] protocol::Shortcuts shortcuts_state(const LadderShortcuts& s, bool portuguese);
/// The stake preset a combination selects (0-based), when it is a digit 1…9 and digits select
/// stakes.
[[nodiscard]] std::optional<std::size_t> digit_preset(const LadderShortcuts& s,
                                                      std::string_view combo);

/// One window's handle on the record.
class ShortcutsRecord {
 public:
  explicit ShortcutsRecord(foundation::Preferences& prefs);
  [[nodiscard]] const LadderShortcuts& read() { return pref_.read(); }
  bool save(const LadderShortcuts& s) { return pref_.save(s); }
  bool reset() { return pref_.reset(); }
  [[nodiscard]] foundation::Subscription use(std::function<void(const LadderShortcuts&)> on_value) {
    return pref_.use(std::move(on_value));
  }

 private:
  foundation::TypedPreference<LadderShortcuts> pref_;
};

/// The `ladder_shortcuts` topic and the `ladder_shortcuts_update` / `_reset` commands.
class ShortcutsView {
 public:
  ShortcutsView(foundation::Preferences& prefs, bridge::CommandTable& commands,
                bridge::TopicPublisher& publisher);
  ShortcutsView(const ShortcutsView&) = delete;
  ShortcutsView& operator=(const ShortcutsView&) = delete;

  void publish();
  [[nodiscard]] ShortcutsRecord& record() { return record_; }

 private:
  [[nodiscard]] protocol::Shortcuts state();

  bridge::TopicPublisher& publisher_;
  foundation::Language language_;
  ShortcutsRecord record_;
  foundation::Subscription record_sub_;
  foundation::Subscription language_sub_;
};

}  // namespace quorvane::ladder
