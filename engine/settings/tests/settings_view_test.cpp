#include "settings/settings_view.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/preference_keys.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/tests/temp_dir.h"
#include "foundation/view_foundation.h"
#include "runtime/fake_runtime.h"

namespace quorvane::settings {
namespace {

using bridge::json;
namespace keys = foundation::keys;

TEST(TransportState, EveryModeWithItsTextKeysInDisplayOrder) {
  const json options = json::parse(R"([
    {"mode":"indirect","title":"config.conexao.opcoes.indirect.titulo","desc":"config.conexao.opcoes.indirect.desc"},
    {"mode":"auto","title":"config.conexao.opcoes.auto.titulo","desc":"config.conexao.opcoes.auto.desc"},
    {"mode":"direct","title":"config.conexao.opcoes.direct.titulo","desc":"config.conexao.opcoes.direct.desc"}])");
  const std::pair<relay::TransportMode, const char*> cases[] = {
      {relay::TransportMode::indirect, "indirect"},
      {relay::TransportMode::automatic, "auto"},
      {relay::TransportMode::direct, "direct"},
  };
  for (const auto& [mode, text] : cases) {
    EXPECT_EQ(transport_state(mode), (json{{"mode", text}, {"options", options}})) << text;
  }
}

TEST(TransportState, StoredTextReadsIndirectUnlessAutoOrDirect) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "indirect"},     {"indirect", "indirect"}, {"auto", "auto"},
      {"direct", "direct"}, {"DIRECT", "indirect"},   {"42", "indirect"},
  };
  for (const auto& [stored, mode] : cases) {
    EXPECT_EQ(transport_state(relay::parse_transport_mode(stored)).at("mode"), mode) << stored;
  }
}

struct ScopeCase {
  std::optional<std::string> stored;
  const char* scope;
  const char* after_tipo;  // the stored text once "tipo" is chosen
};

TEST(FavoritesScope, ReadsTipoOnlyWhenStoredSoAndKeepsTheRestOfTheRecord) {
  const std::string defaults =
      R"({"leagues":[],"games":{},"markets":{},"types":[],"escopo":"tipo"})";
  const ScopeCase cases[] = {
      {std::nullopt, "jogo", defaults.c_str()},
      {"garbage", "jogo", defaults.c_str()},
      {"[1,2]", "jogo", defaults.c_str()},
      {R"({"escopo":"TIPO"})", "jogo", R"({"escopo":"tipo"})"},
      {R"({"escopo":"tipo"})", "tipo", R"({"escopo":"tipo"})"},
      {R"({"types":["ou15"],"escopo":"jogo","leagues":["bra"],"games":{"g1":5}})", "jogo",
       R"({"types":["ou15"],"escopo":"tipo","leagues":["bra"],"games":{"g1":5}})"},
  };
  for (const auto& c : cases) {
    const std::string* stored = c.stored ? &*c.stored : nullptr;
    const std::string label = c.stored.value_or("<none>");
    EXPECT_EQ(favorites_scope(stored), c.scope) << label;
    EXPECT_EQ(with_favorites_scope(stored, "tipo"), c.after_tipo) << label;
  }
}

TEST(LinkOrigins, OriginOfNormalisesOrRefuses) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.test", "https://a.test/"},
      {"https://A.TEST/", "https://a.test/"},
      {"HTTPS://a.test/", "https://a.test/"},
      {"https://a.test:443/", "https://a.test/"},
      {"https://a.test:1/", "https://a.test:1/"},
      {"https://a.test:0/", nullptr},
      {"https://a.test:99999/", nullptr},
      {"https://a.test:/", nullptr},
      {"https://a.test/x", nullptr},
      {"https://a.test/?q", nullptr},
      {"https://a.test#f", nullptr},
      {"https://u@a.test/", nullptr},
      {"https://a.test%2f@b.test/", nullptr},
      {"https://a.test//", nullptr},
      {"https:///", nullptr},
      {"wss://a.test/", nullptr},
      {"http://a.test/", nullptr},
      {"a.test", nullptr},
      {"", nullptr},
  };
  for (const auto& [in, out] : cases) {
    const auto got = origin_of(in);
    if (out == nullptr) {
      EXPECT_FALSE(got) << in;
    } else {
      EXPECT_EQ(got.value_or("<none>"), out) << in;
    }
  }
}

