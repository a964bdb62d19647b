#include "ladder/ladder_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ladder/ladder_columns.h"

namespace quorvane::ladder {
namespace {

std::vector<std::string> odds_of(const json& state) {
  std::vector<std::string> out;
  for (const json& row : state["rows"]) out.push_back(row["odd"].get<std::string>());
  return out;
}

LadderLayout layout_from(const std::string& text) {
  json j = json::parse(text);
  return normalise_layout(&j);
}

TEST(LadderPreview, ColumnsFollowTheLayoutOrderWithoutHiddenOnes) {
  const json state =
      preview_state(layout_from(R"({"order":["back","odd","lay"],"hidden":["trend","vol"]})"));
  // Missing ids join after their nearest present predecessor: trend, pnl, mybets, back, vol,
  // bar, odd, lay.
  EXPECT_EQ(state["columns"], json::parse(R"(["pnl","mybets","back","bar","odd","lay"])"));
  // One track per visible column.
  const std::string tracks = state["tracks"];
  EXPECT_EQ(std::count(tracks.begin(), tracks.end(), ' ') + 1, 6);
}

TEST(LadderPreview, DraggingBackOntoTrendPutsBackFirst) {
  LadderLayout layout = normalise_layout(nullptr);
  ASSERT_TRUE(move_column_to(layout.order, "back", "trend"));
  EXPECT_EQ(preview_state(layout)["columns"],
            json::parse(R"(["back","trend","pnl","mybets","lay","odd","vol","bar"])"));
}

TEST(LadderPreview, RowsRunHighToLowAndReverseWithInvertedOdds) {
  struct Case {
    const char* layout;
    std::vector<std::string> odds;
  };
  const Case cases[] = {
      {"{}", {"2.08", "2.00", "1.96", "50", "1.89", "1.85", "1.82", "25", "1.72"}},
      {R"({"invertOdds":true})",
       {"1.72", "25", "1.82", "1.85", "1.89", "50", "1.96", "2.00", "2.08"}},
  };
  for (const Case& c : cases) {
    const json state = preview_state(layout_from(c.layout));
    EXPECT_EQ(odds_of(state), c.odds) << c.layout;
    // Display indices follow the order shown.
    for (std::size_t i = 0; i < state["rows"].size(); ++i) EXPECT_EQ(state["rows"][i]["i"], i);
  }
}

TEST(LadderPreview, SampleCellsCarryTheirStates) {
  const json rows = preview_state(layout_from("{}"))["rows"];
  // Own Back order at 1.92 shown in MINHAS and in place of the odd.
  EXPECT_EQ(rows[3]["oddState"], "mine-back");
  EXPECT_EQ(rows[3]["mybets"]["kind"], "back");
  EXPECT_EQ(rows[3]["mybets"]["t"], "50");
  EXPECT_EQ(rows[7]["oddState"], "mine-lay");
  // The current odd, and the zones on either side of it.
  EXPECT_EQ(rows[5]["oddState"], "ltp");
  EXPECT_EQ(rows[5]["bar"], "at");
  EXPECT_EQ(rows[1]["bar"], "up");
  EXPECT_EQ(rows[6]["bar"], "dn");
  EXPECT_EQ(rows[1]["vol"]["dir"], 1);
  EXPECT_EQ(rows[5]["vol"]["dir"], -1);
  EXPECT_TRUE(rows[0]["vol"].is_null());
  // P&L with two decimals and its sign class.
  EXPECT_EQ(rows[0]["pnl"]["t"], "-0.14");
  EXPECT_EQ(rows[0]["pnl"]["cls"], "down");
  EXPECT_EQ(rows[3]["pnl"]["cls"], "flat");
  EXPECT_EQ(rows[8]["pnl"]["cls"], "up");
  // Depth bars against the column's largest figure.
  EXPECT_DOUBLE_EQ(rows[4]["back"]["pct"].get<double>(), 100);
  EXPECT_DOUBLE_EQ(rows[6]["lay"]["pct"].get<double>(), 100);
  EXPECT_NEAR(rows[8]["lay"]["pct"].get<double>(), 23.0 / 92 * 100, 1e-9);
  // Trend ticks: up above one half, down otherwise.
  ASSERT_EQ(rows[4]["trend"].size(), 3u);
  EXPECT_EQ(rows[4]["trend"][0]["dir"], -1);
  EXPECT_EQ(rows[4]["trend"][1]["dir"], 1);
}

TEST(LadderPreview, SwappedDepthMovesTheFiguresToTheOtherColumn) {
  const json plain = preview_state(layout_from("{}"))["rows"];
  const json swapped = preview_state(layout_from(R"({"swapDepth":true})"))["rows"];
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(swapped[i]["back"], plain[i]["lay"]) << i;
    EXPECT_EQ(swapped[i]["lay"], plain[i]["back"]) << i;
  }
  EXPECT_EQ(swapped[6]["back"]["t"], "92");
}

TEST(LadderSkinChoices, PaletteIsChosenOnlyWhenTheColoursEqualItExactly) {
  struct Case {
    const char* skin;
    const char* selected;  ///< nullptr: none
  };
  const Case cases[] = {
      {"{}", "classica"},
      {R"({"colors":{"paper":"#161719"}})", nullptr},
      {R"({"colors":{"grid":"#4a4a4a","back":"#a3b8e8","backInk":"#00003d","lay":"#eb96c1",
          "layInk":"#5c002e","mybetBack":"#4a7ad0","mybetLay":"#d4649c","ltp":"#5ce65c",
          "profit":"#006b00","loss":"#c40000","barUp":"#7ce07c","barDn":"#ff8080"}})",
       "contraste"},
  };
  for (const Case& c : cases) {
    json j = json::parse(c.skin);
    const json choices = ladder_skin_choices(normalise_skin(&j));
    std::string chosen;
    for (const json& p : choices["palettes"]) {
      if (p["selected"] == true) chosen += p["id"].get<std::string>();
    }
    EXPECT_EQ(chosen, c.selected ? c.selected : "") << c.skin;
  }
}

