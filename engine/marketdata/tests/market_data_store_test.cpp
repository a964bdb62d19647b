#include "marketdata/market_data_store.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marketdata/market_message_reader.h"

namespace quorvane::marketdata {
namespace {

class MarketDataStoreTest : public ::testing::Test {
 protected:
  MarketDataStoreTest() {
    store.subscribe(
        [this](const MarketData&, FieldMask changed) { publications.push_back(changed); });
  }

  /// Reads and applies one relay message.
  ApplyOutcome relay(std::string_view text) {
    MarketBatch batch;
    EXPECT_TRUE(reader.read_relay(text, batch)) << text;
    return store.apply(batch);
  }
  ApplyOutcome direct(std::string_view text) {
    MarketBatch batch;
    EXPECT_TRUE(reader.read_direct(text, "1111", batch)) << text;
    return store.apply(batch);
  }

  const MarketData& s() { return store.state(); }

  MarketDataStore store;
  MarketMessageReader reader;
  std::vector<FieldMask> publications;
};

TEST_F(MarketDataStoreTest, OneMessagePublishesOnceWithEveryChangedField) {
  direct(R"([{"event_type":"book","asset_id":"1111","bids":[{"price":"0.48","size":"10"}],
               "asks":[{"price":"0.52","size":"5"}]},
              {"event_type":"price_change","price_changes":[
                 {"asset_id":"1111","price":"0.49","size":"3","side":"BUY"},
                 {"asset_id":"1111","price":"0.51","size":"4","side":"SELL"}]},
              {"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"2"}])");
  ASSERT_EQ(publications.size(), 1u);
  const FieldMask want =
      kBids | kAsks | kBestBid | kBestAsk | kLastTradePrice | kVolumeByPrice | kTradeHistory;
  EXPECT_EQ(publications[0], want);
  EXPECT_EQ(s().bestBid, 0.49);
  EXPECT_EQ(s().bestAsk, 0.51);
  EXPECT_EQ(s().bids->at_price(0.48), 10);
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 2);
}

TEST_F(MarketDataStoreTest, SnapshotReplacesOnlyTheSidesItCarriesAndTakesLastPriceOnce) {
  relay(R"({"events":[{"type":"orderbook_update","snapshot":true,
      "bids":[{"price":"0.4","size":"1"},{"price":"0.41","size":"0"}],
      "asks":[{"price":"0.6","size":"2"}],"tick_size":"0.001","last_trade_price":"0.45"}]})");
  EXPECT_EQ(s().bids->size(), 1u);
  EXPECT_EQ(s().tickSize, 0.001);
  EXPECT_EQ(s().lastTradePrice, 0.45);
  relay(R"({"events":[{"type":"orderbook_update","snapshot":true,
      "bids":[{"price":"0.3","size":"1"}],"last_trade_price":"0.33","tick_size":"0"}]})");
  EXPECT_EQ(s().bestBid, 0.3);
  EXPECT_EQ(s().bestAsk, 0.6);          // asks untouched
  EXPECT_EQ(s().lastTradePrice, 0.45);  // only taken while none is known
  EXPECT_EQ(s().tickSize, 0.001);       // tick 0 ignored
}

TEST_F(MarketDataStoreTest, RemovingAnAbsentPriceLeavesTheBookAndItsIdentityAlone) {
  relay(
      R"({"events":[{"type":"orderbook_update","snapshot":true,"bids":[{"price":"0.4","size":"1"}]}]})");
  auto held = s().bids;  // a view holding the map it rendered
  publications.clear();
  relay(R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.45","size":"0"}]}]})");
  EXPECT_TRUE(publications.empty());
  EXPECT_EQ(*held, *s().bids);
  relay(R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.45","size":"2"}]}]})");
  EXPECT_NE(held.get(), s().bids.get());  // replaced, not mutated under the viewer
  EXPECT_EQ(held->size(), 1u);
  EXPECT_EQ(s().bids->size(), 2u);
}

