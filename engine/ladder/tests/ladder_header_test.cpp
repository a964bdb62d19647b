#include "ladder/ladder_header.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/view_foundation.h"
#include "ladder/ladder_windows.h"
#include "marketdata/market_data_store.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using markets::EventWithGame;
using markets::GameItem;
using markets::MarketGroup;
using markets::Selection;
using nlohmann::json;
using Sink = foundation::testing::RecordingSink;

// ---- the name and the title cut ----

TEST(LadderHeaderName, ShortLabelAndTitleCutKeepTheSelectionApart) {
  struct Case {
    std::string title;
    std::string name;
    std::string event;
    std::string selection;
  };
  const Case cases[] = {
      {"Jogo — Total de Gols 2.5 · Mais", "FT Mais 2.5", "Jogo — Total de Gols 2.5", "Mais"},
      {"Arsenal vs. Chelsea — 1st Half Total 1.5 · Over", "1H Over 1.5",
       "Arsenal vs. Chelsea — 1st Half Total 1.5", "Over"},
      {"Corinthians vs. São Paulo — Corinthians · Sim", "FT Sim · Corinthians",
       "Corinthians vs. São Paulo — Corinthians", "Sim"},
      {"Corinthians vs. São Paulo — Corinthians · Não", "FT Não · Corinthians",
       "Corinthians vs. São Paulo — Corinthians", "Não"},
      // Without " · " the whole title is the name, and nothing is kept from the cut.
      {"Eleição presidencial", "Eleição presidencial", "Eleição presidencial", ""},
      // No title: the page says "Seleção".
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    HeaderInputs in;
    in.title = c.title;
    const protocol::Header h = build_header(in);
    EXPECT_EQ(h.name, c.name) << c.title;
    EXPECT_EQ(h.event, c.event) << c.title;
    EXPECT_EQ(h.selection, c.selection) << c.title;
  }
}

// ---- money ----

TEST(LadderHeaderMoney, TextsCarrySignsDecimalsAndAFlatBand) {
  struct Case {
    double value;
    bool sign;
    std::string text;
    std::string cls;
  };
  const Case cases[] = {
      {12.5, false, "$12.50", "up"},    {12.5, true, "+$12.50", "up"},
      {-1.234, true, "-$1.23", "down"}, {-1.234, false, "-$1.23", "down"},
      {0, true, "+$0.00", "flat"},      {0.004, true, "+$0.00", "flat"},
      {-0.004, true, "+$0.00", "flat"}, {-0.004, false, "$0.00", "flat"},
      {0.005, true, "+$0.01", "up"},    {999.99, true, "+$999.99", "up"},
      {1234.6, true, "+$1235", "up"},   {-1000, true, "-$1000", "down"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money_text(c.value, c.sign), c.text) << c.value;
    EXPECT_EQ(money_class(c.value), c.cls) << c.value;
  }
}

PnlInputs held(double realized, LadderPosition position) {
  return PnlInputs{position, realized, true, false};
}

TEST(LadderHeaderMoney, ProjectionFollowsValueModeSideAndFee) {
  // Result 1 with 10 shares bought at 0.40: +7 if this wins, -3 if it loses.
  const PnlInputs pnl = held(1, LadderPosition{10, 0.4, 0, 0});
  const FeeDescriptor fee{0.1, 1, true};
  struct Case {
    const char* what;
    Hover hover;
    double size;
    std::string mode;
    bool with_fee;
    std::string wins;
    std::string loses;
    std::optional<std::string> fee;
  };
  const Case cases[] = {
      {"back 10 shares at 0.50", {"back", 0.5}, 10, "cotas", false, "+$12.00", "-$8.00", {}},
      {"back stake 50 at 0.25 buys 200 shares",
       {"back", 0.25},
       50,
       "stake",
       false,
       "+$157.00",
       "-$53.00",
       {}},
      {"lay stake 40 at 0.40: 100 shares, wins 40",
       {"lay", 0.4},
       40,
       "stake",
       false,
       "-$53.00",
       "+$37.00",
       {}},
      {"lay liability 40 at 0.40: 66.67 shares, risks 40",
       {"lay", 0.4},
       40,
       "liability",
       false,
       "-$33.00",
       "+$23.67",
       {}},
      {"back liability is a money stake",
       {"back", 0.5},
       10,
       "liability",
       false,
       "+$17.00",
       "-$13.00",
       {}},
      {"back 100 shares at 0.50 pays 2.50 of fee",
       {"back", 0.5},
       100,
       "cotas",
       true,
       "+$54.50",
       "-$55.50",
       "2.50"},
      {"lay liability 80 at 0.20: 100 opposite shares at 0.80 pay 1.60",
       {"lay", 0.2},
       80,
       "liability",
       true,
       "-$74.60",
       "+$15.40",
       "1.60"},
  };
  for (const auto& c : cases) {
    HeaderInputs in;
    in.pnl = pnl;
    in.hover = c.hover;
    in.size = c.size;
    in.mode = c.mode;
    in.fee = fee;
    in.show_fees = c.with_fee;
    const protocol::Header h = build_header(in);
    ASSERT_TRUE(h.projection) << c.what;
    EXPECT_EQ(h.projection->wins.t, c.wins) << c.what;
    EXPECT_EQ(h.projection->loses.t, c.loses) << c.what;
    EXPECT_EQ(static_cast<const std::optional<std::string>&>(h.projection->fee), c.fee) << c.what;
    // The current figures stay beside the projection.
    EXPECT_EQ(h.result->t, "+$7.00") << c.what;
    ASSERT_TRUE(h.loses) << c.what;
    EXPECT_EQ(h.loses->t, "-$3.00") << c.what;
  }
}

