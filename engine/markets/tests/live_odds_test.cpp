#include "markets/live_odds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/fake_runtime.h"

namespace quorvane::markets {
namespace {

using json = nlohmann::json;
using runtime::FakeRuntime;
using runtime::FakeSocketPeer;

constexpr const char* kWs = "wss://ws.test/ws/market";

std::string price_change(const std::string& token, const std::string& price) {
  return json({{"event_type", "price_change"}, {"asset_id", token}, {"price", price}}).dump();
}

struct Odds {
  FakeRuntime rt;
  int changes = 0;
  LiveOdds odds{rt, kWs, [this] { ++changes; }};

  /// Follows the tokens and accepts the socket that opens for them.
  FakeSocketPeer& open(std::vector<std::string> tokens) {
    odds.follow(std::move(tokens));
    FakeSocketPeer* peer = rt.last_socket();
    EXPECT_NE(peer, nullptr);
    EXPECT_TRUE(peer->accept());
    return *peer;
  }
};

TEST(LiveOdds, APriceRiseFlashesGreenForOneSecondAndReadsAsAnOdd) {
  Odds o;
  FakeSocketPeer& peer = o.open({"t1"});
  ASSERT_TRUE(peer.deliver(price_change("t1", "0.50")));
  EXPECT_EQ(o.odds.flash("t1"), Flash::None);  // nothing to compare the first price with
  ASSERT_TRUE(peer.deliver(price_change("t1", "0.52")));
  EXPECT_EQ(o.odds.price("t1"), "0.52");
  EXPECT_EQ(odd_text(o.odds.price("t1")), "1.92");
  EXPECT_EQ(o.odds.flash("t1"), Flash::Green);
  o.rt.advance(999);
  EXPECT_EQ(o.odds.flash("t1"), Flash::Green);
  const int before = o.changes;
  o.rt.advance(1);
  EXPECT_EQ(o.odds.flash("t1"), Flash::None);
  EXPECT_GT(o.changes, before);  // the end of a flash is drawn too

  ASSERT_TRUE(peer.deliver(price_change("t1", "0.40")));
  EXPECT_EQ(o.odds.flash("t1"), Flash::Red);
}

TEST(LiveOdds, NoFlashFromZeroOrForTheSamePrice) {
  Odds o;
  o.odds.set_price("t", "0");
  o.odds.set_price("t", "0.3");
  EXPECT_EQ(o.odds.flash("t"), Flash::None);
  o.odds.set_price("t", "0.30");
  EXPECT_EQ(o.odds.flash("t"), Flash::None);
  EXPECT_EQ(o.odds.price("t"), "0.30");
  o.odds.set_price("t", "x");
  EXPECT_EQ(o.odds.price("t"), "0.30");
}

TEST(LiveOdds, AnOlderFlashTimerDoesNotClearANewerFlash) {
  Odds o;
  o.odds.set_price("t", "0.50");
  o.odds.set_price("t", "0.52");
  o.rt.advance(600);
  o.odds.set_price("t", "0.51");
  EXPECT_EQ(o.odds.flash("t"), Flash::Red);
  o.rt.advance(400);  // the first flash's second is over
  EXPECT_EQ(o.odds.flash("t"), Flash::Red);
  o.rt.advance(599);
  EXPECT_EQ(o.odds.flash("t"), Flash::Red);
  o.rt.advance(1);
  EXPECT_EQ(o.odds.flash("t"), Flash::None);
}

TEST(LiveOdds, SubscribesToEveryTokenOnceAndPingsEveryTenSeconds) {
  Odds o;
  FakeSocketPeer& peer = o.open({"a", "b", "a", ""});
  EXPECT_EQ(peer.url(), kWs);
  ASSERT_EQ(peer.sent().size(), 1U);
  EXPECT_EQ(json::parse(peer.sent()[0]), json({{"assets_ids", {"a", "b"}}, {"type", "market"}}));
  o.rt.advance(9'999);
  EXPECT_EQ(peer.sent().size(), 1U);
  o.rt.advance(1);
  o.rt.advance(10'000);
  EXPECT_EQ(peer.sent(), (std::vector<std::string>{peer.sent()[0], "PING", "PING"}));
}

TEST(LiveOdds, ReconnectsWithGrowingBackOffThatAnOpenResets) {
  Odds o;
  o.odds.follow({"a"});
  // Each failed attempt waits min(10 s, 500 ms × 2^n) plus up to 250 ms of jitter.
  struct Step {
    double random;
    runtime::Millis wait;
  };
  const Step steps[] = {
      {0, 500}, {0.5, 1'125}, {0, 2'000}, {0.999, 4'249}, {0, 8'000}, {0, 10'000}, {0.2, 10'050},
  };
  for (const Step& s : steps) {
    o.rt.queue_random({s.random});
    const std::size_t sockets = o.rt.sockets().size();
    ASSERT_TRUE(o.rt.last_socket()->refuse());
    o.rt.advance(s.wait - 1);
    EXPECT_EQ(o.rt.sockets().size(), sockets) << s.wait;
    o.rt.advance(1);
    EXPECT_EQ(o.rt.sockets().size(), sockets + 1) << s.wait;
  }
  // Once open, a lost connection starts again from the first step, and subscribes again.
  FakeSocketPeer* peer = o.rt.last_socket();
  ASSERT_TRUE(peer->accept());
  o.rt.queue_random({0});
  ASSERT_TRUE(peer->drop());
  o.rt.advance(500);
  ASSERT_NE(o.rt.last_socket(), peer);
  ASSERT_TRUE(o.rt.last_socket()->accept());
  EXPECT_EQ(json::parse(o.rt.last_socket()->sent().at(0))["assets_ids"], json({"a"}));
}

TEST(LiveOdds, ANewTokenSetReplacesTheSocketAndTheSameSetKeepsIt) {
  Odds o;
  FakeSocketPeer& first = o.open({"a", "b"});
  first.deliver(price_change("a", "0.5"));
  first.deliver(price_change("b", "0.4"));

  o.odds.follow({"b", "a"});
  EXPECT_EQ(o.rt.sockets().size(), 1U);
  EXPECT_FALSE(first.abandoned());

  o.odds.follow({"a", "c"});
  ASSERT_EQ(o.rt.sockets().size(), 2U);
  EXPECT_TRUE(first.abandoned());
  FakeSocketPeer* second = o.rt.last_socket();
  ASSERT_TRUE(second->accept());
  EXPECT_EQ(json::parse(second->sent().at(0))["assets_ids"], json({"a", "c"}));
  EXPECT_EQ(o.odds.price("a"), "0.5");
  EXPECT_EQ(o.odds.price("b"), "");  // no longer followed: it would go stale

  // The replaced socket's back-off does not carry over either.
  o.rt.advance(60'000);
  EXPECT_EQ(o.rt.sockets().size(), 2U);
}

TEST(LiveOdds, ClosingClearsTheStoreAndStopsReconnecting) {
  Odds o;
  FakeSocketPeer& peer = o.open({"a"});
  peer.deliver(price_change("a", "0.5"));
  peer.deliver(price_change("a", "0.6"));
  o.odds.follow({});
  EXPECT_TRUE(peer.abandoned());
  EXPECT_EQ(o.odds.price("a"), "");
  EXPECT_EQ(o.odds.flash("a"), Flash::None);
  o.rt.advance(60'000);
  EXPECT_EQ(o.rt.sockets().size(), 1U);

  // Following again after a close opens a fresh socket.
  o.open({"a"});
  EXPECT_EQ(o.rt.sockets().size(), 2U);
  o.odds.close();
  EXPECT_TRUE(o.rt.last_socket()->abandoned());
}

TEST(LiveOdds, ReadsEveryFormOfPriceMessage) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::pair<std::string, std::string>> prices;
  };
  const Case cases[] = {
      {"one item", price_change("a", "0.31"), {{"a", "0.31"}}},
      {"a list of items",
       R"([{"event_type":"price_change","asset_id":"a","price":"0.32"},
           {"event_type":"last_trade_price","asset_id":"b","price":"0.61"},
           {"event_type":"book","asset_id":"c","price":"0.9"}])",
       {{"a", "0.32"}, {"b", "0.61"}, {"c", ""}}},
      {"changes of several tokens under one message",
       R"({"event_type":"price_change","market":"0x1","price_changes":[
             {"asset_id":"a","price":"0.33","size":"10","side":"BUY"},
             {"asset_id":"c","price":".7","size":"10","side":"SELL"}]})",
       {{"a", "0.33"}, {"c", ".7"}}},
      {"a number as price",
       R"({"event_type":"last_trade_price","asset_id":"b","price":0.25})",
       {{"b", "0.25"}}},
  };
  for (const Case& c : cases) {
    Odds o;
    FakeSocketPeer& peer = o.open({"a", "b", "c"});
    ASSERT_TRUE(peer.deliver(c.message)) << c.name;
    for (const auto& [token, price] : c.prices) {
      EXPECT_EQ(o.odds.price(token), price) << c.name << " " << token;
    }
  }
}

