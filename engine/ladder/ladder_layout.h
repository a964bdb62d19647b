// The ladder layout record shared by every ladder window (`quorvane_ladder_layout`):
// columns and their order, odds direction, stake presets, value mode and behaviour
// switches, normalised on every read and write.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/preferences.h"

namespace quorvane::ladder {

using json = nlohmann::json;

inline constexpr int kMaxStakes = 8;
inline constexpr int kMaxAvisoPlantadaSeg = 3600;

struct LadderLayout {
  std::vector<std::string> order;   ///< always all eight column ids
  std::vector<std::string> hidden;  ///< known ids, no repeats, never `odd`
  bool invertOdds = false;
  std::vector<long long> stakes;    ///< 1..8 positive integers, no repeats
  std::string valueMode = "cotas";  ///< `cotas`, `stake` or `liability`
  bool swapDepth = false;
  bool showFees = true;
  int avisoPlantadaSeg = 0;                  ///< 0: off
  std::string cancelarAntesDeSair = "nada";  ///< `nada`, `vendas` or `todas`
  bool juntarAutomatico = true;
  bool groupTicks = true;
  bool sound = true;
  bool statusBar = true;
  bool menuSoFavoritos = false;
  bool valorPorJanela = false;
  /// A new window centres once on the market's first centre price (off: stays at the top).
  bool centreOnOpen = true;

  friend bool operator==(const LadderLayout&, const LadderLayout&) = default;
};

[[nodiscard]] std::vector<long long> default_stakes();

/// A stored value read as a number the way the page's script converts it (`Number(x)`):
/// numbers as they are, texts parsed after trimming (blank: 0; "0x1f", "1e3", "Infinity"
/// accepted), booleans 0/1, null 0; nothing for anything else or an unreadable text.
[[nodiscard]] std::optional<double> script_number(const json& value);
/// Rounds halves up, as the page's script does.
[[nodiscard]] double script_round(double x);

/// Total: any parsed value (nullptr: nothing stored) gives a complete record.
/// `legacy_stake_mode` is the raw text of `quorvane_stakeMode` (nullptr: absent); it only
/// matters for records written before the value mode existed.
[[nodiscard]] LadderLayout normalise_layout(const json* parsed,
                                            const std::string* legacy_stake_mode = nullptr);
[[nodiscard]] json layout_to_json(const LadderLayout& layout);

/// The order normalisation alone: known ids, no repeats, the missing ones inserted after
/// their nearest present predecessor in the default order.
[[nodiscard]] std::vector<std::string> normalise_order(const json* stored);

/// `order` minus `hidden`.
[[nodiscard]] std::vector<std::string> visible_columns(const LadderLayout& layout);

/// One window's handle on the layout record: read (cheap when nothing changed), update
/// with a partial record, reset to the defaults, and observe.
class LayoutRecord {
 public:
  explicit LayoutRecord(foundation::Preferences& prefs);

  [[nodiscard]] const LadderLayout& read() { return pref_.read(); }
  bool save(const LadderLayout& layout) { return pref_.save(layout); }
  /// Merges the fields of `patch` over the current record, then normalises and saves.
  bool update(const json& patch) { return pref_.update(patch); }
  bool reset() { return pref_.reset(); }
  /// `on_value` runs after a save here, a change in another window, or focus.
  [[nodiscard]] foundation::Subscription use(std::function<void(const LadderLayout&)> on_value) {
    return pref_.use(std::move(on_value));
  }
  [[nodiscard]] foundation::TypedPreference<LadderLayout>& preference() { return pref_; }

 private:
  foundation::TypedPreference<LadderLayout> pref_;
};

}  // namespace quorvane::ladder