TEST(LinkOrigins, TheLinksFollowTheOriginSettings) {
  EXPECT_EQ(links_state(LinkOrigins{}),
            json::parse(R"({"keyReveal":"https://reveal.magic.link/polymarket","terms":[
              "https://polymarket.com/tos","https://polymarket.com/privacy-policy",
              "https://help.polymarket.com/en/articles/13364163-geographic-restrictions"]})"));

  const std::map<std::string, std::string> env = {
      {"QUORVANE_KEY_REVEAL_ORIGIN", "https://Keys.Example.test:8443"},
      {"QUORVANE_SITE_ORIGIN", "https://site.test/"},
      {"QUORVANE_HELP_ORIGIN", "http://insecure.test/"},
  };
  std::vector<std::string> warnings;
  const auto origins = LinkOrigins::from_environment(
      [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      [&](const std::string& w) { warnings.push_back(w); });
  const ExternalLinks links = links_on(origins);
  EXPECT_EQ(links.key_reveal, "https://keys.example.test:8443/polymarket");
  EXPECT_EQ(links.terms_of_use, "https://site.test/tos");
  EXPECT_EQ(links.privacy, "https://site.test/privacy-policy");
  EXPECT_EQ(links.geo_restrictions,
            "https://help.polymarket.com/en/articles/13364163-geographic-restrictions");
  EXPECT_EQ(warnings.size(), 1u);
}

// One window's settings part on its own command table and publisher.
struct Window {
  Window(std::shared_ptr<foundation::PreferenceStore> store, runtime::FakeRuntime& rt,
         const std::string& label)
      : label_(label),
        publisher(rt, sink),
        foundation(std::move(store), rt, label, table, publisher),
        settings(foundation.prefs(), LinkOrigins{}, table, publisher) {}
  bridge::CommandTable& commands() { return table; }
  [[nodiscard]] bridge::CallContext call_context() const { return {label_}; }
  json call(const std::string& cmd, json args) {
    return foundation::testing::call_view(*this, cmd, std::move(args));
  }

  std::string label_;
  foundation::testing::RecordingSink sink;
  bridge::CommandTable table;
  bridge::TopicPublisher publisher;
  foundation::ViewFoundation foundation;
  SettingsView settings;
};

struct SettingsWindows : ::testing::Test {
  foundation::testing::TempDir dir;
  runtime::FakeRuntime rt;
  std::shared_ptr<foundation::PreferenceStore> store =
      std::make_shared<foundation::PreferenceStore>(dir / "prefs.sqlite");
  Window main{store, rt, "main"};
  Window other{store, rt, "ladder-1"};
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
};

TEST_F(SettingsWindows, ATransportChoiceIsStoredAndEveryWindowFollows) {
  frame();
  EXPECT_EQ(main.sink.last("transport")->at("mode"), "indirect");
  EXPECT_EQ(main.sink.last("links")->at("keyReveal"), "https://reveal.magic.link/polymarket");

  const json reply = main.call("transport_mode_set", {{"mode", "auto"}});
  EXPECT_EQ(reply.at("ok").at("mode"), "auto");
  EXPECT_EQ(reply.at("ok").at("options").size(), 3u);
  frame();
  EXPECT_EQ(*store->peek(keys::transport), "auto");
  EXPECT_EQ(main.sink.last("transport")->at("mode"), "auto");
  EXPECT_EQ(other.sink.last("transport")->at("mode"), "auto");

  for (const json& bad : {json("Direct"), json(""), json(1), json(nullptr)}) {
    EXPECT_TRUE(main.call("transport_mode_set", {{"mode", bad}}).contains("err")) << bad;
  }
  EXPECT_EQ(*store->peek(keys::transport), "auto");
}

TEST_F(SettingsWindows, AScopeChoiceKeepsFavouritesStarredInAnotherWindowMeanwhile) {
  ASSERT_EQ(store->set(keys::market_favorites, R"({"leagues":["bra"],"escopo":"jogo"})", nullptr),
            foundation::SetResult::Ok);
  frame();
  EXPECT_EQ(other.sink.last("favorites_scope"), (json{{"scope", "jogo"}}));

  EXPECT_EQ(main.call("favorites_scope_set", {{"scope", "tipo"}}).at("ok"),
            (json{{"scope", "tipo"}}));
  frame();
  EXPECT_EQ(*store->peek(keys::market_favorites), R"({"leagues":["bra"],"escopo":"tipo"})");
  EXPECT_EQ(main.sink.last("favorites_scope"), (json{{"scope", "tipo"}}));
  EXPECT_EQ(other.sink.last("favorites_scope"), (json{{"scope", "tipo"}}));

  EXPECT_TRUE(main.call("favorites_scope_set", {{"scope", "mercado"}}).contains("err"));
  EXPECT_EQ(*store->peek(keys::market_favorites), R"({"leagues":["bra"],"escopo":"tipo"})");
}

}  // namespace
}  // namespace quorvane::settings
