// Ladder windows: the settings every ladder window shares (`quorvane_ladder_session`),
// the registry of which window shows which outcome (`quorvane_ladder_windows`), window
// labels, the title convention, and the operations one ladder view performs on its own
// window (open another ladder, switch, register, pin, collapse and expand, minimum width,
// remembered size).
//
// Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/preferences.h"
#include "foundation/window_ops.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

using json = nlohmann::json;

// ---- Ladder window settings -------------------------------------------------------

struct LadderSession {
  bool ordersVisible = true;
  int ordersHeight = 150;  ///< px, 60..900
  bool pinned = false;
  int width = 280;   ///< logical px, 150..4000
  int height = 820;  ///< logical px, 120..4000

  friend bool operator==(const LadderSession&, const LadderSession&) = default;
};

[[nodiscard]] LadderSession normalise_session(const json* parsed);
[[nodiscard]] json session_to_json(const LadderSession& session);
[[nodiscard]] foundation::PrefSpec<LadderSession> session_spec();

// ---- Registry ---------------------------------------------------------------------

inline constexpr runtime::Millis kRegistryFreshMs = 4000;
inline constexpr std::size_t kRegistryMaxEntries = 32;

struct RegistryEntry {
  std::string token;
  double at = 0;  ///< ms since the epoch when the window was registered for the token

  friend bool operator==(const RegistryEntry&, const RegistryEntry&) = default;
};

/// Window label → entry.
using Registry = std::map<std::string, RegistryEntry, std::less<>>;

/// Entries with a non-empty label and a text `token`; `at` 0 when not a number. An
/// absent or unreadable value is empty.
[[nodiscard]] Registry parse_registry(const std::string* text);
/// The JSON text of the 32 entries with the largest `at`.
[[nodiscard]] std::string registry_text(const Registry& registry);

/// The registry as every window reads and writes it (last writer wins).
class LadderRegistry {
 public:
  using IsAlive = std::function<bool(const std::string& label)>;

  LadderRegistry(foundation::StorageArea& area, std::function<runtime::Millis()> now)
      : area_(area), now_(std::move(now)) {}

  [[nodiscard]] Registry read() const;
  /// Registers `label` for `token` at now, unless it already shows that token.
  void put(std::string_view label, std::string_view token);
  /// The most recently registered window showing `token` that is alive or fresh.
  [[nodiscard]] std::optional<std::string> find(std::string_view token, const IsAlive& alive) const;
  /// Drops entries neither alive nor fresh; writes only when something was dropped.
  void prune(const IsAlive& alive);

 private:
  [[nodiscard]] bool fresh(const RegistryEntry& e) const;
  void write(const Registry& registry);

  foundation::StorageArea& area_;
  std::function<runtime::Millis()> now_;
};

// ---- Labels, titles, sizes ------------------------------------------------------------

inline constexpr std::string_view kDefaultLadderTitle = "Quorvane — Ladder";
inline constexpr std::string_view kOpenFailed = "Falha ao abrir janela da ladder";
inline constexpr std::string_view kCollapseFailed = "Falha ao redimensionar janela colapsada";

/// "ladder-{now in base 36}-{counter in base 36}{three base-36 characters of `random`}".
[[nodiscard]] std::string ladder_label(runtime::Millis now, std::uint64_t counter, double random);
/// Non-empty and not `main`.
[[nodiscard]] bool is_ladder_label(std::string_view label);

struct TitleParts {
  std::string event;
  std::string market;
  std::string selection;

  friend bool operator==(const TitleParts&, const TitleParts&) = default;
};

/// Splits "{event} — {market} · {selection}".
[[nodiscard]] TitleParts split_title(std::string_view title);
/// The title, or "Quorvane — Ladder" when it is empty.
[[nodiscard]] std::string window_title(std::string_view title);
/// Width of the collapsed bar: 440 without a title, else 6.5 px per character plus 90,
/// bounded to 340..760.
[[nodiscard]] int collapsed_width(std::string_view title);
/// "width={w},height={h},menubar=no,toolbar=no,location=no,status=no,resizable=yes".
[[nodiscard]] std::string browser_features(const LadderSession& session);

