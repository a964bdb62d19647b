#include "ladder/ladder_trade_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

relay::Order order(std::string id, std::string token, relay::Side side, const char* price,
                   const char* size) {
  relay::Order o;
  o.id = std::move(id);
  o.asset_id = std::move(token);
  o.side = side;
  o.price = *relay::Decimal::parse(price);
  o.original_size = *relay::Decimal::parse(size);
  return o;
}

// A window around the flow: the submissions and the cancel answer as scripted and write
// what was sent into one journal, in order.
struct Window {
  runtime::FakeRuntime rt;
  std::optional<orders::LadderPosition> pos;
  std::vector<relay::Order> working;
  std::string mode = "cotas";
  std::string cancel_first = "nada";
  CloseBook book;
  bool sell_ok = true;
  runtime::Millis sell_takes = 0;
  std::set<std::string> stays_alive;
  std::vector<std::string> journal;
  std::vector<orders::BuyRequest> buys;
  std::vector<orders::SellRequest> sells;
  std::vector<Notice> notices;
  std::vector<std::vector<ClickMarker>> marker_pushes;
  int reads = 0;
  int refreshes = 0;
  int changes = 0;
  std::unique_ptr<TradeFlow> flow;

  explicit Window(std::string opposite = "O") {
    TradeFlowPorts p;
    p.notify = [this](const Notice& n) { notices.push_back(n); };
    p.buy = [this](orders::BuyRequest r) { return buy(std::move(r)); };
    p.sell = [this](orders::SellRequest r) { return sell(std::move(r)); };
    p.cancel = [this](std::vector<std::string> ids, bool refresh) { return cancel(ids, refresh); };
    p.read_orders = [this] { ++reads; };
    p.refresh_position = [this] { ++refreshes; };
    p.position = [this] { return pos; };
    p.working = [this] { return working; };
    p.tick = [] { return 0.01; };
    p.value_mode = [this] { return mode; };
    p.cancel_before_exit = [this] { return cancel_first; };
    p.book = [this] { return book; };
    p.portuguese = [] { return true; };
    p.markers = [this](const std::vector<ClickMarker>& m) { marker_pushes.push_back(m); };
    p.changed = [this] { ++changes; };
    flow = std::make_unique<TradeFlow>(rt, std::move(p), "T", std::move(opposite));
  }

  runtime::Task<bool> buy(orders::BuyRequest r) {
    journal.push_back("buy " + r.token);
    buys.push_back(std::move(r));
    co_return true;
  }
  runtime::Task<bool> sell(orders::SellRequest r) {
    journal.push_back("sell " + r.token);
    sells.push_back(std::move(r));
    if (sell_takes > 0) co_await runtime::sleep(rt, sell_takes);
    journal.push_back("sold");
    co_return sell_ok;
  }
  runtime::Task<std::vector<std::string>> cancel(std::vector<std::string> ids, bool refresh) {
    std::string line = refresh ? "cancel+refresh" : "cancel";
    for (const auto& id : ids) line += " " + id;
    journal.push_back(line);
    std::vector<std::string> alive;
    for (const auto& id : ids) {
      if (stays_alive.contains(id)) alive.push_back(id);
    }
    co_return alive;
  }
  void settle() { rt.advance(10'000); }
  [[nodiscard]] std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& n : notices) out.push_back(n.title.key);
    return out;
  }
};

using Titles = std::vector<std::string>;
using Journal = std::vector<std::string>;

TEST(TradeClick, LayWithoutTheOppositeOutcomeIsRefusedAndItsMarkerGoes) {
  Window w("");
  w.flow->trade(true, 0.4, 10);
  w.settle();
  EXPECT_EQ(w.titles(), Titles{"ladder.trade.layIndisponivel"});
  EXPECT_TRUE(w.journal.empty());
  ASSERT_FALSE(w.marker_pushes.empty());
  EXPECT_EQ(w.marker_pushes.front().size(), 1u) << "the marker shows while the click runs";
  EXPECT_TRUE(w.flow->markers().empty());
}

