// A ladder window's trading controls: the selected size and the window's own value mode, the
// `ladder_trading` topic, and the commands that set them, cancel, close at market and run a
// key press through the shortcut record.
//
// Runs on the event loop's thread; one per ladder view.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "foundation/broadcast_hub.h"
#include "foundation/preferences.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_shortcuts.h"
#include "ladder/ladder_signal.h"
#include "ladder/ladder_trade_flow.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

/// The size a new window starts with: the first preset, 100 when that is not usable.
[[nodiscard]] double initial_size(const LadderLayout& layout);

struct LadderControlsPorts {
  /// Null while the window cannot trade.
  std::function<TradeFlow*()> flow;
  std::function<void()> centre;
  /// The mode in force changed (the grid's money figures follow).
  std::function<void()> mode_changed;
  std::function<bool()> has_position;
  std::function<bool()> can_lay;
};

class LadderControls {
 public:
  /// Everything passed must outlive this object.
  LadderControls(foundation::Preferences& prefs, runtime::Runtime& rt,
                 foundation::BroadcastHub* hub, LayoutRecord& layout,
                 bridge::CommandTable& commands, bridge::TopicPublisher& publisher,
                 LadderControlsPorts ports);
  LadderControls(const LadderControls&) = delete;
  LadderControls& operator=(const LadderControls&) = delete;

  [[nodiscard]] double selected_size() const { return size_; }
  /// The mode in force: the window's own, else the layout's.
  [[nodiscard]] std::string value_mode();
  void set_size(double size);
  /// With `valorPorJanela` the window's own mode, else the layout's for every window.
  void set_value_mode(std::string_view mode);
  void toggle_value_mode();
  /// A key combination the page did not keep: the action run ("stake" for a digit), if any.
  std::optional<std::string> key(std::string_view combo);
  /// The layout changed (an own mode is dropped when `valorPorJanela` went off).
  void on_layout(const LadderLayout& layout);
  /// Publishes the topic when a field changed.
  void publish();

 private:
  void add_commands(bridge::CommandTable& commands);
  void run(std::string_view action);

  LayoutRecord& layout_;
  bridge::TopicPublisher& publisher_;
  LadderControlsPorts ports_;
  ShortcutsRecord shortcuts_;
  LadderSignal signal_;
  foundation::Subscription centre_all_;
  double size_ = 100;
  std::optional<std::string> own_mode_;
};

}  // namespace quorvane::ladder