TEST(LadderHeaderMoney, MoneyRowShowsWhatIsKnownAndLockedFloorOnlyWhenIdle) {
  const protocol::MergeButton merge{"$1.20", 1.2, false};
  struct Case {
    const char* what;
    PnlInputs pnl;
    std::optional<Hover> hover;
    std::optional<std::string> result;
    std::optional<std::string> loses;
    std::optional<std::string> floor;
    bool projected;
    bool merge;
  };
  // 10 shares at 0.40 and 10 opposite at 0.50: +1 either way.
  const LadderPosition pair{10, 0.4, 10, 0.5};
  const Case cases[] = {
      {"unknown result shows nothing, even under the pointer",
       PnlInputs{pair, 0, false, false},
       Hover{"back", 0.5},
       {},
       {},
       {},
       false,
       true},
      {"no position: the realised result alone",
       PnlInputs{std::nullopt, -2.5, true, false},
       std::nullopt,
       "-$2.50",
       {},
       {},
       false,
       true},
      {"no position under the pointer: the result on both sides",
       PnlInputs{std::nullopt, -2.5, true, false},
       Hover{"back", 0.5},
       "-$2.50",
       "-$2.50",
       {},
       true,
       false},
      {"dust below a hundredth of a share is no position",
       PnlInputs{LadderPosition{0.004, 0.5, 0, 0}, 0, true, false},
       std::nullopt,
       "+$0.00",
       {},
       {},
       false,
       true},
      {"locked pair shows its floor", PnlInputs{pair, 0, true, false}, std::nullopt, "+$1.00",
       "+$1.00", "+$1.00", false, true},
      {"projecting hides the floor and the merge button",
       PnlInputs{pair, 0, true, false},
       Hover{"lay", 0.5},
       "+$1.00",
       "+$1.00",
       {},
       true,
       false},
      {"a floor below 0.005 is not locked",
       PnlInputs{LadderPosition{10, 0.5, 10, 0.4996}, 0, true, false},
       std::nullopt,
       "+$0.00",
       "+$0.00",
       {},
       false,
       true},
  };
  for (const auto& c : cases) {
    HeaderInputs in;
    in.pnl = c.pnl;
    in.hover = c.hover;
    in.size = 10;
    in.merge = merge;
    const protocol::Header h = build_header(in);
    EXPECT_EQ(h.result ? std::optional(h.result->t) : std::nullopt, c.result) << c.what;
    EXPECT_EQ(h.loses ? std::optional(h.loses->t) : std::nullopt, c.loses) << c.what;
    EXPECT_EQ(h.floor ? std::optional(h.floor->t) : std::nullopt, c.floor) << c.what;
    EXPECT_EQ(h.projection.has_value(), c.projected) << c.what;
    EXPECT_EQ(h.merge.has_value(), c.merge) << c.what;
  }
  HeaderInputs approx;
  approx.pnl = PnlInputs{std::nullopt, 3, true, true};
  EXPECT_TRUE(build_header(approx).approx);
  approx.pnl.pnlConhecido = false;
  EXPECT_FALSE(build_header(approx).approx) << "an unknown result is not approximate, it is …";
}

