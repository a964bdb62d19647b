#include "ladder/ladder_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/preference_keys.h"
#include "foundation/tests/recording_sink.h"
#include "ladder/ladder_records_view.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using foundation::NewWindow;
using foundation::WindowError;
using foundation::WindowSize;

// A window system that lists what the test says is open and records what it is asked.
struct FakeWindows final : foundation::WindowOps {
  std::vector<std::string> listed{"main"};
  std::vector<NewWindow> created;
  std::vector<std::string> focused;
  std::vector<std::pair<std::string, WindowSize>> sizes;
  std::vector<std::pair<std::string, WindowSize>> min_sizes;
  std::vector<std::pair<std::string, bool>> on_top;
  std::vector<std::pair<std::string, std::string>> titles;
  WindowError create_error;
  WindowSize inner{300, 700};
  bool list_fails = false;

  WindowError create(const NewWindow& spec) override {
    if (create_error) return create_error;
    created.push_back(spec);
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> labels() override {
    if (list_fails) return std::nullopt;
    return listed;
  }
  WindowError focus(const std::string& label) override {
    if (std::find(listed.begin(), listed.end(), label) == listed.end()) return "no such window";
    focused.push_back(label);
    return std::nullopt;
  }
  WindowError set_title(const std::string& label, const std::string& title) override {
    titles.emplace_back(label, title);
    return std::nullopt;
  }
  WindowError set_min_size(const std::string& label, WindowSize size) override {
    min_sizes.emplace_back(label, size);
    return std::nullopt;
  }
  WindowError set_size(const std::string& label, WindowSize size) override {
    sizes.emplace_back(label, size);
    inner = size;
    return std::nullopt;
  }
  WindowError set_always_on_top(const std::string& label, bool on) override {
    on_top.emplace_back(label, on);
    return std::nullopt;
  }
  SizeAnswer inner_size(const std::string&) override { return {inner, {}}; }
};

bool same(WindowSize a, WindowSize b) { return a.width == b.width && a.height == b.height; }

// One program: a shared store, a window system, and a ladder view's window operations in
// the window `label`.
struct Program {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  FakeWindows windows;
  std::vector<std::string> console;
  foundation::Preferences main_prefs{store, "main", rt};

  LadderWindows view(foundation::Preferences& prefs, const std::string& label,
                     foundation::WindowOps* ops) {
    return LadderWindows(prefs, rt, ops, label,
                         [this](const std::string& line) { console.push_back(line); });
  }
  [[nodiscard]] Registry registry() {
    return parse_registry(main_prefs.raw().peek(foundation::keys::ladder_windows));
  }
};

constexpr const char* kLink = "/ladder?token=T1&popup=true&title=A";

TEST(LadderWindowsOpen, AnOpenLadderIsFocusedAndNoSecondWindowIsMade) {
  Program p;
  LadderWindows main(p.main_prefs, p.rt, &p.windows, "main",
                     [&](const std::string& l) { p.console.push_back(l); });
  EXPECT_EQ(main.open(kLink, "T1", "Ev — Mk · Sel").action, "created");
  ASSERT_EQ(p.windows.created.size(), 1U);
  const NewWindow w = p.windows.created[0];
  EXPECT_EQ(w.url, kLink);
  EXPECT_EQ(w.title, "Ev — Mk · Sel");
  EXPECT_TRUE(same(w.size, {280, 820}));
  ASSERT_TRUE(w.min_size);
  EXPECT_TRUE(same(*w.min_size, {150, 40}));
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.decorated);
  EXPECT_EQ(p.registry().at(w.label).token, "T1");

