#include "ladder/ladder_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/preference_keys.h"
#include "ladder/ladder_columns.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using Ids = std::vector<std::string>;

LadderLayout from_text(const char* text, const std::string* legacy = nullptr) {
  json j = json::parse(text);
  return normalise_layout(&j, legacy);
}

struct OrderCase {
  const char* stored;
  Ids expected;
};

TEST(LadderLayoutOrder, MissingColumnsFollowTheirNearestPresentPredecessor) {
  const OrderCase cases[] = {
      {R"(["odd","back"])", {"trend", "pnl", "mybets", "lay", "odd", "back", "vol", "bar"}},
      {R"(["bar","odd","trend"])", {"bar", "odd", "back", "vol", "trend", "pnl", "mybets", "lay"}},
      {R"(["vol","nope","vol",3,"trend"])",
       {"vol", "bar", "trend", "pnl", "mybets", "lay", "odd", "back"}},
      {R"("odd")", {"trend", "pnl", "mybets", "lay", "odd", "back", "vol", "bar"}},
      {R"([])", {"trend", "pnl", "mybets", "lay", "odd", "back", "vol", "bar"}},
      {R"(["bar","vol","back","odd","lay","mybets","pnl","trend"])",
       {"bar", "vol", "back", "odd", "lay", "mybets", "pnl", "trend"}},
  };
  for (const OrderCase& c : cases) {
    json stored = json::parse(c.stored);
    EXPECT_EQ(normalise_order(&stored), c.expected) << c.stored;
  }
}

TEST(LadderLayoutRecord, NothingStoredOrNotAnObjectGivesTheDefaults) {
  const LadderLayout defaults = normalise_layout(nullptr);
  EXPECT_EQ(defaults.order, default_column_order());
  EXPECT_TRUE(defaults.hidden.empty());
  EXPECT_EQ(defaults.stakes, (std::vector<long long>{10, 50, 100, 200, 500, 1000}));
  EXPECT_EQ(defaults.valueMode, "cotas");
  EXPECT_EQ(defaults.cancelarAntesDeSair, "nada");
  EXPECT_TRUE(defaults.showFees && defaults.juntarAutomatico && defaults.groupTicks &&
              defaults.sound && defaults.statusBar);
  EXPECT_FALSE(defaults.invertOdds || defaults.swapDepth || defaults.menuSoFavoritos ||
               defaults.valorPorJanela);
  for (const char* text : {"null", "[1,2]", "\"x\"", "42"}) {
    EXPECT_EQ(from_text(text), defaults) << text;
  }
}

TEST(LadderLayoutRecord, HiddenKeepsKnownIdsOnceAndNeverTheOddColumn) {
  EXPECT_EQ(from_text(R"({"hidden":["odd","pnl","ghost","pnl",7,"bar"]})").hidden,
            (Ids{"pnl", "bar"}));
  EXPECT_TRUE(from_text(R"({"hidden":"pnl"})").hidden.empty());
}

TEST(LadderLayoutRecord, StakesAreFlooredPositiveDistinctAndAtMostEight) {
  struct Case {
    const char* stored;
    std::vector<long long> expected;
  };
  const Case cases[] = {
      {R"(["25",25.9,-5,0,"x",30,40,50,60,70,80,90,100])", {25, 30, 40, 50, 60, 70, 80, 90}},
      {R"([0.5,-1,"abc",null])", {10, 50, 100, 200, 500, 1000}},
      {R"("25")", {10, 50, 100, 200, 500, 1000}},
      {R"([" 7 ","1e2","0x10",1e300])", {7, 100, 16}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_text((std::string(R"({"stakes":)") + c.stored + "}").c_str()).stakes, c.expected)
        << c.stored;
  }
}

TEST(LadderLayoutRecord, StaleOrderAlertSecondsAreRoundedAndCapped) {
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {{"7200", 3600}, {R"("30")", 30}, {"-1", 0},   {"12.5", 13},
                        {"true", 0},    {R"("x")", 0},   {"null", 0}, {"0.2", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(from_text((std::string(R"({"avisoPlantadaSeg":)") + c.stored + "}").c_str())
                  .avisoPlantadaSeg,
              c.expected)
        << c.stored;
  }
}

TEST(LadderLayoutRecord, SwitchesFlipOnlyOnExactBooleans) {
  const LadderLayout truthy = from_text(
      R"({"invertOdds":1,"swapDepth":"true","showFees":0,"groupTicks":null,"sound":"false",
          "menuSoFavoritos":true,"valorPorJanela":true,"statusBar":false,"juntarAutomatico":false,
          "cancelarAntesDeSair":"todas"})");
  EXPECT_FALSE(truthy.invertOdds);
  EXPECT_FALSE(truthy.swapDepth);
  EXPECT_TRUE(truthy.showFees);
  EXPECT_TRUE(truthy.groupTicks);
  EXPECT_TRUE(truthy.sound);
  EXPECT_TRUE(truthy.menuSoFavoritos);
  EXPECT_TRUE(truthy.valorPorJanela);
  EXPECT_FALSE(truthy.statusBar);
  EXPECT_FALSE(truthy.juntarAutomatico);
  EXPECT_EQ(truthy.cancelarAntesDeSair, "todas");
  EXPECT_EQ(from_text(R"({"cancelarAntesDeSair":"TODAS"})").cancelarAntesDeSair, "nada");
}