// ---- the game ----

Selection sel(std::string label, std::string token, std::string price, std::string opp = "",
              std::string opp_label = "") {
  std::string cond = "cond-" + token;
  return Selection{std::move(label), std::move(token),     std::move(price),
                   std::move(opp),   std::move(opp_label), std::move(cond)};
}

GameItem item(std::string key, MarketGroup group, std::string name, std::optional<std::string> tipo,
              std::vector<Selection> sels, std::string ev = "ev1") {
  markets::LogicalMarket m;
  m.key = std::move(key);
  m.group = group;
  m.name = std::move(name);
  m.tipo_id = std::move(tipo);
  m.selections = std::move(sels);
  return GameItem{std::move(m), std::move(ev)};
}

GameItem handicap(const std::string& line, const std::string& other, std::string ev = "ev1") {
  return item(
      "m_h" + line, MarketGroup::Handicap, "Handicap " + line, "spreads|" + line + "|",
      {sel("Arsenal (" + line + ")", "t_h" + line + "a", "0.5", "t_h" + line + "c", "Chelsea"),
       sel("Chelsea (" + other + ")", "t_h" + line + "c", "0.5")},
      std::move(ev));
}

// Groups out of order, and handicap lines out of order, one of them in a sibling event.
EventWithGame sample_game() {
  EventWithGame g;
  g.main_title = "Arsenal vs. Chelsea";
  g.game_key = "arsenal-chelsea";
  g.items = {
      item("m_btts", MarketGroup::Other, "Ambas Marcam", "both_teams_to_score||",
           {sel("Sim", "t_btts_y", "0.6"), sel("Não", "t_btts_n", "0.4")}),
      item("m_tot25", MarketGroup::Totals, "Total 2.5", "totals|2.5|",
           {sel("Over", "t_o25", "0.55"), sel("Under", "t_u25", "")}),
      handicap("1.5", "-1.5"),
      item("m_ml", MarketGroup::MatchOdds, "Match Odds", "moneyline||",
           {sel("Arsenal", "t_ars", "0.5"), sel("Chelsea", "t_che", "0.25")}),
      handicap("-1.5", "+1.5"),
      handicap("2.5", "-2.5", "ev2"),
      handicap("0.5", "-0.5"),
  };
  return g;
}

