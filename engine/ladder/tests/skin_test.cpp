#include "ladder/ladder_skin.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/preference_keys.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

LadderSkin from_text(const std::string& text) {
  json j = json::parse(text);
  return normalise_skin(&j);
}

TEST(LadderSkinRecord, SizesReadNumbersOrNumericTextsRoundedAndClamped) {
  struct Case {
    const char* stored;
    int fontSize, oddBoost, rowHeight;
  };
  const Case cases[] = {
      {R"({"fontSize":"13"})", 13, 0, 18},
      {R"({"rowHeight":50})", 11, 0, 40},
      {R"({"fontSize":2,"oddBoost":-9,"rowHeight":3})", 8, -2, 12},
      {R"({"fontSize":12.5,"oddBoost":"2.4","rowHeight":"  "})", 13, 2, 18},
      {R"({"fontSize":"big","oddBoost":true,"rowHeight":null})", 11, 0, 18},
      {R"({"fontSize":"1e1","oddBoost":"0x4","rowHeight":"Infinity"})", 10, 4, 18},
  };
  for (const Case& c : cases) {
    const LadderSkin s = from_text(c.stored);
    EXPECT_EQ(s.fontSize, c.fontSize) << c.stored;
    EXPECT_EQ(s.oddBoost, c.oddBoost) << c.stored;
    EXPECT_EQ(s.rowHeight, c.rowHeight) << c.stored;
  }
}

TEST(LadderSkinRecord, ColoursKeepKnownIdsWithHexValuesInLowerCase) {
  const LadderSkin s = from_text(
      R"({"colors":{"back":"#ABC","lay":"#A1B2C3","ghost":"#123456","ink":"#12345",
                    "grid":"red","face":"#ggg","paper":7,"ltp":" #123456"},
          "fontFamily":"mono"})");
  EXPECT_EQ(s.colors, (ColourMap{{"back", "#abc"}, {"lay", "#a1b2c3"}}));
  EXPECT_EQ(s.fontFamily, "mono");
  EXPECT_EQ(from_text(R"({"fontFamily":"Comic","colors":[]})"), normalise_skin(nullptr));
}

TEST(LadderSkinVars, SizesFontAndOverridesBecomeVariables) {
  LadderSkin s;
  s.fontSize = 8;
  s.oddBoost = -2;
  s.rowHeight = 12;
  s.fontFamily = "narrow";
  s.colors = {{"back", "#112233"}};
  const json vars = skin_style_vars(s);
  EXPECT_EQ(vars["--gt-fs-grid"], "8px");
  EXPECT_EQ(vars["--gt-fs-odd"], "8px");  // not 6
  EXPECT_EQ(vars["--gt-hdr-h"], "16px");
  EXPECT_EQ(vars["--gt-font"], kFontFamilies[2].stack);
  EXPECT_EQ(vars["--gt-back"], "#112233");
  EXPECT_EQ(vars.size(), 5U);

  // The defaults set only the sizes: the stylesheet's base values stand for the rest.
  EXPECT_EQ(skin_style_vars(LadderSkin{}),
            json({{"--gt-fs-grid", "11px"}, {"--gt-fs-odd", "11px"}, {"--gt-hdr-h", "18px"}}));
  s = LadderSkin{};
  s.fontSize = 14;
  s.oddBoost = 3;
  s.rowHeight = 24;
  EXPECT_EQ(skin_style_vars(s)["--gt-fs-odd"], "17px");
  EXPECT_EQ(skin_style_vars(s)["--gt-hdr-h"], "24px");
}

TEST(LadderSkinVars, DerivedColoursFollowTheirOverrides) {
  LadderSkin s;
  s.colors = {{"title", "#336699"}, {"ltp", "#00ff00"}};
  const json vars = skin_style_vars(s);
  EXPECT_EQ(vars["--gt-title-b"], "#336699");
  EXPECT_EQ(vars["--gt-title-a"], "color-mix(in srgb, #336699 68%, #ffffff)");
  EXPECT_EQ(vars["--gt-title-c"], "color-mix(in srgb, #336699 74%, #000000)");
  EXPECT_EQ(vars["--gt-border"], vars["--gt-title-c"]);
  EXPECT_EQ(vars["--gt-ltp-edge"], "color-mix(in srgb, #00ff00 60%, #000000)");
  EXPECT_FALSE(vars.contains("--gt-mybet-ink"));
}

