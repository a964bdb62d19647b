#include "core/host_operations.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/host_protocol.h"

namespace quorvane::host {
namespace {

using bridge::CallContext;
using bridge::CallResult;
using bridge::json;
using bridge::ReplyFn;

constexpr double kMaxLogical = 100000;

// Argument readers: nullopt means the argument is present but unusable.
std::optional<double> read_length(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || v <= 0 || v > kMaxLogical) return std::nullopt;
  return v;
}

std::optional<std::optional<double>> read_optional_coordinate(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<double>{};
  if (!it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || std::abs(v) > kMaxLogical) return std::nullopt;
  return std::optional<double>{v};
}

std::optional<std::string> read_text(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> read_flag(const json& args, const char* key, std::optional<bool> fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

CallResult invalid(std::string_view cmd, std::string_view why) {
  return CallResult::failure("invalid arguments for " + std::string(cmd) + ": " + std::string(why));
}

// The window an operation acts on: the caller's own unless `label` names another.
std::optional<std::string> target_label(const CallContext& ctx, const json& args) {
  auto it = args.find("label");
  if (it == args.end() || it->is_null()) return ctx.label;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

using WindowOp = std::function<CallResult(const std::string& label, const json& args)>;

template <class Command>
void add_window_op(bridge::CommandTable& commands, WindowOp op) {
  commands.add<Command>(bridge::Access::Permitted,
                        [name = std::string(Command::name), op = std::move(op)](
                            const CallContext& ctx, const json& args, ReplyFn reply) {
                          auto label = target_label(ctx, args);
                          if (!label) return reply(invalid(name, "label must be a string"));
                          reply(op(*label, args));
                        });
}

std::optional<foundation::WindowSize> read_size(const json& args) {
  auto w = read_length(args, "width");
  auto h = read_length(args, "height");
  if (!w || !h) return std::nullopt;
  return foundation::WindowSize{*w, *h};
}

}  // namespace

bool valid_window_label(std::string_view label) {
  if (label.empty() || label.size() > 128) return false;
  return std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/' || c == ':';
  });
}

bool valid_view_url(std::string_view url) {
  if (url.size() < 1 || url.size() > 8192 || url.front() != '/' || url.starts_with("//"))
    return false;
  return std::ranges::none_of(url, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '\\';
  });
}

void register_host_operations(bridge::CommandTable& commands, WindowSystem& windows,
                              const LinkOrigins& origins) {
  using Access = bridge::Access;

  commands.add<protocol::cmd::WindowCreate>(
      Access::Permitted, [&windows](const CallContext&, const json& args, ReplyFn reply) {
        static constexpr std::string_view cmd = "window_create";
        foundation::NewWindow spec;
        auto label = read_text(args, "label");
        if (!label || !valid_window_label(*label)) return reply(invalid(cmd, "label"));
        auto url = read_text(args, "url");
        if (!url || !valid_view_url(*url))
          return reply(invalid(cmd, "url must be a path of this program"));
        auto title = read_text(args, "title");
        if (!title) return reply(invalid(cmd, "title"));
        auto size = read_size(args);
        if (!size) return reply(invalid(cmd, "width and height"));
        spec.label = std::move(*label);
        spec.url = std::move(*url);
        spec.title = std::move(*title);
        spec.size = *size;
        if (args.contains("min_width") || args.contains("min_height")) {
          auto mw = read_length(args, "min_width");
          auto mh = read_length(args, "min_height");
          if (!mw || !mh) return reply(invalid(cmd, "min_width and min_height"));
          spec.min_size = foundation::WindowSize{*mw, *mh};
        }
        auto resizable = read_flag(args, "resizable", true);
        auto decorated = read_flag(args, "decorated", true);
        auto x = read_optional_coordinate(args, "x");
        auto y = read_optional_coordinate(args, "y");
        if (!resizable || !decorated || !x || !y)
          return reply(invalid(cmd, "resizable, decorated, x or y"));
        spec.resizable = *resizable;
        spec.decorated = *decorated;
        spec.x = *x;
        spec.y = *y;
        const auto existing = windows.window_labels();
        if (std::ranges::find(existing, spec.label) != existing.end()) {
          return reply(CallResult::failure("a window labelled " + spec.label + " already exists"));
        }
        reply(windows.create_window(spec));
      });

  commands.add<protocol::cmd::WindowList>(
      Access::Permitted, [&windows](const CallContext&, const json&, ReplyFn reply) {
        reply(CallResult::success(windows.window_labels()));
      });

  add_window_op<protocol::cmd::WindowFocus>(
      commands, [&windows](const std::string& l, const json&) { return windows.focus(l); });
  add_window_op<protocol::cmd::WindowSetTitle>(
      commands, [&windows](const std::string& l, const json& args) {
        auto title = read_text(args, "title");
        return title ? windows.set_title(l, *title) : invalid("window_set_title", "title");
      });
  add_window_op<protocol::cmd::WindowSetMinSize>(
      commands, [&windows](const std::string& l, const json& args) {
        auto size = read_size(args);
        return size ? windows.set_min_size(l, *size)
                    : invalid("window_set_min_size", "width and height");
      });
  add_window_op<protocol::cmd::WindowSetSize>(
      commands, [&windows](const std::string& l, const json& args) {
        auto size = read_size(args);
        return size ? windows.set_size(l, *size) : invalid("window_set_size", "width and height");
      });
  add_window_op<protocol::cmd::WindowSetAlwaysOnTop>(
      commands, [&windows](const std::string& l, const json& args) {
        auto on = read_flag(args, "on", std::nullopt);
        return on ? windows.set_always_on_top(l, *on) : invalid("window_set_always_on_top", "on");
      });
  add_window_op<protocol::cmd::WindowMinimize>(
      commands, [&windows](const std::string& l, const json&) { return windows.minimize(l); });
  add_window_op<protocol::cmd::WindowClose>(
      commands, [&windows](const std::string& l, const json&) { return windows.close(l); });
  add_window_op<protocol::cmd::WindowStartDragging>(
      commands,
      [&windows](const std::string& l, const json&) { return windows.start_dragging(l); });
  add_window_op<protocol::cmd::WindowInnerSize>(
      commands, [&windows](const std::string& l, const json&) { return windows.inner_size(l); });
  add_window_op<protocol::cmd::WindowOuterPosition>(
      commands,
      [&windows](const std::string& l, const json&) { return windows.outer_position(l); });
  add_window_op<protocol::cmd::WindowOuterSize>(
      commands, [&windows](const std::string& l, const json&) { return windows.outer_size(l); });
  add_window_op<protocol::cmd::WindowScaleFactor>(
      commands, [&windows](const std::string& l, const json&) { return windows.scale_factor(l); });

  commands.add<protocol::cmd::OpenUrl>(
      Access::Permitted, [&windows, origins](const CallContext&, const json& args, ReplyFn reply) {
        auto url = read_text(args, "url");
        if (!url) return reply(invalid("open_url", "url"));
        if (!open_url_permitted(origins, *url)) {
          return reply(CallResult::failure("opening " + *url + " is not allowed"));
        }
        reply(windows.open_in_browser(*url));
      });

  commands.add<protocol::cmd::AppRestart>(
      Access::Permitted,
      [&windows](const CallContext&, const json&, ReplyFn reply) { reply(windows.restart()); });
}

}  // namespace quorvane::host