TEST(LadderGameLines, FamilyOrderIsByAbsoluteValueThenValue) {
  const EventWithGame g = sample_game();
  struct Case {
    std::string from;
    int step;
    std::optional<std::string> to;
  };
  // Lines 0.5, -1.5, 1.5, 2.5 in that order.
  const Case cases[] = {
      {"t_h1.5a", 1, "t_h2.5a"},
      {"t_h1.5a", -1, "t_h-1.5a"},
      {"t_h-1.5a", -1, "t_h0.5a"},
      {"t_h0.5a", -1, std::nullopt},
      {"t_h2.5a", 1, std::nullopt},
      {"t_h0.5c", 1, "t_h-1.5c"},
      // One line alone, and a market with no line.
      {"t_o25", 1, std::nullopt},
      {"t_ars", 1, std::nullopt},
      {"unknown", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = line_target(g, c.from, c.step);
    EXPECT_EQ(t ? std::optional(t->token) : std::nullopt, c.to) << c.from << " " << c.step;
  }
  const auto up = line_target(g, "t_h1.5a", 1);
  ASSERT_TRUE(up);
  EXPECT_EQ(*up,
            (GameTarget{"t_h2.5a", "Arsenal vs. Chelsea — Handicap 2.5 · Arsenal (2.5)", "t_h2.5c",
                        "Chelsea", "cond-t_h2.5a", "ev2", "Handicap 2.5 · Arsenal (2.5)"}));
}

TEST(LadderGameMenu, GroupsInOrderWithOddsAndTheCurrentMarked) {
  const protocol::GameMenu menu = game_menu(sample_game(), "t_h1.5a", nullptr);
  EXPECT_EQ(menu.status.value, "ready");
  std::vector<std::string> groups;
  for (const auto& g : menu.groups) groups.push_back(g.id.value);
  EXPECT_EQ(groups, (std::vector<std::string>{"match_odds", "handicap", "totals", "other"}));
  const auto& handicaps = menu.groups[1].markets;
  ASSERT_EQ(handicaps.size(), 4u);
  EXPECT_EQ(handicaps[0].name, "Handicap 1.5");
  EXPECT_TRUE(handicaps[0].current);
  EXPECT_FALSE(handicaps[1].current);
  EXPECT_TRUE(handicaps[0].items[0].current);
  EXPECT_FALSE(handicaps[0].items[1].current);
  const auto& odds = menu.groups[0].markets[0].items;
  EXPECT_EQ(odds[0].odd, "2.00");
  EXPECT_EQ(odds[1].odd, "4.00");
  EXPECT_EQ(odds[1].key, "t_che");
  EXPECT_EQ(menu.groups[2].markets[0].items[1].odd, "—") << "no price";
  // The selection menu: the current market's selections.
  ASSERT_EQ(menu.selections.size(), 2u);
  EXPECT_EQ(menu.selections[1].label, "Chelsea (-1.5)");
  EXPECT_EQ(menu.total, 7);
  EXPECT_FALSE(menu.filtered);

  // A game with only match odds omits the empty groups.
  EventWithGame only = sample_game();
  only.items.resize(1);
  only.items[0].market.group = MarketGroup::MatchOdds;
  const auto one = game_menu(only, "none", nullptr);
  ASSERT_EQ(one.groups.size(), 1u);
  EXPECT_EQ(one.groups[0].id.value, "match_odds");
  EXPECT_TRUE(one.selections.empty()) << "the token is in no market";

  const std::pair<const char*, const char*> prices[] = {
      {"0.5", "2.00"}, {"0.333", "3.00"}, {"0", "—"}, {"", "—"}, {"x", "—"}, {"-0.2", "—"}};
  for (const auto& [price, odd] : prices) EXPECT_EQ(menu_odd(price), odd) << price;
}

// ---- the header part on a window ----

struct Reads {
  std::vector<bool> succeed;  ///< one per read, in order; later reads succeed
  int calls = 0;
};

runtime::Task<relay::ApiResult<EventWithGame>> fake_read(runtime::Runtime* rt, Reads* reads) {
  const bool ok = reads->calls < static_cast<int>(reads->succeed.size())
                      ? reads->succeed[static_cast<std::size_t>(reads->calls)]
                      : true;
  ++reads->calls;
  co_await runtime::sleep(*rt, 50);
  if (!ok) co_return relay::ApiError{500, "gamma 500"};
  co_return sample_game();
}

class LadderHeaderTest : public ::testing::Test {
 protected:
  explicit LadderHeaderTest(std::string url =
                                "/ladder?token=t_h1.5a&popup=true&title=Arsenal+vs.+Chelsea+%E2%80%"
                                "94+Handicap+1.5+%C2%B7+"
                                "Arsenal+(1.5)&ev=ev1") {
    LadderHeaderDeps deps{rt, foundation.prefs(), publisher, parse_ladder_link(url)};
    deps.read = [this](std::string) { return fake_read(&rt, &reads); };
    deps.show = [this](const foundation::Notice& n) { notices.push_back(n); };
    deps.switching = [this](const std::string& token) { switched.push_back(token); };
    header = std::make_unique<LadderHeader>(std::move(deps));
    header->add_commands(commands);
  }

  json call(const std::string& cmd, const json& args) {
    std::vector<std::string> replies;
    commands.dispatch({"ladder-1"}, json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump(),
                      [&](std::string r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? json() : json::parse(replies[0]);
  }
  void loaded() {
    header->start();
    rt.advance(100);
  }
  std::vector<json> gotos() {
    rt.advance(bridge::TopicPublisher::kFrameMs);
    return sink.of("ladder_goto");
  }

  runtime::FakeRuntime rt;
  Sink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  foundation::ViewFoundation foundation{std::make_shared<foundation::PreferenceStore>(), rt,
                                        "ladder-1", commands, publisher};
  Reads reads;
  std::vector<foundation::Notice> notices;
  std::vector<std::string> switched;
  std::unique_ptr<LadderHeader> header;
};

TEST_F(LadderHeaderTest, ArrowsShowOnceTheGameIsLoadedAndSwitchInPlace) {
  header->start();
  rt.advance(bridge::TopicPublisher::kFrameMs);
  EXPECT_EQ(sink.last("ladder_menu")->at("status"), "loading") << "the window reads at opening";
  EXPECT_TRUE(sink.last("ladder_header")->at("lines").is_null());
  EXPECT_EQ(sink.last("ladder_header")->at("nameMenu"), true);
  rt.advance(100);
  const json lines = sink.last("ladder_header")->at("lines");
  EXPECT_EQ(lines["up"]["label"], "Handicap 2.5 · Arsenal (2.5)");
  EXPECT_EQ(lines["down"]["label"], "Handicap -1.5 · Arsenal (-1.5)");

  EXPECT_TRUE(call("ladder_line", {{"step", 1}}).contains("ok"));
  const auto g = gotos();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["link"],
            "/ladder?token=t_h2.5a&popup=true&title=Arsenal+vs.+Chelsea+%E2%80%94+Handicap+2.5+"
            "%C2%B7+Arsenal+%282.5%29&opp=t_h2.5c&oppLabel=Chelsea&cond=cond-t_h2.5a&ev=ev2");
  EXPECT_EQ(g[0]["newWindow"], false);
  EXPECT_EQ(switched, (std::vector<std::string>{"t_h2.5a"}));
  EXPECT_TRUE(call("ladder_line", {{"step", 2}}).contains("err"));
  EXPECT_EQ(reads.calls, 1);
}

TEST_F(LadderHeaderTest, LineSwitchWithOrdersOrAPositionAsksFirst) {
  struct Case {
    const char* what;
    std::size_t orders;
    bool position;
    json what_arg;  ///< the hole of the toast's description
  };
  const Case cases[] = {
      {"one order", 1, false, {{"key", "ladder.setas.ordemAberta"}, {"args", json::array()}}},
      {"three orders", 3, false, {{"key", "ladder.setas.ordensAbertas"}, {"args", {"3"}}}},
      {"a position", 0, true, {{"key", "ladder.setas.posicao"}, {"args", json::array()}}},
      {"orders and a position",
       2,
       true,
       {{"key", "ladder.setas.ordensEPosicao"},
        {"args", {{{"key", "ladder.setas.ordensAbertas"}, {"args", {"2"}}}}}}},
  };
  loaded();
  for (const auto& c : cases) {
    sink.pushes.clear();
    notices.clear();
    header->set_open_orders(c.orders);
    header->set_position(c.position ? PnlInputs{LadderPosition{5, 0.5, 0, 0}, 0, true, false}
                                    : PnlInputs{});
    header->line(1);
    EXPECT_TRUE(gotos().empty()) << c.what;
    ASSERT_EQ(notices.size(), 1u) << c.what;
    EXPECT_EQ(notices[0].title,
              foundation::Phrase::of("ladder.setas.trocarPara", {"Handicap 2.5 · Arsenal (2.5)"}))
        << c.what;
    EXPECT_EQ(notices[0].description[0].key, "ladder.setas.trocarAjuda") << c.what;
    EXPECT_EQ(notices[0].description[0].args[0], c.what_arg) << c.what;
    rt.advance(LadderHeader::kLineConfirmMs - 100);
    header->line(1);
    EXPECT_EQ(gotos().size(), 1u) << c.what << ": the second click within 3 s switches";
    rt.advance(LadderHeader::kLineConfirmMs);
  }

  // Too late, or the other arrow: asked again.
  sink.pushes.clear();
  notices.clear();
  header->line(1);
  rt.advance(LadderHeader::kLineConfirmMs);
  header->line(1);
  header->line(-1);
  EXPECT_TRUE(gotos().empty());
  EXPECT_EQ(notices.size(), 3u);
  header->line(-1);
  EXPECT_EQ(gotos().size(), 1u);

  // Nothing open: the first click switches.
  sink.pushes.clear();
  header->set_open_orders(0);
  header->set_position(PnlInputs{LadderPosition{0.001, 0.5, 0, 0}, 0, true, false});
  header->line(-1);
  EXPECT_EQ(gotos().size(), 1u);
}

TEST_F(LadderHeaderTest, MenuFiltersFavouritesUnlessAskedForAllAndRetriesAFailedRead) {
  reads.succeed = {false};
  header->start();
  rt.advance(100);
  EXPECT_EQ(sink.last("ladder_menu")->at("status"), "failed");
  EXPECT_TRUE(sink.last("ladder_header")->at("lines").is_null());

  const auto now = static_cast<double>(rt.now_ms());
  (void)foundation.prefs().raw().set(
      foundation::keys::market_favorites,
      json{{"types", {"totals|2.5|"}}, {"markets", {{"arsenal-chelsea::m_ml", now}}}}.dump());
  LadderLayout layout = normalise_layout(nullptr);
  layout.menuSoFavoritos = true;
  header->set_layout(layout);

  call("ladder_menu_open", json::object());
  rt.advance(bridge::TopicPublisher::kFrameMs);
  EXPECT_EQ(sink.last("ladder_menu")->at("status"), "loading") << "tried again at this opening";
  rt.advance(100);
  json menu = *sink.last("ladder_menu");
  EXPECT_EQ(menu["status"], "ready");
  EXPECT_EQ(menu["filtered"], true);
  EXPECT_EQ(menu["total"], 7);
  ASSERT_EQ(menu["groups"].size(), 2u);
  EXPECT_EQ(menu["groups"][0]["markets"][0]["name"], "Match Odds");
  EXPECT_EQ(menu["groups"][1]["markets"][0]["name"], "Total 2.5");
  EXPECT_EQ(menu["selections"].size(), 2u) << "the selection menu is never filtered";

  call("ladder_menu_open", {{"all", true}});
  rt.advance(bridge::TopicPublisher::kFrameMs);
  menu = *sink.last("ladder_menu");
  EXPECT_EQ(menu["filtered"], false);
  EXPECT_EQ(menu["groups"].size(), 4u);

  (void)foundation.prefs().raw().set(foundation::keys::market_favorites, "{}");
  call("ladder_menu_open", {{"all", false}});
  rt.advance(bridge::TopicPublisher::kFrameMs);
  menu = *sink.last("ladder_menu");
  EXPECT_EQ(menu["filtered"], true);
  EXPECT_TRUE(menu["groups"].empty()) << "Nenhum mercado favoritado neste jogo.";
  EXPECT_EQ(reads.calls, 2) << "a loaded game is not read again";
}

TEST_F(LadderHeaderTest, PickSwitchesThisWindowOrOpensANewOne) {
  loaded();
  sink.pushes.clear();
  call("ladder_menu_pick", {{"key", "t_che"}, {"newWindow", true}});
  call("ladder_menu_pick", {{"key", "t_h1.5a"}, {"newWindow", false}});  // the current one
  call("ladder_menu_pick", {{"key", "nothing"}, {"newWindow", false}});
  auto g = gotos();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["newWindow"], true);
  EXPECT_EQ(g[0]["token"], "t_che");
  EXPECT_EQ(g[0]["title"], "Arsenal vs. Chelsea — Match Odds · Chelsea");
  EXPECT_TRUE(switched.empty()) << "a new window registers itself";

  sink.pushes.clear();
  call("ladder_menu_pick", {{"key", "t_btts_n"}, {"newWindow", false}});
  g = gotos();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["link"],
            "/ladder?token=t_btts_n&popup=true&title=Arsenal+vs.+Chelsea+%E2%80%94+Ambas+Marcam+"
            "%C2%B7+N%C3%A3o&cond=cond-t_btts_n&ev=ev1");
  EXPECT_EQ(switched, (std::vector<std::string>{"t_btts_n"}));
}

