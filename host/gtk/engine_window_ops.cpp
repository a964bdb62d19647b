#include "gtk/engine_window_ops.h"

namespace quorvane::host::gtk {

namespace {

foundation::WindowError error_of(const bridge::CallResult& r) {
  if (r.ok) return std::nullopt;
  return r.error;
}

}  // namespace

foundation::WindowError EngineWindowOps::create(const foundation::NewWindow& spec) {
  if (!valid_window_label(spec.label) || !valid_view_url(spec.url)) {
    return "invalid window label or address";
  }
  return error_of(system_.create_window(spec));
}

std::optional<std::vector<std::string>> EngineWindowOps::labels() {
  return system_.window_labels();
}

foundation::WindowError EngineWindowOps::focus(const std::string& label) {
  return error_of(system_.focus(label));
}

foundation::WindowError EngineWindowOps::set_title(const std::string& label,
                                                   const std::string& title) {
  return error_of(system_.set_title(label, title));
}

foundation::WindowError EngineWindowOps::set_min_size(const std::string& label,
                                                      foundation::WindowSize size) {
  return error_of(system_.set_min_size(label, size));
}

foundation::WindowError EngineWindowOps::set_size(const std::string& label,
                                                  foundation::WindowSize size) {
  return error_of(system_.set_size(label, size));
}

foundation::WindowError EngineWindowOps::set_always_on_top(const std::string& label, bool on) {
  return error_of(system_.set_always_on_top(label, on));
}

foundation::WindowOps::SizeAnswer EngineWindowOps::inner_size(const std::string& label) {
  const bridge::CallResult r = system_.inner_size(label);
  if (!r.ok) return {std::nullopt, r.error};
  const bridge::json& v = r.value;
  if (!v.is_object() || !v.contains("width") || !v.contains("height") || !v["width"].is_number() ||
      !v["height"].is_number()) {
    return {std::nullopt, "unreadable window size"};
  }
  return {foundation::WindowSize{v["width"].get<double>(), v["height"].get<double>()}, {}};
}

foundation::WindowError EngineWindowOps::restart() { return error_of(system_.restart()); }

}  // namespace quorvane::host::gtk
