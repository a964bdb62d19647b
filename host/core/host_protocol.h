// The host operations a view may call on windows, the browser and the process (under the
// permission set), and what the host pushes. Sizes and positions in logical pixels; every
// window operation takes an optional `label` naming another window, else it acts on the
// caller's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"

namespace quorvane::host::protocol {

using bridge::Nothing;

struct WindowCreateArgs {
  std::string label;
  std::string url;  ///< a view path such as "/ladder?token=1&popup=true"
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<bool> resizable;
  std::optional<bool> decorated;
  std::optional<double> x;
  std::optional<double> y;
};
QV_SCHEMA(WindowCreateArgs, label, url, title, width, height, min_width, min_height, resizable,
          decorated, x, y)

struct WindowArgs {
  std::optional<std::string> label;
};
QV_SCHEMA(WindowArgs, label)
struct WindowTitleArgs {
  std::optional<std::string> label;
  std::string title;
};
QV_SCHEMA(WindowTitleArgs, label, title)
struct WindowSizeArgs {
  std::optional<std::string> label;
  double width = 0;
  double height = 0;
};
QV_SCHEMA(WindowSizeArgs, label, width, height)
struct WindowOnTopArgs {
  std::optional<std::string> label;
  bool on = false;
};
QV_SCHEMA(WindowOnTopArgs, label, on)

struct Size {
  double width = 0;
  double height = 0;
};
QV_SCHEMA(Size, width, height)
struct Position {
  double x = 0;
  double y = 0;
};
QV_SCHEMA(Position, x, y)

struct UrlArgs {
  std::string url;
};
QV_SCHEMA(UrlArgs, url)

/// A content-security-policy violation the page reports (logged, never shown).
struct CspViolationArgs {
  std::optional<std::string> directive;
  std::optional<std::string> blocked;
  std::optional<std::string> sample;
};
QV_SCHEMA(CspViolationArgs, directive, blocked, sample)

namespace cmd {
QV_COMMAND(WindowCreate, "window_create", WindowCreateArgs, Nothing);
QV_COMMAND(WindowList, "window_list", Nothing, std::vector<std::string>);
QV_COMMAND(WindowFocus, "window_focus", WindowArgs, Nothing);
QV_COMMAND(WindowSetTitle, "window_set_title", WindowTitleArgs, Nothing);
QV_COMMAND(WindowSetMinSize, "window_set_min_size", WindowSizeArgs, Nothing);
QV_COMMAND(WindowSetSize, "window_set_size", WindowSizeArgs, Nothing);
QV_COMMAND(WindowSetAlwaysOnTop, "window_set_always_on_top", WindowOnTopArgs, Nothing);
QV_COMMAND(WindowMinimize, "window_minimize", WindowArgs, Nothing);
QV_COMMAND(WindowClose, "window_close", WindowArgs, Nothing);
QV_COMMAND(WindowStartDragging, "window_start_dragging", WindowArgs, Nothing);
QV_COMMAND(WindowInnerSize, "window_inner_size", WindowArgs, Size);
QV_COMMAND(WindowOuterSize, "window_outer_size", WindowArgs, Size);
QV_COMMAND(WindowOuterPosition, "window_outer_position", WindowArgs, Position);
QV_COMMAND(WindowScaleFactor, "window_scale_factor", WindowArgs, double);
QV_COMMAND(OpenUrl, "open_url", UrlArgs, Nothing);
/// Does not answer when it succeeds: the process goes.
QV_COMMAND(AppRestart, "app_restart", Nothing, Nothing);
QV_COMMAND(CspViolation, "csp_violation", CspViolationArgs, Nothing);
}  // namespace cmd

namespace topic {
/// The window's inner size after a resize.
QV_TOPIC(WindowResized, "window_resized", Size, State);
}  // namespace topic

using Commands =
    bridge::List<cmd::WindowCreate, cmd::WindowList, cmd::WindowFocus, cmd::WindowSetTitle,
                 cmd::WindowSetMinSize, cmd::WindowSetSize, cmd::WindowSetAlwaysOnTop,
                 cmd::WindowMinimize, cmd::WindowClose, cmd::WindowStartDragging,
                 cmd::WindowInnerSize, cmd::WindowOuterSize, cmd::WindowOuterPosition,
                 cmd::WindowScaleFactor, cmd::OpenUrl, cmd::AppRestart, cmd::CspViolation>;
using Topics = bridge::List<topic::WindowResized>;

}  // namespace quorvane::host::protocol