// ---- on the ladder view ----

// One ladder window: its preferences, its operations and a ladder view on `url`.
struct Window {
  explicit Window(const std::string& url, std::optional<bool> centre = std::nullopt) {
    if (centre) LayoutRecord(foundation.prefs()).update(json{{"centreOnOpen", *centre}});
    view = std::make_unique<LadderView>(LadderViewDeps{rt,
                                                       foundation.prefs(),
                                                       foundation.language(),
                                                       foundation.diag(),
                                                       commands,
                                                       publisher,
                                                       account,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       {},
                                                       &windows},
                                        url);
  }
  json call(const std::string& cmd, const json& args) {
    std::vector<std::string> replies;
    commands.dispatch({"ladder-1"}, json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump(),
                      [&](std::string r) { replies.push_back(std::move(r)); });
    return replies.empty() ? json() : json::parse(replies[0]);
  }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
  void quote(double bid, double ask) {
    view->store().modify_for_test([&](marketdata::MarketData& s) {
      s.bestBid = bid;
      s.bestAsk = ask;
      return marketdata::kBestBid | marketdata::kBestAsk;
    });
  }

  runtime::FakeRuntime rt;
  Sink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  foundation::ViewFoundation foundation{std::make_shared<foundation::PreferenceStore>(), rt,
                                        "ladder-1", commands, publisher};
  trading::Account account{rt, foundation.prefs().raw(), foundation.diag(), true};
  LadderWindows windows{foundation.prefs(), rt, nullptr, "ladder-1", {}};
  std::unique_ptr<LadderView> view;
};

