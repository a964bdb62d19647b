// The window operations a view asks of the program's window system (the desktop host),
// by window label. Absent (Services::windows null) when there is no window system, as
// in the development host; views then answer the page so that it opens browser windows.
// Main loop only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane::foundation {

/// Logical pixels.
struct WindowSize {
  double width = 0;
  double height = 0;
};

struct NewWindow {
  std::string label;
  std::string url;  ///< a view path such as "/ladder?token=1&popup=true"
  std::string title;
  WindowSize size;
  std::optional<WindowSize> min_size;
  bool resizable = true;
  bool decorated = true;
  /// Where on the screen, in logical pixels; unset: where the window system puts it.
  std::optional<double> x, y;
};

/// Nothing on success, else the window system's error text.
using WindowError = std::optional<std::string>;

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual WindowError create(const NewWindow& spec) = 0;
  /// Labels of every open window; nothing when the window system cannot list them.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> labels() = 0;
  virtual WindowError focus(const std::string& label) = 0;
  virtual WindowError set_title(const std::string& label, const std::string& title) = 0;
  virtual WindowError set_min_size(const std::string& label, WindowSize size) = 0;
  virtual WindowError set_size(const std::string& label, WindowSize size) = 0;
  virtual WindowError set_always_on_top(const std::string& label, bool on) = 0;
  /// The inner (content) size; the error text when it cannot be read.
  struct SizeAnswer {
    std::optional<WindowSize> size;
    std::string error;
  };
  [[nodiscard]] virtual SizeAnswer inner_size(const std::string& label) = 0;
  /// Starts the program again and closes every window (after an update is installed).
  virtual WindowError restart() { return "this window system cannot restart the program"; }
};

}  // namespace quorvane::foundation
