#include "ladder/ladder_shortcuts.h"

#include <algorithm>

#include "foundation/preference_keys.h"

namespace quorvane::ladder {

namespace {

using nlohmann::json;

bool not_exactly_false(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || !(it->is_boolean() && !it->get<bool>());
}

constexpr std::array<std::string_view, 4> kModifiers = {"Ctrl", "Alt", "Shift", "Cmd"};

/// The combination's parts: modifiers first, the key last (which may itself be "+").
std::vector<std::string_view> split_combo(std::string_view combo) {
  std::vector<std::string_view> parts;
  for (bool more = true; more;) {
    more = false;
    for (std::string_view m : kModifiers) {
      if (combo.size() > m.size() + 1 && combo.starts_with(m) && combo[m.size()] == '+') {
        parts.push_back(m);
        combo.remove_prefix(m.size() + 1);
        more = true;
        break;
      }
    }
  }
  if (!combo.empty()) parts.push_back(combo);
  return parts;
}

std::string_view display_part(std::string_view part, std::string_view space) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"ArrowUp", "↑"},  {"ArrowDown", "↓"}, {"ArrowLeft", "←"}, {"ArrowRight", "→"},
      {"Escape", "Esc"}, {"Delete", "Del"},  {"Backspace", "⌫"}, {"Enter", "Enter"},
  };
  if (part == "Space") return space;
  for (const auto& [name, shown] : kNames) {
    if (name == part) return shown;
  }
  return part;
}

}  // namespace

LadderShortcuts normalise_shortcuts(const json* parsed) {
  static const json kEmpty = json::object();
  const json& j = parsed != nullptr && parsed->is_object() ? *parsed : kEmpty;
  LadderShortcuts out;
  out.enabled = not_exactly_false(j, "enabled");
  out.digitsSelectStake = not_exactly_false(j, "digitsSelectStake");
  const auto keys = j.find("keys");
  const bool has_keys = keys != j.end() && keys->is_object();
  for (const auto& action : kShortcutActions) {
    std::string key(action.key);
    if (has_keys) {
      auto it = keys->find(std::string(action.id));
      if (it != keys->end() && it->is_string()) key = it->get<std::string>();
    }
    out.keys.emplace_back(std::string(action.id), std::move(key));
  }
  return out;
}

json shortcuts_to_json(const LadderShortcuts& s) {
  json keys = json::object();
  for (const auto& [id, key] : s.keys) keys[id] = key;
  return json{{"enabled", s.enabled}, {"digitsSelectStake", s.digitsSelectStake}, {"keys", keys}};
}

std::string display_combo(std::string_view combo, std::string_view space) {
  if (combo.empty()) return "—";
  std::string out;
  for (std::string_view part : split_combo(combo)) {
    if (!out.empty()) out += " + ";
    out += display_part(part, space);
  }
  return out;
}

std::map<std::string, std::string> shortcut_bindings(const LadderShortcuts& s) {
  std::map<std::string, std::string> out;
  if (!s.enabled) return out;
  for (const auto& [id, key] : s.keys) {
    if (!key.empty()) out.emplace(key, id);  // the first in table order stays
  }
  return out;
}

protocol::Shortcuts shortcuts_state(const LadderShortcuts& s, bool portuguese) {
  protocol::Shortcuts out;
  out.enabled = s.enabled;
  out.digitsSelectStake = s.digitsSelectStake;
  const std::string_view space = portuguese ? "Espaço" : "Space";
  for (const auto& [id, key] : s.keys) {
    const bool shared =
        !key.empty() && std::count_if(s.keys.begin(), s.keys.end(),
                                      [&](const auto& e) { return e.second == key; }) > 1;
    out.actions.push_back(protocol::ShortcutAction{id, key, display_combo(key, space), shared});
    out.conflicts = out.conflicts || shared;
  }
  out.bindings = shortcut_bindings(s);
  return out;
}

std::optional<std::size_t> digit_preset(const LadderShortcuts& s, std::string_view combo) {
  if (!s.digitsSelectStake || combo.size() != 1 || combo[0] < '1' || combo[0] > '9') {
    return std::nullopt;
  }
  return static_cast<std::size_t>(combo[0] - '1');
}

namespace {

foundation::PrefSpec<LadderShortcuts> shortcuts_spec() {
  return {foundation::keys::ladder_shortcuts,
          [](const json* parsed) { return normalise_shortcuts(parsed); }, shortcuts_to_json};
}

}  // namespace

ShortcutsRecord::ShortcutsRecord(foundation::Preferences& prefs) : pref_(prefs, shortcuts_spec()) {}

ShortcutsView::ShortcutsView(foundation::Preferences& prefs, bridge::CommandTable& commands,
                             bridge::TopicPublisher& publisher)
    : publisher_(publisher), language_(prefs), record_(prefs) {
  using bridge::Access;
  using bridge::CallContext;
  using bridge::Reply;
  commands.add<protocol::cmd::LadderShortcutsUpdate>(
      Access::View, [this](const CallContext&, const protocol::ShortcutsUpdateArgs& args,
                           const Reply<protocol::Shortcuts>& reply) {
        LadderShortcuts s = record_.read();
        if (args.enabled) s.enabled = *args.enabled;
        if (args.digitsSelectStake) s.digitsSelectStake = *args.digitsSelectStake;
        if (args.key) {
          for (auto& [id, key] : s.keys) {
            if (id == args.key->id) key = args.key->key;
          }
        }
        if (!(s == record_.read())) (void)record_.save(s);
        reply(state());
      });
  commands.add<protocol::cmd::LadderShortcutsReset>(
      Access::View,
      [this](const CallContext&, const bridge::Nothing&, const Reply<protocol::Shortcuts>& reply) {
        (void)record_.reset();
        reply(state());
      });
  record_sub_ = record_.use([this](const LadderShortcuts&) { publish(); });
  language_sub_ = language_.preference().use([this](const json&) { publish(); });
}

protocol::Shortcuts ShortcutsView::state() {
  return shortcuts_state(record_.read(), language_.current() != "en");
}

void ShortcutsView::publish() {
  json value = state();
  if (publisher_.current<protocol::topic::ShortcutsTopic>() == value) return;
  publisher_.publish<protocol::topic::ShortcutsTopic>(std::move(value));
}

}  // namespace quorvane::ladder
