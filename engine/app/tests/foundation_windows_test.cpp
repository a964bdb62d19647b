#include "foundation/view_foundation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view_context.h"
#include "foundation/preference_keys.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/tests/temp_dir.h"
#include "runtime/fake_runtime.h"

namespace quorvane::foundation {
namespace {

using app::Services;
using app::ViewContext;
using bridge::json;

using Sink = foundation::testing::RecordingSink;

// Two windows of one process on a real store on disk.
struct FoundationWindows : ::testing::Test {
  testing::TempDir dir;
  runtime::FakeRuntime rt;
  Services services{rt, std::make_shared<PreferenceStore>(dir / "prefs.sqlite"),
                    std::make_shared<BroadcastHub>(rt)};
  Sink main_sink, ladder_sink;
  ViewContext main{services, "main", "/markets", main_sink};
  ViewContext ladder{services, "ladder-1", "/ladder?token=1&popup=true", ladder_sink};

  json call(ViewContext& view, const std::string& cmd, json args = json::object()) {
    return testing::call_view(view, cmd, std::move(args));
  }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
};

TEST_F(FoundationWindows, SwitchingTheLanguageInOneWindowReRendersTheOther) {
  call(main, "view_ready");
  call(ladder, "view_ready");
  frame();
  EXPECT_EQ(ladder_sink.last("lang"), (json{{"lang", "pt"}, {"locale", "pt-BR"}}));

  EXPECT_EQ(call(main, "lang_set", {{"lang", "en"}}).at("ok"), true);
  frame();
  EXPECT_EQ(main_sink.last("lang"), (json{{"lang", "en"}, {"locale", "en-US"}}));
  EXPECT_EQ(ladder_sink.last("lang"), (json{{"lang", "en"}, {"locale", "en-US"}}));
  EXPECT_EQ(*services.prefs->peek(keys::lang), R"({"lang":"en"})");

  EXPECT_EQ(call(ladder, "lang_set", {{"lang", "es"}}).at("ok"), true);  // not a UI language
  frame();
  EXPECT_EQ(main_sink.last("lang")->at("lang"), "pt");
}

TEST_F(FoundationWindows, WatchedPreferencesFollowWritesFromAnyWindow) {
  EXPECT_EQ(call(ladder, "prefs_watch", {{"key", keys::ladder_skin}}).at("ok"), nullptr);
  EXPECT_EQ(call(main, "prefs_watch", {{"key", keys::ladder_skin}}).at("ok"), nullptr);
  const std::string skin = R"({"fontSize":13})";
  EXPECT_EQ(call(main, "prefs_set", {{"key", keys::ladder_skin}, {"value", skin}}).at("ok"), true);
  frame();
  EXPECT_EQ(ladder_sink.last("pref:quorvane_ladder_skin"), skin);  // another window
  EXPECT_EQ(main_sink.last("pref:quorvane_ladder_skin"), skin);    // the writing window
  EXPECT_EQ(call(ladder, "prefs_get", {{"key", keys::ladder_skin}}).at("ok"), skin);

  EXPECT_EQ(call(ladder, "prefs_remove", {{"key", keys::ladder_skin}}).at("ok"), true);
  frame();
  EXPECT_EQ(main_sink.last("pref:quorvane_ladder_skin"), nullptr);
}

TEST_F(FoundationWindows, ClearingTheStoreResetsWatchersAndLanguage) {
  call(ladder, "prefs_watch", {{"key", keys::transport}});
  call(main, "prefs_set", {{"key", keys::transport}, {"value", "direct"}});
  call(main, "lang_set", {{"lang", "en"}});
  frame();
  ASSERT_EQ(ladder_sink.last("pref:quorvane_transport"), "direct");

  ASSERT_TRUE(main.foundation().prefs().raw().clear());
  frame();
  EXPECT_EQ(ladder_sink.last("pref:quorvane_transport"), nullptr);
  EXPECT_EQ(ladder_sink.last("lang")->at("lang"), "pt");
}

TEST_F(FoundationWindows, FocusReadsAgainWhatNobodyAnnounced) {
  call(main, "prefs_watch", {{"key", keys::servidor_pref}});
  frame();
  // A write by the window's own raw handle reaches no listener of that window.
  ASSERT_EQ(main.foundation().prefs().raw().set(keys::servidor_pref, "sp-2"), SetResult::Ok);
  ASSERT_EQ(main.foundation().prefs().raw().set(keys::lang, R"({"lang":"en"})"), SetResult::Ok);
  frame();
  EXPECT_EQ(main_sink.last("pref:quorvane_servidor_pref"), nullptr);
  EXPECT_EQ(call(main, "window_focused").at("ok"), nullptr);
  frame();
  EXPECT_EQ(main_sink.last("pref:quorvane_servidor_pref"), "sp-2");
  EXPECT_EQ(main_sink.last("lang")->at("lang"), "en");
}

TEST_F(FoundationWindows, BadCallsAreRefusedWithATextAndChangeNothing) {
  struct Case {
    const char* cmd;
    json args;
  } cases[] = {
      {"prefs_set", {{"key", "not_ours"}, {"value", "x"}}},
      {"prefs_set", {{"key", keys::theme}, {"value", 3}}},
      {"prefs_set", {{"key", keys::theme}}},
      {"prefs_remove", {{"key", "not_ours"}}},
      {"prefs_get", {{"key", nullptr}}},
      {"prefs_watch", json::array()},
      {"lang_set", {{"lang", 1}}},
      {"theme_set", {{"mode", "dark"}}},
      {"diag_log", {{"data", 1}}},
  };
  for (const auto& c : cases) {
    json reply = call(main, c.cmd, c.args);
    EXPECT_TRUE(reply.contains("err")) << c.cmd << " " << c.args.dump();
  }
  EXPECT_TRUE(services.prefs->keys().empty());
}

TEST_F(FoundationWindows, ThemeStartsClassicAndOnlyAnExplicitChangeIsStored) {
  ASSERT_EQ(services.prefs->set(keys::theme, "elegant", nullptr), SetResult::Ok);
  EXPECT_EQ(first_paint_mode(*services.prefs), ThemeMode::Elegant);
  call(ladder, "view_ready");
  frame();
  EXPECT_EQ(ladder_sink.last("theme"), (json{{"mode", "classic"}}));  // whatever is stored

  EXPECT_EQ(call(main, "theme_set", {{"mode", "classic"}}).at("ok"), nullptr);
  EXPECT_EQ(*services.prefs->peek(keys::theme), "classic");
  EXPECT_EQ(first_paint_mode(*services.prefs), ThemeMode::Classic);

  struct Case {
    const char* stored;
    ThemeMode mode;
  } cases[] = {{"elegant", ThemeMode::Elegant},
               {"Elegant", ThemeMode::Classic},
               {"\"elegant\"", ThemeMode::Classic},
               {"", ThemeMode::Classic}};
  for (const auto& c : cases) {
    std::string s = c.stored;
    EXPECT_EQ(first_paint_mode(&s), c.mode) << c.stored;
  }
  EXPECT_EQ(first_paint_mode(static_cast<const std::string*>(nullptr)), ThemeMode::Classic);
  EXPECT_EQ(root_markers(ThemeMode::Elegant).class_added, "dark");
  EXPECT_EQ(root_markers(ThemeMode::Classic).data_ui, "classic");
}

TEST_F(FoundationWindows, EveryPageLoadPurgesExpiredMarketCachesFirst) {
  ASSERT_EQ(services.prefs->set(keys::vol("9"), "not json", nullptr), SetResult::Ok);
  ASSERT_EQ(services.prefs->set(keys::vol("8"), json{{"ts", rt.now_ms()}}.dump(), nullptr),
            SetResult::Ok);
  call(ladder, "view_ready");
  EXPECT_EQ(services.prefs->peek(keys::vol("9")), nullptr);
  EXPECT_NE(services.prefs->peek(keys::vol("8")), nullptr);
}

TEST_F(FoundationWindows, DiagnosticsAreLoggedPerWindowAndCopiedThroughTheHostWhenItCan) {
  call(ladder, "diag_label", {{"text", "  0x12ab…9f0e "}});
  call(ladder, "diag_log", {{"tag", "clique.pressionou"}, {"data", {{"lado", "back"}}}});
  call(main, "diag_log", {{"tag", "servidor.escolhido"}});
  std::string text = call(ladder, "diag_text", {{"snapshot", {{"versao", "0.1.25"}}}}).at("ok");
  EXPECT_NE(text.find("· v0.1.25 · 0x12ab…9f0e\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ms clique.pressionou {\"lado\":\"back\"}"), std::string::npos) << text;
  EXPECT_EQ(text.find("servidor.escolhido"), std::string::npos) << "another window's event";

  json plain = call(ladder, "diag_copy").at("ok");
  EXPECT_EQ(plain.at("copied"), false);
  EXPECT_EQ(plain.at("text"), ladder.foundation().diag().text());

  std::string clipboard;
  ladder.foundation().set_clipboard([&](std::string t, std::function<void(bool)> done) {
    clipboard = std::move(t);
    done(true);
  });
  EXPECT_EQ(call(ladder, "diag_copy").at("ok"), (json{{"copied", true}}));
  EXPECT_EQ(clipboard, ladder.foundation().diag().text());
}

}  // namespace
}  // namespace quorvane::foundation