TEST(LadderHeaderOnView, TokenStripConnectsStopsAndMovesToATypedToken) {
  Window w("/ladder?token=123&title=Jogo");
  auto& view = w.view;
  auto& rt = w.rt;
  auto& sink = w.sink;
  const auto call = [&w](const std::string& c, const json& a) { return w.call(c, a); };
  const auto frame = [&w] { w.frame(); };
  view->start();
  rt.advance(LadderView::kConnectDelayMs);
  EXPECT_NE(view->store().state().bookStatus, marketdata::BookStatus::offline)
      << "a ladder outside a pop-up connects to the token of its link";
  EXPECT_EQ(view->stream().token(), "123");

  EXPECT_TRUE(call("ladder_stream", {{"token", "123"}, {"on", false}}).contains("ok"));
  EXPECT_EQ(view->store().state().bookStatus, marketdata::BookStatus::offline);
  call("ladder_stream", {{"token", " 123 "}, {"on", true}});
  EXPECT_NE(view->store().state().bookStatus, marketdata::BookStatus::offline);

  sink.pushes.clear();
  call("ladder_stream", {{"token", "0xAbC9"}, {"on", true}});
  frame();
  const auto g = sink.of("ladder_goto");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["link"], "/ladder?token=0xAbC9&title=");
  EXPECT_EQ(g[0]["newWindow"], false);

  for (const char* bad : {"", "  ", "12 34", "abc", "0x"}) {
    sink.pushes.clear();
    call("ladder_stream", {{"token", bad}, {"on", true}});
    frame();
    EXPECT_TRUE(sink.of("ladder_goto").empty()) << bad;
    EXPECT_EQ(sink.last("ladder")->at("toast").at("description")[0]["key"],
              "ladder.avisos.tokenInvalido")
        << bad;
  }
}