TEST(LadderLayoutRecord, ValueModeFallsBackToTheLegacyStakeSwitch) {
  const std::string one = "1";
  const std::string zero = "0";
  struct Case {
    const char* stored;
    const std::string* legacy;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"valueMode":"liability"})", &zero, "liability"},
      {R"({"valueMode":"stake"})", nullptr, "stake"},
      {R"({})", &one, "stake"},
      {R"({"layMode":"liability"})", &one, "liability"},
      {R"({"valueMode":"bogus","layMode":"liability"})", &one, "liability"},
      {R"({"layMode":"liability"})", &zero, "cotas"},
      {R"({"layMode":"liability"})", nullptr, "cotas"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_text(c.stored, c.legacy).valueMode, c.expected) << c.stored;
  }
}

TEST(LadderLayoutColumns, VisibleColumnsAreTheOrderWithoutTheHiddenOnes) {
  const LadderLayout l = from_text(R"({"order":["odd","back"],"hidden":["trend","vol","mybets"]})");
  EXPECT_EQ(visible_columns(l), (Ids{"pnl", "lay", "odd", "back", "bar"}));
}

TEST(LadderLayoutColumns, EditorMovesStopAtTheEndsAndDropsLandOnTheTarget) {
  Ids order = default_column_order();
  EXPECT_FALSE(move_column(order, "trend", -1));
  EXPECT_FALSE(move_column(order, "bar", 1));
  EXPECT_FALSE(move_column(order, "ghost", 1));
  EXPECT_TRUE(move_column(order, "odd", -1));
  EXPECT_EQ(order, (Ids{"trend", "pnl", "mybets", "odd", "lay", "back", "vol", "bar"}));

  order = default_column_order();
  EXPECT_TRUE(move_column_to(order, "bar", "pnl"));  // dragged left
  EXPECT_EQ(order, (Ids{"trend", "bar", "pnl", "mybets", "lay", "odd", "back", "vol"}));
  EXPECT_TRUE(move_column_to(order, "trend", "vol"));  // dragged right: target's former index
  EXPECT_EQ(order, (Ids{"bar", "pnl", "mybets", "lay", "odd", "back", "vol", "trend"}));

  Ids hidden;
  EXPECT_FALSE(toggle_hidden(hidden, "odd"));
  EXPECT_FALSE(toggle_hidden(hidden, "ghost"));
  EXPECT_TRUE(toggle_hidden(hidden, "vol"));
  EXPECT_EQ(hidden, (Ids{"vol"}));
  EXPECT_TRUE(toggle_hidden(hidden, "vol"));
  EXPECT_TRUE(hidden.empty());

  std::vector<long long> stakes{10, 20, 30};
  EXPECT_FALSE(move_one(stakes, 0, -1));
  EXPECT_FALSE(move_one(stakes, 2, 1));
  EXPECT_FALSE(move_one(stakes, 7, -1));
  EXPECT_TRUE(move_one(stakes, 2, -1));
  EXPECT_EQ(stakes, (std::vector<long long>{10, 30, 20}));
}

TEST(LadderLayoutRecord, UpdateMergesNormalisesAndReachesTheOtherWindow) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences main(store, "main", rt);
  foundation::Preferences ladder(store, "ladder-1", rt);
  LayoutRecord here(main);
  LayoutRecord there(ladder);
  std::vector<LadderLayout> seen;
  auto sub = there.use([&](const LadderLayout& l) { seen.push_back(l); });

  EXPECT_TRUE(here.update(json{{"hidden", {"odd", "vol"}}, {"avisoPlantadaSeg", 9000}}));
  EXPECT_EQ(here.read().hidden, (Ids{"vol"}));
  EXPECT_EQ(here.read().avisoPlantadaSeg, 3600);
  EXPECT_EQ(here.read().stakes, default_stakes());  // untouched fields kept
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen.back(), here.read());
  // Stored as the normalised record.
  auto stored = json::parse(*main.raw().get(foundation::keys::ladder_layout));
  EXPECT_EQ(stored["hidden"], json({"vol"}));
  EXPECT_EQ(stored["order"].size(), 8U);

  EXPECT_TRUE(there.reset());
  EXPECT_EQ(here.read(), normalise_layout(nullptr));
}

TEST(LadderLayoutRecord, TheLegacyStakeSwitchIsReadButNeverWritten) {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences prefs(store, "main", rt);
  ASSERT_EQ(prefs.raw().set(foundation::keys::stake_mode, "1"), foundation::SetResult::Ok);
  ASSERT_EQ(prefs.raw().set(foundation::keys::ladder_layout, R"({"layMode":"liability"})"),
            foundation::SetResult::Ok);
  LayoutRecord record(prefs);
  EXPECT_EQ(record.read().valueMode, "liability");
  EXPECT_TRUE(record.update(json{{"sound", false}}));
  EXPECT_EQ(record.read().valueMode, "liability");
  EXPECT_EQ(prefs.raw().get(foundation::keys::stake_mode), "1");
}

TEST(LadderLayoutNumbers, StoredTextsConvertAsThePageWould) {
  struct Case {
    json value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"13", 13},
      {" 13 ", 13},
      {"", 0},
      {"1e3", 1000},
      {"0x1F", 31},
      {".5", 0.5},
      {"5.", 5},
      {"-2.5", -2.5},
      {"12px", std::nullopt},
      {"1e", std::nullopt},
      {"--1", std::nullopt},
      {true, 1},
      {nullptr, 0},
      {json::array(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(script_number(c.value), c.expected) << c.value.dump();
  EXPECT_EQ(script_round(2.5), 3);
  EXPECT_EQ(script_round(-2.5), -2);
}

}  // namespace
}  // namespace quorvane::ladder