  // Not listed yet but fresh: it is on its way, nothing else happens.
  p.rt.advance(1000);
  EXPECT_EQ(main.open(kLink, "T1", "").action, "none");
  // Listed: focused, at any age.
  p.windows.listed.push_back(w.label);
  p.rt.advance(60'000);
  EXPECT_EQ(main.open(kLink, "T1", "").action, "focused");
  EXPECT_EQ(p.windows.focused, std::vector<std::string>{w.label});
  EXPECT_EQ(p.windows.created.size(), 1U);
  // Another outcome gets its own window, titled by default when it has no title.
  EXPECT_EQ(main.open("/ladder?token=T2&popup=true", "T2", "").action, "created");
  EXPECT_EQ(p.windows.created.back().title, "Quorvane — Ladder");
  EXPECT_NE(p.windows.created.back().label, w.label);
}

TEST(LadderWindowsOpen, AWindowClosedMoreThanFourSecondsAgoIsReplacedAndPruned) {
  Program p;
  LadderWindows main = p.view(p.main_prefs, "main", &p.windows);
  ASSERT_EQ(main.open(kLink, "T1", "").action, "created");
  const std::string first = p.windows.created[0].label;
  p.windows.listed.push_back(first);
  p.rt.advance(10'000);
  p.windows.listed.pop_back();  // closed
  p.rt.advance(3'999);          // the entry is old, the window is not listed
  ASSERT_EQ(main.open(kLink, "T1", "").action, "created");
  const std::string second = p.windows.created[1].label;
  EXPECT_NE(second, first);
  const Registry r = p.registry();
  EXPECT_FALSE(r.contains(first));
  EXPECT_EQ(r.at(second).token, "T1");
  EXPECT_EQ(r.at(second).at, static_cast<double>(p.rt.now_ms()));
}

TEST(LadderWindowsOpen, WhenWindowsCannotBeListedTheRegisteredWindowIsAskedFirst) {
  Program p;
  LadderWindows main = p.view(p.main_prefs, "main", &p.windows);
  ASSERT_EQ(main.open(kLink, "T1", "").action, "created");
  const std::string first = p.windows.created[0].label;
  p.windows.listed.push_back(first);
  p.windows.list_fails = true;
  p.rt.advance(60'000);
  // Still open, long after the entry went stale: brought forward, not doubled.
  EXPECT_EQ(main.open(kLink, "T1", "").action, "focused");
  EXPECT_EQ(p.windows.focused, std::vector<std::string>{first});
  EXPECT_EQ(p.windows.created.size(), 1U);
  EXPECT_TRUE(p.registry().contains(first));
  // Closed: the focus is refused and a new window takes its place.
  p.windows.listed.pop_back();
  EXPECT_EQ(main.open(kLink, "T1", "").action, "created");
  ASSERT_EQ(p.windows.created.size(), 2U);
  EXPECT_EQ(p.registry().at(p.windows.created[1].label).token, "T1");
}

TEST(LadderWindowsOpen, CreationFailureIsOnlyWrittenToTheConsole) {
  Program p;
  p.windows.create_error = "no display";
  LadderWindows main = p.view(p.main_prefs, "main", &p.windows);
  EXPECT_EQ(main.open(kLink, "T1", "").action, "none");
  EXPECT_EQ(p.console, std::vector<std::string>{"Falha ao abrir janela da ladder no display"});
}

TEST(LadderWindowsOpen, WithoutAWindowSystemThePageOpensANamedBrowserWindow) {
  Program p;
  ASSERT_TRUE(foundation::TypedPreference<LadderSession>(p.main_prefs, session_spec())
                  .update(json{{"width", 333}, {"height", 644}}));
  LadderWindows main = p.view(p.main_prefs, "main", nullptr);
  const OpenAnswer first = main.open(kLink, "T1", "");
  EXPECT_EQ(
      first.to_json(),
      json({{"action", "browser"},
            {"label", first.label},
            {"features",
             "width=333,height=644,menubar=no,toolbar=no,location=no,status=no,resizable=yes"}}));
  EXPECT_EQ(first.label.rfind("ladder-", 0), 0U);
  // Any age: a browser window of that name is reused by the page.
  p.rt.advance(3'600'000);
  EXPECT_EQ(main.open(kLink, "T1", "").label, first.label);
  EXPECT_EQ(main.window_count(), 0);
}

TEST(LadderWindowsRegistry, ReadRulesPutFindAndTheThirtyTwoNewest) {
  const std::string stored =
      R"({"ladder-a":{"token":"T","at":5},"ladder-b":{"token":"T","at":"x"},"":{"token":"T","at":9},
          "ladder-c":{"token":7,"at":1},"ladder-d":"T","ladder-e":{"token":"U","at":null}})";
  const Registry r = parse_registry(&stored);
  EXPECT_EQ(r, (Registry{{"ladder-a", {"T", 5}}, {"ladder-b", {"T", 0}}, {"ladder-e", {"U", 0}}}));
  const std::string junk = "{oops";
  EXPECT_TRUE(parse_registry(&junk).empty());
  EXPECT_TRUE(parse_registry(nullptr).empty());

  Registry many;
  for (int i = 0; i < 33; ++i) many["ladder-" + std::to_string(i)] = {"T", 1000.0 + (i * 7 % 33)};
  const std::string text = registry_text(many);
  const Registry kept = parse_registry(&text);
  EXPECT_EQ(kept.size(), 32U);
  const auto oldest = std::min_element(many.begin(), many.end(), [](const auto& a, const auto& b) {
    return a.second.at < b.second.at;
  });
  EXPECT_FALSE(kept.contains(oldest->first));

  Program p;
  LadderRegistry reg(p.main_prefs.raw(), [&] { return p.rt.now_ms(); });
  reg.put("ladder-x", "T");
  const double at = reg.read().at("ladder-x").at;
  p.rt.advance(50);
  reg.put("ladder-x", "T");  // same token: not refreshed
  EXPECT_EQ(reg.read().at("ladder-x").at, at);
  reg.put("", "T");
  reg.put("ladder-y", "");
  EXPECT_EQ(reg.read().size(), 1U);
  p.rt.advance(50);
  reg.put("ladder-z", "T");
  auto nobody = [](const std::string&) { return false; };
  EXPECT_EQ(reg.find("T", nobody), "ladder-z");  // the newest fresh one
  p.rt.advance(kRegistryFreshMs);
  EXPECT_EQ(reg.find("T", nobody), std::nullopt);
  EXPECT_EQ(reg.find("T", [](const std::string& l) { return l == "ladder-x"; }), "ladder-x");
}

TEST(LadderWindowsSettings, StoredValuesOutOfRangeReadAsDefaults) {
  struct Case {
    const char* stored;
    LadderSession expected;
  };
  const Case cases[] = {
      {R"({"width":90,"height":5000})", {true, 150, false, 280, 820}},
      {R"({"ordersVisible":false,"ordersHeight":900.6,"pinned":true,"width":150,"height":120})",
       {false, 150, true, 150, 120}},
      {R"({"ordersVisible":0,"ordersHeight":60.4,"pinned":"true","width":"500","height":4000})",
       {true, 60, false, 280, 4000}},
      {R"([1])", {}},
  };
  for (const Case& c : cases) {
    json j = json::parse(c.stored);
    EXPECT_EQ(normalise_session(&j), c.expected) << c.stored;
  }
}

TEST(LadderWindowsSize, ResizesSettleForFourHundredMsAndTheCollapsedBarIsNotSaved) {
  Program p;
  foundation::Preferences prefs(p.store, "ladder-1", p.rt);
  LadderWindows view = p.view(prefs, "ladder-1", &p.windows);
  view.resized(500, 42);
  p.rt.advance(kResizeSettleMs);
  EXPECT_EQ(view.session().read(), LadderSession{});  // under 120: not saved
  view.resized(410.4, 600);
  p.rt.advance(399);
  view.resized(420.6, 700.5);
  p.rt.advance(399);
  EXPECT_EQ(view.session().read().width, 280);
  p.rt.advance(1);
  EXPECT_EQ(view.session().read().width, 421);
  EXPECT_EQ(view.session().read().height, 701);
}

TEST(LadderWindowsSize, CollapseAndExpandSizes) {
  struct Case {
    std::string title;
    double width;
  };
  const Case cases[] = {{std::string(100, 'x'), 740},
                        {std::string(10, 'x'), 340},
                        {"", 440},
                        {std::string(50, 'x'), 415},
                        {std::string(200, 'x'), 760},
                        // characters as the page counts them, not bytes
                        {"Éé — ü · ç" + std::string(40, 'x'), 415}};
  for (const Case& c : cases) EXPECT_EQ(collapsed_width(c.title), c.width) << c.title;

  Program p;
  LadderWindows view = p.view(p.main_prefs, "ladder-1", &p.windows);
  p.windows.inner = {300, 700};
  view.collapse(std::string(10, 'x'));
  EXPECT_TRUE(same(p.windows.sizes.back().second, {340, 42}));
  view.collapse("");  // already collapsed: the remembered size stays
  EXPECT_TRUE(same(view.remembered(), {300, 700}));
  view.expand();
  EXPECT_TRUE(same(p.windows.sizes.back().second, {300, 700}));

  // A window expanded without a usable remembered size.
  LadderWindows fresh = p.view(p.main_prefs, "ladder-2", &p.windows);
  p.windows.inner = {200, 90};
  fresh.collapse("");
  fresh.expand();
  EXPECT_TRUE(same(p.windows.sizes.back().second, {440, 820}));
}

TEST(LadderWindowsOps, PinMinimumWidthOrdersPanelAndCount) {
  Program p;
  foundation::Preferences prefs(p.store, "ladder-1", p.rt);
  LadderWindows view = p.view(prefs, "ladder-1", &p.windows);
  view.apply_pin();
  EXPECT_TRUE(p.windows.on_top.empty());
  view.pin(true);
  EXPECT_EQ(p.windows.on_top.back(), std::make_pair(std::string("ladder-1"), true));
  EXPECT_TRUE(view.session().read().pinned);
  LadderWindows reopened = p.view(prefs, "ladder-1", &p.windows);
  p.windows.on_top.clear();
  reopened.apply_pin();
  EXPECT_EQ(p.windows.on_top.size(), 1U);

  struct Case {
    double columns, gutter, width;
  };
  for (const Case& c :
       {Case{100, 20, 150}, Case{300.4, 90, 360}, Case{300, -5, 300}, Case{250.5, 14, 265}}) {
    view.min_width(c.columns, c.gutter);
    EXPECT_TRUE(same(p.windows.min_sizes.back().second, {c.width, 40})) << c.columns;
  }

  view.orders_panel(false, 233.7);
  EXPECT_FALSE(view.session().read().ordersVisible);
  EXPECT_EQ(view.session().read().ordersHeight, 234);
  view.orders_panel(std::nullopt, 20);  // out of range: the default
  EXPECT_EQ(view.session().read().ordersHeight, 150);
  EXPECT_FALSE(view.session().read().ordersVisible);

  p.windows.listed = {"main", "ladder-1", "ladder-2", "settings"};
  EXPECT_EQ(view.window_count(), 2);
  p.windows.list_fails = true;
  EXPECT_EQ(view.window_count(), 0);
}

TEST(LadderWindowsRegister, OnlyLadderWindowsRegister) {
  Program p;
  LadderWindows main = p.view(p.main_prefs, "main", &p.windows);
  main.register_token("T1");
  EXPECT_TRUE(p.registry().empty());
  LadderWindows ladder = p.view(p.main_prefs, "ladder-9", &p.windows);
  ladder.register_token("T1");
  ladder.switch_to("T2");
  EXPECT_EQ(p.registry(), (Registry{{"ladder-9", {"T2", static_cast<double>(p.rt.now_ms())}}}));
}

TEST(LadderWindowsText, LabelsAndTitleSplit) {
  EXPECT_EQ(ladder_label(36 * 36, 37, 0.5), "ladder-100-11i");
  EXPECT_TRUE(is_ladder_label("ladder-x"));
  EXPECT_FALSE(is_ladder_label("main"));
  EXPECT_FALSE(is_ladder_label(""));

  struct Case {
    const char* title;
    TitleParts parts;
  };
  const Case cases[] = {
      {"  Copa — Final · Brasil  ", {"Copa", "Final", "Brasil"}},
      {"A — B — C · X · Sim", {"A — B", "C · X", "Sim"}},
      {"Jogo · Não", {"Jogo", "Jogo", "Não"}},
      {"Só o título", {"", "", "Só o título"}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_title(c.title), c.parts) << c.title;
}

// ---- The records and window commands on a window's bridge ------------------------------

using Sink = foundation::testing::RecordingSink;

struct Window {
  Window(foundation::PreferenceStore& store, runtime::FakeRuntime& rt, std::string label,
         foundation::WindowOps* ops)
      : prefs(store, label, rt),
        publisher(rt, sink),
        view(prefs, rt, ops, label, commands, publisher, [](const std::string&) {}) {
    view.start();  // the page is ready
  }

  json call(const std::string& cmd, const json& args = json::object()) {
    json out = "no reply";
    commands.call({"x"}, cmd, args, [&](bridge::CallResult r) {
      out = r.ok ? r.value : json{{"error", r.error}};
    });
    return out;
  }

  foundation::Preferences prefs;
  Sink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher;
  LadderRecordsView view;
};

TEST(LadderRecordsCommands, EditsInOneWindowRepublishInTheOther) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  Window a(store, rt, "ladder-a", nullptr);
  Window b(store, rt, "ladder-b", nullptr);
  int centred = 0;
  auto sub = b.view.signal().listen("centerAll", [&] { ++centred; });

  json layout = a.call("ladder_layout_update", {{"patch", {{"invertOdds", true}}},
                                                {"move", {{"id", "odd"}, {"step", -1}}},
                                                {"toggle", "vol"},
                                                {"stakeMove", {{"index", 0}, {"step", 1}}}});
  EXPECT_EQ(layout["invertOdds"], true);
  EXPECT_EQ(layout["order"][3], "odd");
  EXPECT_EQ(layout["hidden"], json({"vol"}));
  EXPECT_EQ(layout["stakes"][0], 50);
  EXPECT_EQ(b.publisher.current("ladder_layout"), layout);

  a.call("ladder_skin_update", {{"patch", {{"colors", {{"title", "#FFF"}}}}}});
  EXPECT_EQ(b.publisher.current("ladder_skin_vars")["--gt-title-b"], "#fff");
  a.call("ladder_skin_palette", {{"id", "suave"}});
  EXPECT_FALSE(b.publisher.current("ladder_skin_vars").contains("--gt-title-b"));
  EXPECT_EQ(b.publisher.current("ladder_skin_vars")["--gt-paper"], "#fcfcfd");
  EXPECT_EQ(a.call("ladder_skin_palette", {{"id", "neon"}}), json({{"error", "unknown palette"}}));
  json skin = a.call("ladder_skin_update", {{"resetColor", "paper"}});
  EXPECT_FALSE(skin["colors"].contains("paper"));
  skin = a.call("ladder_skin_update", {{"setColor", {{"id", "ink"}, {"value", "#ABC"}}}});
  EXPECT_EQ(skin["colors"]["ink"], "#abc");
  EXPECT_EQ(skin["colors"]["back"], "#dae2f3");  // the rest of the palette stays
  skin = a.call("ladder_skin_update", {{"setColor", {{"id", "ink"}, {"value", "blue"}}}});
  EXPECT_EQ(skin["colors"]["ink"], "#abc");
  EXPECT_EQ(b.publisher.current("ladder_skin"), skin);
  skin = a.call("ladder_skin_update", {{"dark", true}});
  EXPECT_EQ(skin["colors"]["paper"], "#161719");
  EXPECT_EQ(a.call("ladder_skin_reset")["colors"], json::object());

  a.call("ladder_signal", {{"name", "centerAll"}});
  EXPECT_EQ(centred, 1);

  json panel = a.call("ladder_orders_panel", {{"visible", false}});
  EXPECT_EQ(panel["ordersVisible"], false);
  EXPECT_EQ(b.publisher.current("ladder_window")["ordersVisible"], false);

  // Bad input is refused, never thrown.
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
           {"ladder_layout_update", json::array()},
           {"ladder_open", {{"link", "https://evil.example/"}, {"token", "T"}}},
           {"ladder_open", {{"link", "/ladder?token=T"}}},
           {"ladder_save_size", {{"width", "wide"}, {"height", 300}}},
           {"ladder_pin", {{"on", 1}}},
           {"ladder_signal", json::object()}}) {
    EXPECT_TRUE(a.call(cmd, args).contains("error")) << cmd;
  }
}

TEST(LadderRecordsCommands, OpenAnswersForThePageWithoutAWindowSystem) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  Window main(store, rt, "main", nullptr);
  json answer = main.call("ladder_open", {{"link", kLink}, {"token", "T1"}, {"title", "A"}});
  EXPECT_EQ(answer["action"], "browser");
  EXPECT_TRUE(answer["features"].get<std::string>().starts_with("width=280,height=820,"));
  EXPECT_EQ(main.call("ladder_window_count"), 0);

  // The page opened a window under that label; it registers itself and collapses.
  FakeWindows windows;
  Window ladder(store, rt, answer["label"].get<std::string>(), &windows);
  ladder.call("ladder_register", {{"token", "T1"}});
  ladder.call("ladder_collapse", {{"title", std::string(10, 'x')}});
  EXPECT_TRUE(same(windows.sizes.back().second, {340, 42}));
  ladder.call("ladder_save_size", {{"width", 340}, {"height", 42}});
  ladder.call("ladder_expand");
  rt.advance(kResizeSettleMs);
  EXPECT_EQ(ladder.publisher.current("ladder_window")["height"], 820);
}

}  // namespace
}  // namespace quorvane::ladder