TEST_F(MarketDataStoreTest, TradesSetDirectionVolumeAndAShortTrail) {
  struct Step {
    const char* price;
    int dir;
  };
  const Step steps[] = {{"0.5", 0}, {"0.52", 1}, {"0.52", 0}, {"0.49", -1}, {"0.5", 1}};
  for (const auto& st : steps) {
    relay(std::string(R"({"events":[{"type":"trade","size":"2","price":")") + st.price + R"("}]})");
    EXPECT_EQ(s().tradeHistory->back().dir, st.dir) << st.price;
  }
  EXPECT_EQ(s().tradeDirByPrice->at_price(0.52), 1);  // the repeat at 0.52 kept the uptick
  EXPECT_EQ(s().tradeDirByPrice->at_price(0.49), -1);
  EXPECT_EQ(s().tradeDirByPrice->at_price(0.5), 1);
  EXPECT_EQ(s().volumeByPrice->at_price(0.52), 4);
  EXPECT_EQ(s().lastTradePrice, 0.5);
  for (int i = 0; i < 70; ++i) relay(R"({"events":[{"type":"trade","size":"1","price":"0.3"}]})");
  EXPECT_EQ(s().tradeHistory->size(), kTradeHistoryMax);
}

TEST_F(MarketDataStoreTest, TradesWithoutSizeMoveThePriceButAddNoVolume) {
  auto out = relay(R"({"events":[{"type":"trade","price":"0.5","size":null},
                                 {"type":"trade","price":"0.6","size":"0"},
                                 {"type":"trade","price":"oops","size":"5"}]})");
  EXPECT_TRUE(s().volumeByPrice->empty());
  EXPECT_TRUE(out.trades.empty());
  EXPECT_EQ(s().lastTradePrice, 0.6);
  EXPECT_EQ(s().tradeHistory->size(), 2u);
}

TEST_F(MarketDataStoreTest, TickChangeEmptiesTheBookButTheSameTickChangesNothing) {
  relay(
      R"({"events":[{"type":"orderbook_update","snapshot":true,"bids":[{"price":"0.4","size":"1"}],
                       "asks":[{"price":"0.6","size":"1"}]}]})");
  publications.clear();
  relay(R"({"events":[{"type":"tick_size_change","tick_size":"0.01"}]})");
  EXPECT_TRUE(publications.empty());
  EXPECT_EQ(s().bids->size(), 1u);
  relay(R"({"events":[{"type":"tick_size_change","tick_size":"0.001"}]})");
  EXPECT_EQ(s().tickSize, 0.001);
  EXPECT_TRUE(s().bids->empty());
  EXPECT_TRUE(s().asks->empty());
  EXPECT_EQ(s().bestBid, 0);
  EXPECT_EQ(s().bestAsk, 1);
}

TEST_F(MarketDataStoreTest, BadInputNeverCorruptsTheBook) {
  relay(
      R"({"events":[{"type":"orderbook_update","snapshot":true,"bids":[{"price":"0.4","size":"7"}]}]})");
  const PriceLevels before = *s().bids;
  const char* hostile[] = {
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.4","size":"-1"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.4","size":"NaN"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.4","size":"1e999"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.4"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"size":"3"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"1.4","size":"3"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"-0.4","size":"3"}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":{},"size":[]}]}]})",
      R"({"events":[{"type":"orderbook_update","bids":[null,1,"x"]}]})",
      R"({"events":[{"type":"tick_size_change","tick_size":"-0.01"}]})",
      R"({"events":[{"type":"tick_size_change","tick_size":"NaN"}]})",
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.4","size":"0"}]})",  // cut off
  };
  MarketBatch batch;
  for (const char* text : hostile) {
    reader.read_relay(text, batch);
    store.apply(batch);
    EXPECT_EQ(*s().bids, before) << text;
    EXPECT_EQ(s().tickSize, 0.01) << text;
  }
}

TEST_F(MarketDataStoreTest, ErrorEventsAreHandedBackAsNotices) {
  auto out = relay(R"({"events":[{"type":"error","message":"mercado fechado"}]})");
  ASSERT_EQ(out.notices.size(), 1u);
  EXPECT_EQ(out.notices[0], "mercado fechado");
}

TEST(BookSummary, CrossedWhenTheAskIsNotAboveTheBid) {
  struct Case {
    double bid, bid_size, ask, ask_size;
    bool cruzado;
    double vao, cotas;
  };
  const Case cases[] = {
      {0.48, 10, 0.52, 5, false, 0, 0},
      {0.5, 10, 0.5, 3.123456, true, 0, 3.1235},
      {0.53, 2, 0.5, 3, true, 0.03, 2},
  };
  for (const auto& c : cases) {
    PriceLevels bids(PriceLevels::Side::bid), asks(PriceLevels::Side::ask);
    bids.set(price_key(c.bid), c.bid_size);
    asks.set(price_key(c.ask), c.ask_size);
    auto s = summarize(bids, asks);
    EXPECT_EQ(s.cruzado, c.cruzado);
    EXPECT_DOUBLE_EQ(s.vao, c.vao);
    EXPECT_DOUBLE_EQ(s.cotas, c.cotas);
  }
  PriceLevels bids(PriceLevels::Side::bid), asks(PriceLevels::Side::ask);
  bids.set(price_key(0.5), 1);
  EXPECT_FALSE(summarize(bids, asks).cruzado);  // no asks
}

}  // namespace
}  // namespace quorvane::marketdata