TEST(LadderSkinChoices, SwatchesAndColoursFallBackToTheBaseValues) {
  json j = json::parse(R"({"colors":{"back":"#ABC"},"fontFamily":"mono"})");
  const json choices = ladder_skin_choices(normalise_skin(&j));
  // escuro: paper, back, lay, ltp, profit, loss.
  EXPECT_EQ(choices["palettes"][3]["swatches"],
            json::parse(R"(["#161719","#24405f","#5b2542","#2f6b34","#4ade80","#f87171"])"));
  // classica leaves every base value.
  EXPECT_EQ(choices["palettes"][0]["swatches"][0], "#ffffff");
  const json& back = choices["colours"][5];
  EXPECT_EQ(back["id"], "back");
  EXPECT_EQ(back["value"], "#abc");
  EXPECT_EQ(back["changed"], true);
  EXPECT_EQ(choices["colours"][0]["value"], "#1c5aa8");
  EXPECT_EQ(choices["colours"][0]["changed"], false);
  EXPECT_EQ(choices["fonts"][3]["selected"], true);
  EXPECT_EQ(choices["fonts"][0]["selected"], false);
}

TEST(MarketsSkinChoices, DarkPaletteChosenAndItsSwatches) {
  const markets::MarketsSkinRecord dark{*markets::markets_palette("escuro")};
  const json choices = markets_skin_choices(dark);
  EXPECT_EQ(choices["palettes"][3]["selected"], true);
  EXPECT_EQ(choices["palettes"][0]["selected"], false);
  // padrao: papel, azul, liga, odd, aoVivo, lucro at their defaults.
  EXPECT_EQ(choices["palettes"][0]["swatches"],
            json::parse(R"(["#ffffff","#2f6fb5","#e4edf6","#eaf3fc","#dc2626","#15803d"])"));
  EXPECT_EQ(markets_skin_choices({})["palettes"][0]["selected"], true);
}

}  // namespace
}  // namespace quorvane::ladder
