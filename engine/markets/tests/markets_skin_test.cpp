#include "markets/markets_skin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/colour.h"
#include "foundation/preference_keys.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/text.h"
#include "runtime/fake_runtime.h"

namespace quorvane::markets {
namespace {

using foundation::testing::call_view;
using foundation::testing::RecordingSink;

MarketsSkinRecord from_text(const std::string& text) {
  json j = json::parse(text);
  return normalise_markets_skin(&j);
}

MarketsSkinRecord with(SkinColourMap colors) { return MarketsSkinRecord{std::move(colors)}; }

TEST(MarketsSkinRecord, KeepsKnownIdsWithHexValuesInLowerCase) {
  struct Case {
    const char* stored;
    SkinColourMap colors;
  };
  const Case cases[] = {
      {R"({"colors":{"azul":"#ABC","odd":"#A1B2C3"}})", {{"azul", "#abc"}, {"odd", "#a1b2c3"}}},
      {R"({"colors":{"ghost":"#123456","back":"#123456","textoFraco":"#fff"}})",
       {{"textoFraco", "#fff"}}},
      {R"({"colors":{"azul":"#12345","papel":"red","texto":"#ggg","borda":" #123456",
                     "liga":7,"hora":null,"lucro":"#1234567","prejuizo":"123456"}})",
       {}},
      {R"({"colors":["#fff"]})", {}},
      {R"({"colors":"#fff"})", {}},
      {R"([{"colors":{"azul":"#fff"}}])", {}},
      {R"("text")", {}},
      {R"({"azul":"#fff"})", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_text(c.stored).colors, c.colors) << c.stored;
  }
  EXPECT_TRUE(normalise_markets_skin(nullptr).colors.empty());
}

TEST(MarketsSkinPalettes, ValuesAreValidAndIdsNotListedKeepTheirDefaults) {
  struct Case {
    const char* palette;
    std::size_t size;
    const char* id;
    std::optional<std::string> value;  // none: keeps the default
  };
  const Case cases[] = {
      {"padrao", 0, "azul", std::nullopt},        {"contraste", 15, "papel", std::nullopt},
      {"contraste", 15, "textoFraco", "#5b6b7f"}, {"suave", 15, "papel", std::nullopt},
      {"suave", 15, "favorito", "#e8c06a"},       {"escuro", 16, "papel", "#161719"},
      {"escuro", 16, "odd", "#243040"},
  };
  for (const Case& c : cases) {
    auto colours = markets_palette(c.palette);
    ASSERT_TRUE(colours) << c.palette;
    EXPECT_EQ(colours->size(), c.size) << c.palette;
    auto it = colours->find(c.id);
    EXPECT_EQ(it == colours->end() ? std::nullopt : std::optional(it->second), c.value)
        << c.palette << " " << c.id;
    // A palette survives the round trip through the store unchanged.
    json stored = markets_skin_to_json(with(*colours));
    EXPECT_EQ(normalise_markets_skin(&stored).colors, *colours) << c.palette;
  }
  EXPECT_EQ(markets_palette("classica"), std::nullopt);
  EXPECT_EQ(markets_palette(""), std::nullopt);
  for (const SkinColour& c : kSkinColours) {
    EXPECT_TRUE(foundation::is_hex_colour(c.base)) << c.id;
    EXPECT_NE(std::find(kSkinGroups.begin(), kSkinGroups.end(), c.group), kSkinGroups.end());
  }
}

TEST(MarketsSkinVars, StoredColoursTitleShadesAndALightOddInkOnADarkOdd) {
  const std::string blue = "#2f6fb5";
  struct Case {
    const char* name;
    SkinColourMap colors;
    std::map<std::string, std::string> expected;  // the variables beyond the title's
    std::string azul;
  };
  const Case cases[] = {
      {"defaults", {}, {}, blue},
      {"a stored colour sets its variable",
       {{"textoFraco", "#111111"}, {"aoVivo", "#222"}},
       {{"--mk-texto-fraco", "#111111"}, {"--mk-ao-vivo", "#222"}},
       blue},
      {"a dark odd under the default blue",
       {{"odd", "#8c8c8c"}},
       {{"--mk-odd", "#8c8c8c"}, {"--mk-odd-ink", foundation::css_mix(blue, 32, "#ffffff")}},
       blue},
      {"an odd just light enough", {{"odd", "#8d8d8d"}}, {{"--mk-odd", "#8d8d8d"}}, blue},
      {"the odd ink follows the stored blue",
       {{"odd", "#000"}, {"azul", "#123456"}},
       {{"--mk-odd", "#000"},
        {"--mk-azul", "#123456"},
        {"--mk-odd-ink", foundation::css_mix("#123456", 32, "#ffffff")}},
       "#123456"},
  };
  for (const Case& c : cases) {
    auto expected = c.expected;
    expected["--gt-title-a"] = foundation::css_mix(c.azul, 78, "#ffffff");
    expected["--gt-title-b"] = c.azul;
    expected["--gt-title-c"] = foundation::css_mix(c.azul, 72, "#000000");
    expected["--gt-border"] = expected["--gt-title-c"];
    EXPECT_EQ(markets_skin_vars(with(c.colors)), expected) << c.name;
  }
  // The dark palette's odd is dark: its ink is set from its own blue.
  EXPECT_EQ(markets_skin_vars(with(*markets_palette("escuro"))).at("--mk-odd-ink"),
            foundation::css_mix("#2a4d75", 32, "#ffffff"));
}

TEST(MarketsSkinDark, OnOnlyWhenTheColoursAreExactlyTheDarkPalette) {
  const SkinColourMap dark = *markets_palette("escuro");
  SkinColourMap one_changed = dark;
  one_changed["hover"] = "#20242b";
  SkinColourMap one_missing = dark;
  one_missing.erase("papel");
  SkinColourMap upper;
  for (const auto& [id, value] : dark) upper[id] = foundation::ascii_upper(value);
  json stored_upper = markets_skin_to_json(with(upper));

  EXPECT_TRUE(is_dark(with(dark)));
  EXPECT_TRUE(is_dark(normalise_markets_skin(&stored_upper)));
  EXPECT_FALSE(is_dark(with(one_changed)));
  EXPECT_FALSE(is_dark(with(one_missing)));
  EXPECT_FALSE(is_dark(with({})));
  EXPECT_FALSE(is_dark(with(*markets_palette("contraste"))));
}

/// One window with the skin part on its bridge.
struct Window {
  Window(runtime::FakeRuntime& rt, foundation::PreferenceStore& store, std::string label,
         MarketsSkinView::LadderDarkFn ladder_dark = {})
      : prefs(store, label, rt),
        publisher(rt, sink),
        view(prefs, table, publisher, std::move(ladder_dark)),
        label_(std::move(label)) {}

  [[nodiscard]] bridge::CommandTable& commands() { return table; }
  [[nodiscard]] bridge::CallContext call_context() const { return {label_}; }
  json skin() {
    publisher.flush();
    return sink.last("markets_skin").value_or(json());
  }

  foundation::Preferences prefs;
  bridge::CommandTable table;
  RecordingSink sink;
  bridge::TopicPublisher publisher;
  MarketsSkinView view;
  std::string label_;
};

TEST(MarketsSkinView, DarkSwitchSetsBothSkinsAndOffEmptiesThem) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  std::vector<bool> ladder;
  Window w(rt, store, "main", [&](bool on) { ladder.push_back(on); });
  w.view.start();
  EXPECT_FALSE(w.view.dark());

  EXPECT_EQ(call_view(w, "markets_dark", {{"on", true}}), json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_TRUE(w.view.dark());
  EXPECT_EQ(w.skin()["colors"].size(), 16U);
  EXPECT_EQ(w.skin()["vars"]["--mk-papel"], "#161719");
  EXPECT_EQ(ladder, std::vector<bool>{true});

  (void)call_view(w, "markets_dark", {{"on", false}});
  EXPECT_FALSE(w.view.dark());
  EXPECT_EQ(w.skin()["colors"], json::object());
  EXPECT_EQ(w.prefs.raw().get(foundation::keys::markets_skin), R"({"colors":{}})");
  EXPECT_EQ(ladder, (std::vector<bool>{true, false}));
}

TEST(MarketsSkinView, ColourAndPaletteCommandsSaveValidValuesOnly) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  Window w(rt, store, "main");
  struct Case {
    const char* cmd;
    json args;
    std::optional<std::string> error;
    SkinColourMap after;
  };
  const Case cases[] = {
      {"markets_skin_color", {{"id", "azul"}, {"color", "#ABCDEF"}}, {}, {{"azul", "#abcdef"}}},
      {"markets_skin_color",
       {{"id", "odd"}, {"color", "#000"}},
       {},
       {{"azul", "#abcdef"}, {"odd", "#000"}}},
      {"markets_skin_color", {{"id", "azul"}, {"color", nullptr}}, {}, {{"odd", "#000"}}},
      {"markets_skin_color",
       {{"id", "back"}, {"color", "#fff"}},
       "unknown colour",
       {{"odd", "#000"}}},
      {"markets_skin_color",
       {{"id", "odd"}, {"color", "black"}},
       "invalid colour",
       {{"odd", "#000"}}},
      {"markets_skin_palette", {{"id", "neon"}}, "unknown palette", {{"odd", "#000"}}},
      {"markets_skin_palette", {{"id", "padrao"}}, {}, {}},
  };
  for (const Case& c : cases) {
    const json reply = call_view(w, c.cmd, c.args);
    const std::string what = std::string(c.cmd) + " " + c.args.dump();
    if (c.error) {
      EXPECT_EQ(reply.value("err", ""), *c.error) << what;
    } else {
      ASSERT_TRUE(reply.contains("ok")) << what << " " << reply.dump();
      EXPECT_EQ(reply["ok"]["colors"], json(c.after)) << what;
    }
    EXPECT_EQ(w.view.read().colors, c.after) << what;
  }
  (void)call_view(w, "markets_skin_palette", {{"id", "suave"}});
  EXPECT_EQ(w.skin()["vars"]["--mk-azul"], "#6f9dcb");
  EXPECT_EQ(w.skin()["vars"]["--gt-title-b"], "#6f9dcb");
}

TEST(MarketsSkinView, FollowsAPaletteChosenInAnotherWindow) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  Window settings(rt, store, "settings");
  Window main(rt, store, "main");
  main.view.start();
  ASSERT_EQ(main.skin()["colors"], json::object());
  EXPECT_TRUE(settings.view.palette("escuro"));
  rt.run_until_idle();
  EXPECT_TRUE(main.view.dark());
  EXPECT_EQ(main.skin()["vars"]["--mk-odd"], "#243040");
}

}  // namespace
}  // namespace quorvane::markets
