#include "ladder/ladder_records_view.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "ladder/ladder_columns.h"
#include "ladder/ladder_protocol.h"

namespace quorvane::ladder {

namespace {

using bridge::CallContext;
using bridge::CallResult;
using bridge::ReplyFn;

constexpr const char* kBadArgs = "invalid arguments";

std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> bool_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

const json* object_arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it != args.end() && it->is_object() ? &*it : nullptr;
}

/// A one-place step: -1 or +1.
std::optional<int> step_arg(const json& args) {
  auto step = number_arg(args, "step");
  if (step && (*step == -1 || *step == 1)) return static_cast<int>(*step);
  return std::nullopt;
}

void default_console(const std::string& text) { std::cerr << text << '\n'; }

}  // namespace

LadderRecordsView::LadderRecordsView(foundation::Preferences& prefs, runtime::Runtime& rt,
                                     foundation::WindowOps* windows, std::string label,
                                     bridge::CommandTable& commands,
                                     bridge::TopicPublisher& publisher,
                                     LadderWindows::Console console, foundation::BroadcastHub* hub)
    : label_(std::move(label)),
      publisher_(publisher),
      layout_(prefs),
      skin_(prefs),
      signal_(prefs, rt, hub),
      windows_(prefs, rt, windows, label_, console ? std::move(console) : default_console),
      shortcuts_(prefs, commands, publisher) {
  add_commands(commands);
  layout_sub_ = layout_.use([this](const LadderLayout&) { publish_layout(); });
  skin_sub_ = skin_.use([this](const LadderSkin&) { publish_skin(); });
  session_sub_ = windows_.session().use([this](const LadderSession&) { publish_session(); });
}

void LadderRecordsView::start() {
  publish_layout();
  publish_skin();
  publish_session();
  shortcuts_.publish();
  if (label_.rfind("ladder-", 0) == 0) windows_.apply_pin();
}

template <class Topic>
void LadderRecordsView::publish_if_changed(json value) {
  // Focus and other keys' notifications re-read too; only real changes go to the page.
  if (publisher_.current<Topic>() == value) return;
  publisher_.publish<Topic>(std::move(value));
}

void LadderRecordsView::publish_layout() {
  publish_if_changed<protocol::topic::Layout>(layout_to_json(layout_.read()));
}

void LadderRecordsView::publish_skin() {
  const LadderSkin& skin = skin_.read();
  publish_if_changed<protocol::topic::Skin>(skin_to_json(skin));
  publish_if_changed<protocol::topic::SkinVars>(skin_style_vars(skin));
}

void LadderRecordsView::publish_session() {
  publish_if_changed<protocol::topic::WindowSettings>(session_to_json(windows_.session().read()));
}