TEST(LadderSkinVars, OwnOrderInkContrastsWithTheOwnOrderColour) {
  struct Case {
    ColourMap colors;
    const char* ink;
  };
  const Case cases[] = {
      {{{"mybetBack", "#f0f0f0"}}, "#0d0d0d"},
      {{{"mybetBack", "#202020"}}, "#f2f2f2"},
      {{{"mybetLay", "#fff"}}, "#0d0d0d"},
      {{{"mybetLay", "#fff"}, {"mybetBack", "#000"}}, "#f2f2f2"},  // Back wins
      {{{"mybetBack", "#8c8c8c"}}, "#f2f2f2"},                     // exactly 140 is not above it
      {{{"mybetBack", "#8d8d8d"}}, "#0d0d0d"},
  };
  for (const Case& c : cases) {
    LadderSkin s;
    s.colors = c.colors;
    EXPECT_EQ(skin_style_vars(s)["--gt-mybet-ink"], c.ink) << c.colors.begin()->second;
  }
}

TEST(LadderSkinPalettes, SelectedOnlyOnExactMatchAndChoosingReplacesEveryColour) {
  LadderSkin s;
  EXPECT_EQ(selected_palette(s), "classica");
  s.colors["title"] = "#123456";
  EXPECT_EQ(selected_palette(s), std::nullopt);
  ASSERT_TRUE(choose_palette(s, "suave"));
  EXPECT_FALSE(s.colors.contains("title"));  // the title override is gone
  EXPECT_EQ(s.colors["paper"], "#fcfcfd");
  EXPECT_EQ(s.colors.size(), 14U);
  EXPECT_EQ(selected_palette(s), "suave");
  reset_colour(s, "paper");
  EXPECT_EQ(selected_palette(s), std::nullopt);
  EXPECT_FALSE(choose_palette(s, "neon"));
  EXPECT_FALSE(s.colors.contains("paper"));

  set_dark(s, true);
  EXPECT_EQ(selected_palette(s), "escuro");
  EXPECT_FALSE(s.colors.contains("title"));  // the title bar stays blue
  set_dark(s, false);
  EXPECT_TRUE(s.colors.empty());

  // Every palette's values are themselves valid overrides.
  for (std::string_view id : kPalettes) {
    LadderSkin p;
    ASSERT_TRUE(choose_palette(p, id));
    json j = skin_to_json(p);
    EXPECT_EQ(normalise_skin(&j), p) << id;
  }
}

TEST(LadderSkinRecord, PaletteChosenInOneWindowRecoloursTheOther) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences a(store, "ladder-a", rt);
  foundation::Preferences b(store, "ladder-b", rt);
  SkinRecord here(a);
  SkinRecord there(b);
  json seen;
  auto sub = there.use([&](const LadderSkin& s) { seen = skin_style_vars(s); });
  EXPECT_TRUE(here.update(json{{"colors", {{"title", "#ABCDEF"}}}, {"fontSize", "12"}}));
  EXPECT_EQ(seen["--gt-title-b"], "#abcdef");
  EXPECT_TRUE(here.palette("escuro"));
  EXPECT_EQ(seen["--gt-paper"], "#161719");
  EXPECT_FALSE(seen.contains("--gt-title-b"));
  EXPECT_EQ(seen["--gt-fs-grid"], "12px");  // other fields kept
  EXPECT_FALSE(here.palette("neon"));
  EXPECT_TRUE(there.reset());
  EXPECT_EQ(here.read(), LadderSkin{});
}

}  // namespace
}  // namespace quorvane::ladder