TEST(TradeClick, StakeModeSizesBackAndLayInShares) {
  struct Case {
    bool lay;
    const char* mode;
    const char* token;
    double price;
    double shares;
  };
  for (const Case c : {Case{false, "stake", "T", 0.25, 200}, Case{true, "stake", "O", 0.75, 200},
                       Case{true, "liability", "O", 0.75, 66.67}}) {
    Window w;
    w.mode = c.mode;
    w.flow->trade(c.lay, 0.25, 50);
    w.settle();
    ASSERT_EQ(w.buys.size(), 1u) << c.mode;
    EXPECT_EQ(w.buys[0].token, c.token);
    EXPECT_DOUBLE_EQ(w.buys[0].price, c.price);
    EXPECT_DOUBLE_EQ(w.buys[0].size, c.shares);
    EXPECT_EQ(w.buys[0].lado, c.lay ? "lay" : "back");
  }
  Window w;
  w.flow->trade(false, 0.25, 0);
  w.settle();
  EXPECT_EQ(w.titles(), Titles{"ladder.trade.valorInvalido"});
  EXPECT_TRUE(w.buys.empty());
}

TEST(TradeClick, DustIsSkippedWithOneMessageThenTheRestIsBought) {
  Window w;
  w.pos = orders::LadderPosition{3, 0.5, 0, 0};
  w.flow->trade(true, 0.6, 30);
  w.flow->trade(true, 0.6, 30);
  w.settle();
  EXPECT_EQ(w.titles(), Titles{"ladder.trade.sobraPequena"}) << "once for the same token";
  EXPECT_EQ(w.notices[0].description[0].args[0], "3,00");
  ASSERT_EQ(w.buys.size(), 2u);
  EXPECT_TRUE(w.sells.empty());
  for (const auto& b : w.buys) {
    EXPECT_EQ(b.token, "O");
    EXPECT_DOUBLE_EQ(b.size, 27);
    EXPECT_DOUBLE_EQ(b.price, 0.4);
  }
}

TEST(TradeClick, TheReducingSaleIsAwaitedAndItsRefusalOpensNothing) {
  Window w;
  w.pos = orders::LadderPosition{20, 0.5, 0, 0};
  w.sell_takes = 500;
  w.flow->trade(true, 0.6, 30);
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"sell T", "sold", "buy O"}));
  EXPECT_DOUBLE_EQ(w.sells[0].size, 20);
  EXPECT_DOUBLE_EQ(w.sells[0].price, 0.6);
  EXPECT_EQ(w.sells[0].rotulo, "Lay abatendo o Back");
  EXPECT_DOUBLE_EQ(w.buys[0].size, 10);

  Window refused;
  refused.pos = orders::LadderPosition{20, 0.5, 0, 0};
  refused.sell_ok = false;
  refused.flow->trade(true, 0.6, 30);
  refused.settle();
  EXPECT_EQ(refused.journal, (Journal{"sell T", "sold"}));
  EXPECT_EQ(refused.titles(), Titles{"ladder.trade.abatimentoRecusado"});
  EXPECT_TRUE(refused.flow->markers().empty());
}

TEST(TradeClick, AReductionLeavingLessThanTheMinimumOpensNothing) {
  Window w;
  w.pos = orders::LadderPosition{0, 0, 26, 0.5};
  w.flow->trade(false, 0.5, 30);
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"sell O", "sold"}));
  EXPECT_EQ(w.sells[0].rotulo, "Back abatendo o Lay");
  EXPECT_EQ(w.titles(), Titles{"ladder.trade.abatido"});
  EXPECT_EQ(w.notices[0].description[0].args[2]["key"], "ladder.avisos.minimoCotas");
}