void LadderRecordsView::add_commands(bridge::CommandTable& commands) {
  using bridge::Access;

  commands.add<protocol::cmd::LadderLayoutUpdate>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        if (!args.is_null() && !args.is_object()) return reply(CallResult::failure(kBadArgs));
        if (const json* patch = object_arg(args, "patch")) (void)layout_.update(*patch);
        LadderLayout l = layout_.read();
        bool changed = false;
        if (const json* m = object_arg(args, "move")) {
          auto id = text_arg(*m, "id");
          auto step = step_arg(*m);
          if (id && step) changed |= move_column(l.order, *id, *step);
        }
        if (const json* m = object_arg(args, "moveTo")) {
          auto id = text_arg(*m, "id");
          auto target = text_arg(*m, "target");
          if (id && target) changed |= move_column_to(l.order, *id, *target);
        }
        if (auto id = text_arg(args, "toggle")) changed |= toggle_hidden(l.hidden, *id);
        if (const json* m = object_arg(args, "stakeMove")) {
          auto index = number_arg(*m, "index");
          auto step = step_arg(*m);
          if (index && *index >= 0 && step) {
            changed |= move_one(l.stakes, static_cast<std::size_t>(*index), *step);
          }
        }
        if (changed) (void)layout_.save(l);
        reply(CallResult::success(layout_to_json(layout_.read())));
      });
  commands.add<protocol::cmd::LadderLayoutReset>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        (void)layout_.reset();
        reply(CallResult::success(layout_to_json(layout_.read())));
      });
  commands.add<protocol::cmd::LadderSkinUpdate>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        if (!args.is_null() && !args.is_object()) return reply(CallResult::failure(kBadArgs));
        if (const json* patch = object_arg(args, "patch")) (void)skin_.update(*patch);
        LadderSkin s = skin_.read();
        const LadderSkin before = s;
        if (const json* c = object_arg(args, "setColor")) {
          // One colour picked in the editor; a bad id or value changes nothing.
          auto id = text_arg(*c, "id");
          auto value = text_arg(*c, "value");
          if (id && value) {
            json candidate = skin_to_json(s);
            candidate["colors"][*id] = *value;
            LadderSkin picked = normalise_skin(&candidate);
            if (picked.colors.contains(*id)) s = std::move(picked);
          }
        }
        if (auto id = text_arg(args, "resetColor")) reset_colour(s, *id);
        if (auto dark = bool_arg(args, "dark")) set_dark(s, *dark);
        if (!(s == before)) (void)skin_.save(s);
        reply(CallResult::success(skin_to_json(skin_.read())));
      });
  commands.add<protocol::cmd::LadderSkinReset>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        (void)skin_.reset();
        reply(CallResult::success(skin_to_json(skin_.read())));
      });
  commands.add<protocol::cmd::LadderSkinPalette>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto id = text_arg(args, "id");
        if (!id || !palette_colours(*id)) return reply(CallResult::failure("unknown palette"));
        (void)skin_.palette(*id);
        reply(CallResult::success(skin_to_json(skin_.read())));
      });
  commands.add<protocol::cmd::LadderSignal>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto name = text_arg(args, "name");
        if (!name || name->empty()) return reply(CallResult::failure(kBadArgs));
        (void)signal_.send(*name);
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderOpen>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto link = text_arg(args, "link");
        auto token = text_arg(args, "token");
        // Only ladder links of the program's own origin open ladder windows.
        if (!link || !token || link->rfind("/ladder?", 0) != 0) {
          return reply(CallResult::failure(kBadArgs));
        }
        const std::string title = text_arg(args, "title").value_or("");
        reply(CallResult::success(windows_.open(*link, *token, title).to_json()));
      });
  commands.add<protocol::cmd::LadderSwitch>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto token = text_arg(args, "token");
        if (!token) return reply(CallResult::failure(kBadArgs));
        windows_.switch_to(*token);
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderRegister>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto token = text_arg(args, "token");
        if (!token) return reply(CallResult::failure(kBadArgs));
        windows_.register_token(*token);
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderSaveSize>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto w = number_arg(args, "width");
        auto h = number_arg(args, "height");
        if (!w || !h) return reply(CallResult::failure(kBadArgs));
        windows_.resized(*w, *h);
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderPin>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto on = bool_arg(args, "on");
        if (!on) return reply(CallResult::failure(kBadArgs));
        windows_.pin(*on);
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderCollapse>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        windows_.collapse(text_arg(args, "title").value_or(""));
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderExpand>(Access::View,
                                            [this](const CallContext&, const json&, ReplyFn reply) {
                                              windows_.expand();
                                              reply(CallResult::success());
                                            });
  commands.add<protocol::cmd::LadderMinWidth>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto columns = number_arg(args, "columns");
        if (!columns) return reply(CallResult::failure(kBadArgs));
        windows_.min_width(*columns, number_arg(args, "gutter").value_or(0));
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderOrdersPanel>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        windows_.orders_panel(bool_arg(args, "visible"), number_arg(args, "height"));
        reply(CallResult::success(session_to_json(windows_.session().read())));
      });
  commands.add<protocol::cmd::LadderWindowCount>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        reply(CallResult::success(windows_.window_count()));
      });
}

}  // namespace quorvane::ladder
