#include "ladder/ladder_shortcuts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/tests/recording_sink.h"
#include "ladder/ladder_controls.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using nlohmann::json;

std::string key_of(const LadderShortcuts& s, std::string_view id) {
  for (const auto& [a, k] : s.keys) {
    if (a == id) return k;
  }
  return "<missing>";
}

TEST(ShortcutRecord, NormalisationKeepsTextsAndDefaultsTheRest) {
  const json stored = {
      {"enabled", 0},
      {"digitsSelectStake", false},
      {"keys", {{"cancelAll", ""}, {"center", "Ctrl+K"}, {"cancelLay", 7}, {"nonsense", "X"}}}};
  const LadderShortcuts s = normalise_shortcuts(&stored);
  EXPECT_TRUE(s.enabled) << "anything but false reads as true";
  EXPECT_FALSE(s.digitsSelectStake);
  EXPECT_EQ(key_of(s, "cancelAll"), "") << "an empty text means no key";
  EXPECT_EQ(key_of(s, "center"), "Ctrl+K");
  EXPECT_EQ(key_of(s, "cancelLay"), "L") << "not a text: the default";
  EXPECT_EQ(key_of(s, "openSettings"), ",");
  ASSERT_EQ(s.keys.size(), kShortcutActions.size()) << "unknown actions are dropped";
  for (std::size_t i = 0; i < s.keys.size(); ++i)
    EXPECT_EQ(s.keys[i].first, kShortcutActions[i].id);

  for (const json& corrupt :
       {json(nullptr), json("text"), json::array({1, 2}), json{{"keys", "Delete"}}}) {
    EXPECT_EQ(normalise_shortcuts(&corrupt), normalise_shortcuts(nullptr)) << corrupt;
  }
}

TEST(ShortcutRecord, DisplayedForms) {
  struct Case {
    const char* combo;
    const char* space;
    const char* want;
  };
  const Case cases[] = {
      {"", "Espaço", "—"},
      {"Space", "Espaço", "Espaço"},
      {"Ctrl+Space", "Space", "Ctrl + Space"},
      {"Shift+ArrowUp", "", "Shift + ↑"},
      {"ArrowDown", "", "↓"},
      {"Alt+ArrowLeft", "", "Alt + ←"},
      {"Cmd+ArrowRight", "", "Cmd + →"},
      {"Escape", "", "Esc"},
      {"Ctrl+Alt+Delete", "", "Ctrl + Alt + Del"},
      {"Backspace", "", "⌫"},
      {"Shift+Enter", "", "Shift + Enter"},
      {"Shift++", "", "Shift + +"},
      {"F5", "", "F5"},
      {",", "", ","},
  };
  for (const auto& c : cases) EXPECT_EQ(display_combo(c.combo, c.space), c.want) << c.combo;
}

TEST(ShortcutRecord, ASharedKeyRunsOnlyTheFirstActionAndBothAreMarked) {
  json stored = {{"keys", {{"center", "B"}, {"toggleStakeMode", "Space"}}}};
  const LadderShortcuts s = normalise_shortcuts(&stored);
  const protocol::Shortcuts state = shortcuts_state(s, false);
  EXPECT_TRUE(state.conflicts);
  for (const auto& a : state.actions) {
    EXPECT_EQ(a.conflict, a.id == "center" || a.id == "cancelBack") << a.id;
    if (a.id == "toggleStakeMode") {
      EXPECT_EQ(a.display, "Space");
    }
  }
  EXPECT_EQ(state.bindings.at("B"), "cancelBack");
  EXPECT_FALSE(state.bindings.contains("C"));
  EXPECT_EQ(shortcuts_state(s, true).actions[6].display, "Espaço");

  stored["enabled"] = false;
  EXPECT_TRUE(shortcuts_state(normalise_shortcuts(&stored), true).bindings.empty());
}

// One ladder window's controls on a shared store, with the page's commands.
struct Controls {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences prefs{store, "ladder-1", rt};
  foundation::testing::RecordingSink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  LayoutRecord layout{prefs};
  ShortcutsView shortcuts{prefs, commands, publisher};
  int centred = 0;
  int mode_changes = 0;
  std::unique_ptr<LadderControls> controls;