TEST(TradeClick, LockedSharesAndCoveredPositionsReachTheBuy) {
  // 100 Back of which 80 sit in an own sell at 0.70.
  Window w;
  w.pos = orders::LadderPosition{100, 0.5, 0, 0};
  w.working = {order("s1", "T", relay::Side::sell, "0.7", "80")};
  w.flow->trade(true, 0.6, 30);
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"sell T", "sold", "buy O"}));
  EXPECT_DOUBLE_EQ(w.sells[0].size, 20);
  EXPECT_DOUBLE_EQ(w.buys[0].ja_hedgeado, 10);

  Window pairs;
  pairs.pos = orders::LadderPosition{100, 0.5, 100, 0.45};
  pairs.flow->trade(true, 0.6, 30);
  pairs.settle();
  EXPECT_EQ(pairs.journal, (Journal{"buy O"}));
  EXPECT_DOUBLE_EQ(pairs.buys[0].entrada_pura, 30);
}

TEST(Cancels, SelectionsByScopeNeverSendPlacementsInProgress) {
  Window w;
  w.working = {order("b1", "T", relay::Side::buy, "0.4", "10"),
               order("l1", "T", relay::Side::sell, "0.6", "10"),
               order("l2", "O", relay::Side::buy, "0.3", "10"),
               order("temp_9", "T", relay::Side::buy, "0.4", "10")};
  w.flow->cancel_all();
  w.flow->cancel_side(true);
  w.flow->cancel_side(false);
  w.flow->cancel_one("b1");
  EXPECT_TRUE(w.flow->cancel_at(0.7)) << "the opposite outcome's buy at 0.30 sits at 0.70";
  EXPECT_FALSE(w.flow->cancel_at(0.55));
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"cancel+refresh b1 l1 l2", "cancel+refresh l1 l2",
                                "cancel+refresh b1", "cancel b1", "cancel+refresh l2"}));

  Window none;
  none.working = {order("temp_1", "T", relay::Side::buy, "0.4", "10")};
  none.flow->cancel_all();
  none.flow->cancel_side(true);
  EXPECT_TRUE(none.journal.empty());
  ASSERT_EQ(none.notices.size(), 2u);
  EXPECT_EQ(none.notices[0].description[0].key, "ladder.trade.nadaParaCancelarAjuda");
  EXPECT_EQ(none.notices[1].description[0],
            Phrase::of("ladder.trade.nadaParaCancelarLado", {"Lay"}));
}

TEST(ExitAtOdd, ACancelThatLeavesAnOrderAliveSendsNothing) {
  Window w;
  w.pos = orders::LadderPosition{50, 0.4, 0, 0};
  w.cancel_first = "todas";
  w.working = {order("b1", "T", relay::Side::buy, "0.3", "10"),
               order("s1", "T", relay::Side::sell, "0.7", "20")};
  w.stays_alive = {"s1"};
  w.flow->close_at(0.5);
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"cancel+refresh b1 s1"}));
  EXPECT_EQ(w.titles(), (Titles{"ladder.trade.saidaNaOdd", "ladder.trade.naoCancelou"}));
  EXPECT_EQ(w.reads, 1);
}

TEST(ExitAtOdd, SalesThenBuysInTheirOrderWithTheirLabels) {
  // 50 Back (20 held by an own sell) and 10 Lay: 40 Back in excess, 20 of them free.
  Window w;
  w.pos = orders::LadderPosition{50, 0.4, 10, 0.5};
  w.working = {order("s1", "T", relay::Side::sell, "0.8", "20")};
  w.flow->close_at(0.5);
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"sell T", "sold", "buy O"}));
  EXPECT_DOUBLE_EQ(w.sells[0].size, 30);
  EXPECT_EQ(w.sells[0].rotulo, "Travar em 2.00");
  EXPECT_DOUBLE_EQ(w.buys[0].size, 10);
  EXPECT_DOUBLE_EQ(w.buys[0].price, 0.5);
  ASSERT_TRUE(w.buys[0].presas);
  EXPECT_EQ(w.buys[0].presas->vendas, 1);

  // Cancelling the sells first frees their shares: everything is sold.
  Window first;
  first.pos = w.pos;
  first.working = w.working;
  first.cancel_first = "vendas";
  first.flow->close_at(0.5);
  first.settle();
  EXPECT_EQ(first.journal, (Journal{"cancel+refresh s1", "sell T", "sold"}));
  EXPECT_DOUBLE_EQ(first.sells[0].size, 40);

  Window none;
  none.flow->close_at(0.5);
  none.settle();
  EXPECT_EQ(none.titles(), Titles{"ladder.trade.semPosicaoPronta"});
  EXPECT_EQ(none.refreshes, 1);

  Window locked;
  locked.pos = orders::LadderPosition{20, 0.4, 20, 0.5};
  locked.flow->close_at(0.5);
  locked.settle();
  EXPECT_EQ(locked.titles(), (Titles{"ladder.trade.saidaNaOdd", "ladder.trade.posicaoTravada"}));
  EXPECT_TRUE(locked.journal.empty());
}