TEST(LadderHeaderOnView, FirstCentrePriceCentresOnceWhenTheLayoutSaysSo) {
  for (const bool centre : {true, false}) {
    Window w("/ladder?token=T", centre);
    w.view->start();
    w.frame();
    EXPECT_EQ(w.sink.last("ladder")->at("centerSeq"), 0);
    w.quote(0.40, 0.44);
    w.frame();
    EXPECT_EQ(w.sink.last("ladder")->at("centerSeq"), centre ? 1 : 0) << centre;
    EXPECT_EQ(w.sink.last("ladder")->at("centreRow"), 41) << centre;
    w.quote(0.30, 0.34);
    w.frame();
    EXPECT_EQ(w.sink.last("ladder")->at("centerSeq"), centre ? 1 : 0)
        << "later prices leave the trader's scrolling alone";
  }
}

TEST(LadderHeaderOnView, HeaderFollowsCollapseHoverAndTheSelectedSize) {
  Window w("/ladder?token=T&title=Jogo+%E2%80%94+Total+de+Gols+2.5+%C2%B7+Mais");
  auto& view = w.view;
  auto& sink = w.sink;
  auto& windows = w.windows;
  const auto call = [&w](const std::string& c, const json& a) { return w.call(c, a); };
  const auto frame = [&w] { w.frame(); };
  view->start();
  frame();
  EXPECT_EQ(sink.last("ladder_header")->at("name"), "FT Mais 2.5");
  EXPECT_EQ(sink.last("ladder_header")->at("nameMenu"), false);
  EXPECT_EQ(sink.last("ladder_menu")->at("status"), "idle") << "no event, no menus";
  windows.collapse("Jogo");
  frame();
  EXPECT_EQ(sink.last("ladder_header")->at("collapsed"), true);
  windows.expand();
  frame();
  EXPECT_EQ(sink.last("ladder_header")->at("collapsed"), false);

  view->set_pnl(PnlInputs{std::nullopt, 0, true, false});
  call("ladder_hover", {{"side", "back"}, {"price", 0.5}});
  frame();
  // The layout's first preset (10 shares) at 0.50.
  EXPECT_EQ(sink.last("ladder_header")->at("projection").at("wins").at("t"), "+$5.00");
  call("ladder_hover", json::object());
  frame();
  EXPECT_TRUE(sink.last("ladder_header")->at("projection").is_null());
}

}  // namespace
}  // namespace quorvane::ladder
