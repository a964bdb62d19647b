// The host operations a view may call on windows, the browser and the process. They sit
// under the permission set (only `main` and `ladder-*` windows may call them); the
// window system behind them is abstract so that the same commands, argument checks and
// refusals serve the desktop host and tests alike.
//
// The commands, their arguments and answers are declared in core/host_protocol.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "core/link_policy.h"
#include "foundation/window_ops.h"

namespace quorvane::host {

/// What a window system must offer. Every call runs on the main loop; a label that names
/// no open window answers with an error text.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  using Outcome = bridge::CallResult;

  virtual Outcome create_window(const foundation::NewWindow& spec) = 0;
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
  virtual Outcome focus(const std::string& label) = 0;
  virtual Outcome set_title(const std::string& label, const std::string& title) = 0;
  virtual Outcome set_min_size(const std::string& label, foundation::WindowSize size) = 0;
  virtual Outcome set_size(const std::string& label, foundation::WindowSize size) = 0;
  virtual Outcome set_always_on_top(const std::string& label, bool on) = 0;
  virtual Outcome minimize(const std::string& label) = 0;
  virtual Outcome close(const std::string& label) = 0;
  virtual Outcome start_dragging(const std::string& label) = 0;
  virtual Outcome inner_size(const std::string& label) = 0;
  virtual Outcome outer_position(const std::string& label) = 0;
  virtual Outcome outer_size(const std::string& label) = 0;
  virtual Outcome scale_factor(const std::string& label) = 0;
  /// Only ever called with an address the link policy allowed.
  virtual Outcome open_in_browser(const std::string& url) = 0;
  virtual Outcome restart() = 0;
};

/// True for labels a window may carry: 1..128 of [A-Za-z0-9-_/:].
[[nodiscard]] bool valid_window_label(std::string_view label);
/// True for a path on the program's own origin ("/…", not "//…", no scheme).
[[nodiscard]] bool valid_view_url(std::string_view url);

/// Adds every host operation to one window's command table.
void register_host_operations(bridge::CommandTable& commands, WindowSystem& windows,
                              const LinkOrigins& origins);

}  // namespace quorvane::host