TEST(CloseMarket, TheSecondClickMustComeWithinThreeSeconds) {
  Window w;
  w.pos = orders::LadderPosition{40, 0.4, 0, 0};
  w.book.bestBid = 0.5;
  w.book.bids.levels = {{0.5, 100}};
  w.working = {order("b1", "T", relay::Side::buy, "0.3", "10")};

  w.flow->close_market(false);
  w.settle();
  EXPECT_TRUE(w.journal.empty());
  EXPECT_EQ(w.titles(), Titles{"ladder.trade.confirmarSaida"});
  EXPECT_FALSE(w.flow->close_armed()) << "the arming lapses after 3 s";

  // 3.5 s after the first click: the confirmation again, nothing sent.
  w.flow->close_market(false);
  EXPECT_TRUE(w.flow->close_armed());
  w.rt.advance(3'500);
  w.flow->close_market(false);
  w.rt.advance(1);
  EXPECT_TRUE(w.journal.empty());
  EXPECT_EQ(w.titles().back(), "ladder.trade.confirmarSaida");
  EXPECT_EQ(w.notices.size(), 3u);

  // Within 3 s: the open orders are cancelled, then the leg is sold.
  w.rt.advance(2'000);
  w.flow->close_market(false);
  w.settle();
  EXPECT_FALSE(w.flow->close_armed());
  EXPECT_EQ(w.journal, (Journal{"cancel+refresh b1", "sell T", "sold"}));
  EXPECT_NEAR(w.sells[0].price, 0.45, 1e-9);
  EXPECT_DOUBLE_EQ(w.sells[0].est_fill, 0.5);
  EXPECT_EQ(w.sells[0].rotulo, "Vender este resultado");
  EXPECT_GE(w.changes, 2) << "the arming is shown and cleared";
}

TEST(CloseMarket, ARefusedCancelOrNoCounterpartySellsNothing) {
  Window w;
  w.pos = orders::LadderPosition{40, 0.4, 0, 0};
  w.book.bestBid = 0.5;
  w.book.bids.levels = {{0.5, 100}};
  w.working = {order("b1", "T", relay::Side::buy, "0.3", "10")};
  w.stays_alive = {"b1"};
  w.flow->close_market(false);
  w.flow->close_market(false);
  w.settle();
  EXPECT_EQ(w.journal, (Journal{"cancel+refresh b1"}));
  EXPECT_EQ(w.titles().back(), "ladder.trade.naoCancelou");

  Window nobody;
  nobody.pos = orders::LadderPosition{40, 0.4, 0, 0};
  nobody.book.current = 0.3;
  nobody.flow->close_market(false);
  nobody.settle();
  EXPECT_EQ(nobody.titles(), Titles{"ladder.trade.semContraparte"});
  EXPECT_EQ(nobody.notices[0].description[0].args[0], "12,00");
  EXPECT_FALSE(nobody.flow->close_armed());

  Window flat;
  flat.flow->close_market(true);
  EXPECT_EQ(flat.notices.at(0).description[0].key, "ladder.trade.semPosicaoAtalho");
}

}  // namespace
}  // namespace quorvane::ladder