TEST(LiveOdds, MalformedMessagesChangeNothing) {
  const std::string messages[] = {
      "PONG",
      std::string(100'000, '['),
      "{",
      "null",
      "[]",
      R"([1,"x",null,[]])",
      R"({"event_type":"price_change","asset_id":"a"})",
      R"({"event_type":"price_change","price":"0.9"})",
      R"({"event_type":"price_change","asset_id":"a","price":"abc"})",
      R"({"event_type":"price_change","asset_id":"a","price":""})",
      R"({"event_type":"price_change","asset_id":"a","price":"0.9x"})",
      R"({"event_type":"price_change","asset_id":"a","price":null})",
      R"({"event_type":"price_change","asset_id":7,"price":"0.9"})",
      R"({"event_type":["price_change"],"asset_id":"a","price":"0.9"})",
      R"({"event_type":"tick_size_change","asset_id":"a","price":"0.9"})",
      R"({"asset_id":"a","price":"0.9"})",
      R"({"event_type":"price_change","price_changes":"a"})",
      R"({"event_type":"price_change","price_changes":[1,{"asset_id":"a"},{"price":"0.9"}]})",
      R"({"event_type":"last_trade_price","price_changes":[{"asset_id":"a","price":"0.9"}]})",
  };
  Odds o;
  FakeSocketPeer& peer = o.open({"a"});
  ASSERT_TRUE(peer.deliver(price_change("a", "0.5")));
  const int changes = o.changes;
  for (const std::string& m : messages) {
    ASSERT_TRUE(peer.deliver(m)) << m.substr(0, 80);
    EXPECT_EQ(o.odds.price("a"), "0.5") << m.substr(0, 80);
  }
  EXPECT_EQ(o.odds.flash("a"), Flash::None);
  EXPECT_EQ(o.changes, changes);
  EXPECT_EQ(peer.state(), FakeSocketPeer::State::Open);
}

TEST(LiveOdds, OddIsOneOverThePriceWithTwoDecimalsForPricesInRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.52", "1.92"}, {"0.5", "2.00"}, {"1", "1.00"}, {".25", "4.00"}, {"0.001", "1000.00"},
      {"0.3", "3.33"},  {"0.6", "1.67"}, {"0", "—"},    {"1.01", "—"},   {"-0.5", "—"},
      {"", "—"},        {"abc", "—"},    {"nan", "—"},  {"inf", "—"},
  };
  for (const auto& [price, odd] : cases) EXPECT_EQ(odd_text(price), odd) << price;
}

}  // namespace
}  // namespace quorvane::markets