inline constexpr int kCollapsedHeight = 42;
inline constexpr int kMinWindowWidth = 150;
inline constexpr int kMinWindowHeight = 40;
inline constexpr int kMinSavedHeight = 120;
inline constexpr runtime::Millis kResizeSettleMs = 400;

// ---- One ladder view's window operations ----------------------------------------------

/// What opening a ladder did.
struct OpenAnswer {
  std::string action;    ///< "focused", "created", "none", or "browser"
  std::string label;     ///< "browser" only: the window name for the page to open
  std::string features;  ///< "browser" only

  [[nodiscard]] json to_json() const;
};

class LadderWindows {
 public:
  using Console = std::function<void(const std::string& text)>;

  /// `label` is this window's; `ops` null when there is no window system. Console lines
  /// are the two failure texts above with the error.
  LadderWindows(foundation::Preferences& prefs, runtime::Runtime& rt, foundation::WindowOps* ops,
                std::string label, Console console);
  LadderWindows(const LadderWindows&) = delete;
  LadderWindows& operator=(const LadderWindows&) = delete;

  [[nodiscard]] foundation::TypedPreference<LadderSession>& session() { return session_; }
  [[nodiscard]] LadderRegistry& registry() { return registry_; }
  [[nodiscard]] const std::string& label() const { return label_; }

  /// Opens the ladder `link` for `token` in a window of its own; one outcome never gets
  /// two windows.
  OpenAnswer open(std::string_view link, std::string_view token, std::string_view title);
  /// Registers this window for `token` (the page then navigates to the new link).
  void switch_to(std::string_view token) { register_token(token); }
  /// Puts this window in the registry for `token` when it is a ladder window.
  void register_token(std::string_view token);
  /// A resize notification: after 400 ms without another, the size is saved unless its
  /// height is under 120 (the collapsed bar).
  void resized(double width, double height);
  /// Flips always-on-top and remembers it.
  void pin(bool on);
  /// Applies the remembered pin (at view start).
  void apply_pin();
  /// Sets the title of this window.
  void set_title(std::string_view title);
  /// Minimum size from the visible columns' width and the scroll-bar gutter (0..60).
  void min_width(double columns, double gutter);
  void collapse(std::string_view title);
  void expand();
  /// Collapsed to the title bar (not persisted).
  [[nodiscard]] bool collapsed() const { return collapsed_; }
  /// Told of every collapse and expand; one listener, replaced by the next (empty: none).
  void on_collapsed(std::function<void(bool)> listener) { collapsed_fn_ = std::move(listener); }
  /// Orders panel visibility and height (rounded, 60..900 or the default).
  void orders_panel(std::optional<bool> visible, std::optional<double> height);
  /// Windows whose label starts with "ladder-"; 0 without a window system or on failure.
  [[nodiscard]] int window_count() const;

  /// Remembered size for expanding, as collapse leaves it.
  [[nodiscard]] foundation::WindowSize remembered() const { return remembered_; }

 private:
  [[nodiscard]] std::string new_label();
  OpenAnswer create_window(std::string_view link, std::string_view token, std::string_view title,
                           const LadderSession& settings);
  void save_size(double width, double height);

  foundation::Preferences& prefs_;
  runtime::Runtime& rt_;
  foundation::WindowOps* ops_;
  std::string label_;
  Console console_;
  foundation::TypedPreference<LadderSession> session_;
  LadderRegistry registry_;
  std::uint64_t label_counter_ = 0;
  foundation::WindowSize remembered_{440, 820};
  foundation::WindowSize pending_size_;
  runtime::Timer settle_;
  bool collapsed_ = false;
  std::function<void(bool)> collapsed_fn_;
};

}  // namespace quorvane::ladder