  explicit Controls(json layout_record = json::object()) {
    (void)layout.update(layout_record);
    LadderControlsPorts ports;
    ports.centre = [this] { ++centred; };
    ports.mode_changed = [this] { ++mode_changes; };
    controls = std::make_unique<LadderControls>(prefs, rt, nullptr, layout, commands, publisher,
                                                std::move(ports));
  }
  json call(const std::string& cmd, json args = json::object()) {
    std::vector<std::string> replies;
    commands.dispatch({"ladder-1"}, json{{"id", 1}, {"cmd", cmd}, {"args", std::move(args)}}.dump(),
                      [&](std::string r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u) << cmd;
    return replies.empty() ? json() : json::parse(replies[0]);
  }
  json press(const std::string& combo) {
    return call("ladder_key", {{"combo", combo}}).at("ok").at("action");
  }
};

TEST(LadderKeys, DigitsPickAnExistingPreset) {
  Controls w(json{{"stakes", {10, 50}}});
  EXPECT_DOUBLE_EQ(w.controls->selected_size(), 10);
  EXPECT_TRUE(w.press("3").is_null()) << "only two presets";
  EXPECT_DOUBLE_EQ(w.controls->selected_size(), 10);
  EXPECT_EQ(w.press("2"), "stake");
  EXPECT_DOUBLE_EQ(w.controls->selected_size(), 50);
  EXPECT_TRUE(w.press("0").is_null());

  w.call("ladder_shortcuts_update", {{"digitsSelectStake", false}});
  EXPECT_TRUE(w.press("1").is_null());
  EXPECT_DOUBLE_EQ(w.controls->selected_size(), 50);
}

TEST(LadderKeys, OffMeansNoKeyDoesAnything) {
  Controls w;
  const json after = w.call("ladder_shortcuts_update", {{"enabled", false}}).at("ok");
  EXPECT_TRUE(after.at("bindings").empty());
  for (const char* combo : {"C", "Shift+C", "M", "I", "1", ",", "Delete", "Ctrl+Shift+D"}) {
    EXPECT_TRUE(w.press(combo).is_null()) << combo;
  }
  EXPECT_EQ(w.centred, 0);
  EXPECT_EQ(w.controls->value_mode(), "cotas");
  EXPECT_FALSE(w.layout.read().invertOdds);
  EXPECT_DOUBLE_EQ(w.controls->selected_size(), 10);

  // Back on, through the reset: the defaults run again.
  EXPECT_TRUE(w.call("ladder_shortcuts_reset").at("ok").at("enabled"));
  EXPECT_EQ(w.press("C"), "center");
  EXPECT_EQ(w.centred, 1);
  EXPECT_EQ(w.press(","), "openSettings");
  EXPECT_TRUE(w.press("Ctrl+Shift+D").is_null()) << "the page's own";
}

TEST(LadderKeys, AConflictingKeyRunsTheEarlierAction) {
  Controls w;
  w.call("ladder_shortcuts_update", {{"key", {{"id", "center"}, {"key", "B"}}}});
  w.publisher.flush();
  const auto topic = w.sink.last("ladder_shortcuts");
  ASSERT_TRUE(topic);
  EXPECT_TRUE((*topic)["conflicts"]);
  EXPECT_EQ(w.press("B"), "cancelBack");
  EXPECT_EQ(w.centred, 0);
  EXPECT_TRUE(w.press("C").is_null()) << "its old key is free now";
}

TEST(LadderKeys, CentreAllFlipAndTheStoredSignal) {
  Controls w;
  EXPECT_EQ(w.press("Shift+C"), "centerAll");
  EXPECT_GE(w.centred, 1);
  EXPECT_TRUE(w.prefs.raw().get(foundation::keys::ladder_signal)) << "other windows hear it";
  EXPECT_EQ(w.press("I"), "invertOdds");
  EXPECT_TRUE(w.layout.read().invertOdds);
  EXPECT_EQ(w.press("I"), "invertOdds");
  EXPECT_FALSE(w.layout.read().invertOdds);
}

TEST(ValueMode, ToggleOrderAndTheWindowsOwnMode) {
  Controls w;
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.press("M"), "toggleStakeMode");
    seen.push_back(w.layout.read().valueMode);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"stake", "liability", "cotas"}));

  (void)w.layout.update(json{{"valorPorJanela", true}});
  w.controls->on_layout(w.layout.read());
  w.call("ladder_value_mode", {{"mode", "liability"}});
  EXPECT_EQ(w.controls->value_mode(), "liability");
  EXPECT_EQ(w.layout.read().valueMode, "cotas") << "other windows keep theirs";
  w.publisher.flush();
  auto state = w.sink.last("ladder_trading");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["ownMode"], "liability");
  EXPECT_EQ((*state)["moneyMode"], true);

  (void)w.layout.update(json{{"valorPorJanela", false}});
  w.controls->on_layout(w.layout.read());
  EXPECT_EQ(w.controls->value_mode(), "cotas") << "cleared with the option";
  w.publisher.flush();
  state = w.sink.last("ladder_trading");
  EXPECT_TRUE((*state)["ownMode"].is_null());
  EXPECT_EQ(w.mode_changes, 5);
}

TEST(SelectedSize, StartsAtTheFirstPresetAndTakesOnlyPositiveSizes) {
  LadderLayout l;
  l.stakes = {25, 50};
  EXPECT_DOUBLE_EQ(initial_size(l), 25);
  l.stakes.clear();
  EXPECT_DOUBLE_EQ(initial_size(l), 100);

  Controls w;
  EXPECT_TRUE(w.call("ladder_stake", {{"size", 0}}).contains("err"));
  EXPECT_TRUE(w.call("ladder_stake", {{"size", "12"}}).contains("err"));
  EXPECT_TRUE(w.call("ladder_stake", {{"size", 12.5}}).contains("ok"));
  EXPECT_DOUBLE_EQ(w.controls->selected_size(), 12.5);
}

}  // namespace
}  // namespace quorvane::ladder
