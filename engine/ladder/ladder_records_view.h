// One window's share of the ladder records: the layout, the skin with its style
// variables, the ladder window settings, the ladder signal and the operations a ladder
// view performs on its own window, put on the window's bridge.
//
// Commands (all Access::View):
//   ladder_layout_update {patch?, move?: {id, step}, moveTo?: {id, target},
//                         toggle?: id, stakeMove?: {index, step}}  -> the layout record
//   ladder_layout_reset {}                               -> the layout record
//   ladder_skin_update {patch?, setColor?: {id, value}, resetColor?: id, dark?: bool}
//                                                        -> the skin record
//   ladder_skin_reset {}                                 -> the skin record
//   ladder_skin_palette {id}                             -> the skin record (error: unknown)
//   ladder_signal {name}                                 -> null
//   ladder_open {link, token, title}  -> {action: "focused"|"created"|"none"} or
//                                        {action: "browser", label, features}
//   ladder_switch {link, token}       -> null (registers; the page then navigates)
//   ladder_register {token}           -> null
//   ladder_save_size {width, height}  -> null (saved 400 ms after the last one; heights
//                                        under 120 are not saved)
//   ladder_pin {on}                   -> null
//   ladder_collapse {title}           -> null      ladder_expand {} -> null
//   ladder_min_width {columns, gutter} -> null
//   ladder_orders_panel {visible?, height?} -> the ladder window settings
//   ladder_window_count {}            -> number
// Topics: `ladder_layout`, `ladder_skin`, `ladder_skin_vars` ({"--gt-…": value}),
//         `ladder_window` ({ordersVisible, ordersHeight, pinned, width, height}),
//         `ladder_shortcuts` (with `ladder_shortcuts_update` / `ladder_shortcuts_reset`).
//
// Runs on the event loop's thread.
#pragma once

#include <memory>
#include <string>

#include "bridge/bridge.h"
#include "foundation/preferences.h"
#include "foundation/window_ops.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_shortcuts.h"
#include "ladder/ladder_signal.h"
#include "ladder/ladder_skin.h"
#include "ladder/ladder_windows.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

class LadderRecordsView {
 public:
  /// `label` is the window's; `windows` null when there is no window system.
  LadderRecordsView(foundation::Preferences& prefs, runtime::Runtime& rt,
                    foundation::WindowOps* windows, std::string label,
                    bridge::CommandTable& commands, bridge::TopicPublisher& publisher,
                    LadderWindows::Console console = {}, foundation::BroadcastHub* hub = nullptr);
  LadderRecordsView(const LadderRecordsView&) = delete;
  LadderRecordsView& operator=(const LadderRecordsView&) = delete;

  /// A page (re)loaded: publishes every record; a ladder window takes its remembered pin.
  void start();

  [[nodiscard]] LayoutRecord& layout() { return layout_; }
  [[nodiscard]] SkinRecord& skin() { return skin_; }
  [[nodiscard]] LadderSignal& signal() { return signal_; }
  [[nodiscard]] LadderWindows& windows() { return windows_; }
  [[nodiscard]] ShortcutsRecord& shortcuts() { return shortcuts_.record(); }

 private:
  void add_commands(bridge::CommandTable& commands);
  void publish_layout();
  void publish_skin();
  void publish_session();
  template <class Topic>
  void publish_if_changed(json value);

  std::string label_;
  bridge::TopicPublisher& publisher_;
  LayoutRecord layout_;
  SkinRecord skin_;
  LadderSignal signal_;
  LadderWindows windows_;
  ShortcutsView shortcuts_;
  foundation::Subscription layout_sub_;
  foundation::Subscription skin_sub_;
  foundation::Subscription session_sub_;
};

}  // namespace quorvane::ladder
