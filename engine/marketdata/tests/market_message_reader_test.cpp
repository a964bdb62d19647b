#include "marketdata/market_message_reader.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "marketdata/market_data_store.h"

namespace quorvane::marketdata {
namespace {

constexpr std::string_view kToken = "1111";

TEST(PriceKey, ParsedPricesEqualGridPrices) {
  struct Case {
    const char* text;
    int k;
    int n;
  };
  const Case cases[] = {{"0.48", 48, 100},    {".48", 48, 100},        {"0.5", 1, 2},
                        {"0.001", 1, 1000},   {"0.0001", 1, 10000},    {"0.999", 999, 1000},
                        {"0.07", 7, 100},     {"0.29", 29, 100},       {"0.57", 57, 100},
                        {"0.123", 123, 1000}, {"0.9999", 9999, 10000}, {"5e-1", 1, 2}};
  for (const auto& c : cases) {
    auto key = parse_price_key(c.text);
    ASSERT_TRUE(key.has_value()) << c.text;
    const double grid = static_cast<double>(c.k) / c.n;
    EXPECT_EQ(key_price(*key), grid) << c.text;
    EXPECT_EQ(key_price(*key), std::strtod(c.text, nullptr)) << c.text;
    EXPECT_EQ(price_key(grid), *key) << c.text;
  }
}

TEST(PriceKey, RejectsTextThatIsNotAPriceStrictlyInsideZeroAndOne) {
  for (const char* bad : {"", "abc", "0", "1", "1.0", "-0.5", "1.5", "NaN", "nan", "inf", "0.48x",
                          " 0.48", "+0.5", "0.0000001", "0x0.8"}) {
    EXPECT_FALSE(parse_price_key(bad).has_value()) << bad;
  }
}

TEST(PriceLevels, KeepsBestAtTheBackOnBothSides) {
  PriceLevels bids(PriceLevels::Side::bid);
  PriceLevels asks(PriceLevels::Side::ask);
  for (int k : {40, 48, 45, 47}) {
    bids.set(k * 10000, k);
    asks.set((k + 10) * 10000, k);
  }
  EXPECT_EQ(bids.best()->key, 480000);
  EXPECT_EQ(asks.best()->key, 500000);
  EXPECT_EQ(bids.at(450000), 45);
  EXPECT_TRUE(bids.set(480000, 0));   // removes the best
  EXPECT_FALSE(bids.set(490000, 0));  // removing an absent price changes nothing
  EXPECT_EQ(bids.best()->key, 470000);
  EXPECT_EQ(bids.size(), 3u);
  EXPECT_FALSE(bids.set(470000, 47));  // same size: no change
  EXPECT_TRUE(asks.set(490000, 1));    // new best ask
  EXPECT_EQ(asks.best()->key, 490000);
}

TEST(PriceLevels, AssignDropsEmptyLevelsAndLetsTheLastDuplicateWin) {
  PriceLevels bids(PriceLevels::Side::bid);
  const Level given[] = {{480000, 5}, {470000, 0}, {480000, 7}, {460000, 2}};
  bids.assign(given);
  ASSERT_EQ(bids.size(), 2u);
  EXPECT_EQ(bids.at(480000), 7);
  EXPECT_EQ(bids.at(470000), 0);
  EXPECT_EQ(bids.best()->key, 480000);
}

TEST(DirectReader, BookBecomesOneSnapshotWithItsTickAndLastPrice) {
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_direct(
      R"({"event_type":"book","asset_id":"1111","market":"0xab",
          "bids":[{"price":".48","size":"30"},{"price":".49","size":"20"}],
          "asks":[{"price":".52","size":"25"}],"tick_size":"0.01","last_trade_price":"0.5",
          "timestamp":"123","hash":"0x0"})",
      kToken, batch));
  ASSERT_EQ(batch.events.size(), 1u);
  const auto& e = batch.events[0];
  EXPECT_EQ(e.kind, EventKind::orderbook_snapshot);
  ASSERT_TRUE(e.has_bids && e.has_asks);
  ASSERT_EQ(e.bids.count, 2u);
  EXPECT_EQ(batch.range(e.bids)[1].key, 490000);
  EXPECT_EQ(batch.range(e.asks)[0].size, 25);
  EXPECT_EQ(e.tick_size, 0.01);
  EXPECT_EQ(e.last_trade_price, 0.5);
}

TEST(DirectReader, DocumentedFrameWithSeveralEventsReadsAsTheExchangeMeansIt) {
  // One frame as the exchange sends it: a list of events, a book without tick or last
  // price, 40-hex hashes and empty best prices in the changes, a `best_bid_ask` event, and
  // a tick change that no fresh book follows.
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_direct(
      R"([{"event_type":"book","asset_id":"1111","market":"0xbd31",
           "bids":[{"price":".48","size":"30"},{"price":".49","size":"20"}],
           "asks":[{"price":".52","size":"25"}],"timestamp":"123456789000","hash":"0x0...."},
          {"market":"0x5f65","event_type":"price_change","timestamp":"1757908892351",
           "price_changes":[
             {"asset_id":"1111","price":"0.5","size":"200","side":"BUY",
              "hash":"56621a121a47ed9333273e21c83b660cff37ae50","best_bid":"0.5","best_ask":"1"},
             {"asset_id":"1111","price":"0.53","size":"0","side":"SELL",
              "hash":"1895759e4df7a796bf4f1c5a5950b748306923e2","best_bid":"","best_ask":""},
             {"asset_id":"2222","price":"0.4","size":"9","side":"SELL",
              "hash":"1895759e4df7a796bf4f1c5a5950b748306923e3","best_bid":"","best_ask":""}]},
          {"event_type":"best_bid_ask","market":"0x0005","asset_id":"1111","best_bid":"0.73",
           "best_ask":"0.77","spread":"0.04","timestamp":"1766789469958"},
          {"event_type":"tick_size_change","asset_id":"1111","market":"0xbd31",
           "old_tick_size":"0.01","new_tick_size":"0.001","timestamp":"100000000"},
          {"asset_id":"1111","event_type":"last_trade_price","fee_rate_bps":"0",
           "market":"0xbd31","price":"0.456","side":"BUY","size":"219.217767",
           "timestamp":"1750428146322"}])",
      kToken, batch));
  ASSERT_EQ(batch.events.size(), 4u);  // best_bid_ask carries nothing the store keeps
  const auto& book = batch.events[0];
  EXPECT_EQ(book.kind, EventKind::orderbook_snapshot);
  EXPECT_EQ(book.bids.count, 2u);
  EXPECT_EQ(book.asks.count, 1u);
  EXPECT_FALSE(book.tick_size);
  EXPECT_FALSE(book.last_trade_price);
  const auto& change = batch.events[1];
  EXPECT_EQ(change.kind, EventKind::orderbook_delta);
  ASSERT_EQ(change.bids.count, 1u);
  EXPECT_EQ(batch.range(change.bids)[0].key, 500000);
  ASSERT_EQ(change.asks.count, 1u);  // the other token's entry is skipped
  EXPECT_EQ(batch.range(change.asks)[0].size, 0);
  EXPECT_EQ(batch.events[2].kind, EventKind::tick_size_change);
  EXPECT_EQ(batch.events[2].tick_size, 0.001);
  EXPECT_EQ(batch.events[3].kind, EventKind::trade);
  EXPECT_EQ(batch.events[3].price, 456000);
  EXPECT_EQ(batch.events[3].size, 219.217767);
}

TEST(DirectReader, BookSidesThatAreNotListsAreLeftOut) {
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_direct(R"({"event_type":"book","bids":"x","asks":[]})", kToken, batch));
  ASSERT_EQ(batch.events.size(), 1u);
  EXPECT_FALSE(batch.events[0].has_bids);
  EXPECT_TRUE(batch.events[0].has_asks);
}

TEST(DirectReader, PriceChangeSplitsSidesAndSkipsUnusableEntries) {
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_direct(
      R"({"market":"0x5f","price_changes":[
          {"asset_id":"1111","price":"0.5","size":"200","side":"BUY","best_bid":"0.5"},
          {"asset_id":"2222","price":"0.5","size":"200","side":"SELL"},
          {"asset_id":"1111","price":"0.6","size":"10","side":"SELL"},
          {"asset_id":"1111","price":"0.61","side":"SELL"},
          {"asset_id":"1111","size":"3","side":"SELL"},
          {"asset_id":"1111","price":"0.62","size":"3"},
          {"asset_id":"1111","price":"0.62","size":"-3","side":"SELL"},
          {"asset_id":"1111","price":"0.62","size":"NaN","side":"SELL"},
          {"asset":"1111","price":"0.49","size":"0","side":"BUY"}],
          "timestamp":"1","event_type":"price_change"})",
      kToken, batch));
  ASSERT_EQ(batch.events.size(), 1u);
  const auto& e = batch.events[0];
  EXPECT_EQ(e.kind, EventKind::orderbook_delta);
  auto bids = batch.range(e.bids);
  auto asks = batch.range(e.asks);
  ASSERT_EQ(bids.size(), 2u);
  EXPECT_EQ(bids[0].key, 500000);
  EXPECT_EQ(bids[1].key, 490000);
  EXPECT_EQ(bids[1].size, 0);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].key, 600000);
}

TEST(DirectReader, MessagesThatLeaveNothingProduceNoEvents) {
  const char* cases[] = {
      R"({"event_type":"price_change","price_changes":[{"asset_id":"2222","price":"0.5","size":"1","side":"BUY"}]})",
      R"({"event_type":"price_change"})",
      R"({"event_type":"book","asset_id":"2222","bids":[{"price":"0.5","size":"1"}]})",
      R"({"event_type":"tick_size_change","asset_id":"1111"})",
      R"({"event_type":"best_bid_ask","asset_id":"1111","best_bid":"0.5"})",
      R"({"asset_id":"1111","bids":[]})",
      R"([])",
      R"(42)",
      R"("PONG")",
  };
  MarketMessageReader reader;
  MarketBatch batch;
  for (const char* text : cases) {
    EXPECT_TRUE(reader.read_direct(text, kToken, batch)) << text;
    EXPECT_TRUE(batch.empty()) << text;
    EXPECT_TRUE(batch.levels.empty()) << text;
  }
}

TEST(DirectReader, ListOfMessagesKeepsOrderAndFallsBackToChangesAndTickSize) {
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_direct(
      R"([{"event_type":"last_trade_price","asset_id":"1111","price":"0.55","size":"12","side":"BUY"},
          {"event_type":"tick_size_change","asset_id":"1111","old_tick_size":"0.01","tick_size":"0.001"},
          {"event_type":"price_change","asset_id":"1111","changes":[{"price":"0.4","size":"5","side":"BUY"}]},
          {"event_type":"last_trade_price","asset_id":"1111","price":"0.56"}])",
      kToken, batch));
  ASSERT_EQ(batch.events.size(), 4u);
  EXPECT_EQ(batch.events[0].kind, EventKind::trade);
  EXPECT_EQ(batch.events[0].price, 550000);
  EXPECT_EQ(batch.events[0].size, 12);
  EXPECT_EQ(batch.events[1].kind, EventKind::tick_size_change);
  EXPECT_EQ(batch.events[1].tick_size, 0.001);
  EXPECT_EQ(batch.events[2].kind, EventKind::orderbook_delta);
  EXPECT_EQ(batch.range(batch.events[2].bids).size(), 1u);
  EXPECT_FALSE(batch.events[3].size.has_value());
}

TEST(DirectReader, TextThatIsNotJsonIsRefusedWhole) {
  const char* cases[] = {
      "PONG",
      "",
      R"({"event_type":"book","bids":[{"price":"0.5","size":"1"}])",
      R"({"event_type":"book","bids":[{"price":"0.5","size":"1"}]} trailing)",
      R"({"event_type":"book","bids":[{"price":"0.5" "size":"1"}]})",
      R"({"event_type":"book","bids":[{"price":"0.5\q","size":"1"}]})",
      R"({"event_type":"book","bids":[{"price":01,"size":"1"}]})",
      R"({"a":tru})",
      "{\"a\":\"\x01\"}",
      R"({"a":"\ud800"})"
      "\\",
  };
  MarketMessageReader reader;
  MarketBatch batch;
  for (const char* text : cases) {
    EXPECT_FALSE(reader.read_direct(text, kToken, batch)) << text;
    EXPECT_TRUE(batch.empty()) << text;
  }
  std::string deep(100000, '[');
  EXPECT_FALSE(reader.read_direct(deep, kToken, batch));
}

TEST(DirectReader, EscapedStringsAreDecodedBeforeUse) {
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_direct(
      R"({"event_type":"book","asset_id":"11\u00311","bids":[{"price":"0\u002e5","size":"1"}]})",
      kToken, batch));
  ASSERT_EQ(batch.events.size(), 1u);
  ASSERT_EQ(batch.events[0].bids.count, 1u);
  EXPECT_EQ(batch.levels[0].key, 500000);
}

TEST(RelayReader, ReadsNormalisedEvents) {
  MarketMessageReader reader;
  MarketBatch batch;
  ASSERT_TRUE(reader.read_relay(
      R"({"events":[
          {"type":"orderbook_update","snapshot":true,"bids":[{"price":"0.4","size":"1"}],"tick_size":"0.01","last_trade_price":"0.41"},
          {"type":"orderbook_update","asks":[{"price":"0.6","size":"0"}]},
          {"type":"trade","price":"0.41","size":null,"side":"BUY"},
          {"type":"price_update","price":"0.42","size":"3"},
          {"type":"tick_size_change","tick_size":"0.001"},
          {"type":"error","message":"mercado pausado"},
          {"type":"last_trade_price","price":"0.42","size":"3"},
          {"type":"something_else"}]})",
      batch));
  ASSERT_EQ(batch.events.size(), 6u);
  EXPECT_EQ(batch.events[0].kind, EventKind::orderbook_snapshot);
  EXPECT_TRUE(batch.events[0].has_bids);
  EXPECT_FALSE(batch.events[0].has_asks);
  EXPECT_EQ(batch.events[0].last_trade_price, 0.41);
  EXPECT_EQ(batch.events[1].kind, EventKind::orderbook_delta);
  EXPECT_EQ(batch.events[1].asks.count, 1u);
  EXPECT_FALSE(batch.events[2].size.has_value());
  EXPECT_EQ(batch.events[3].size, 3);
  EXPECT_EQ(batch.events[4].tick_size, 0.001);
  EXPECT_EQ(batch.messages.at(batch.events[5].message), "mercado pausado");

  ASSERT_TRUE(
      reader.read_relay(R"({"events":[{"type":"last_trade_price","price":"0.42","size":"3"}]})",
                        batch, /*last_trade_as_trade=*/true));
  EXPECT_EQ(batch.events.size(), 1u);
}

TEST(RelayReader, MessagesWithoutEventsCarryNone) {
  MarketMessageReader reader;
  MarketBatch batch;
  for (const char* text :
       {R"({"type":"pong"})", R"({"events":{}})", R"([1,2])", R"({"events":[1,"x",null]})"}) {
    EXPECT_TRUE(reader.read_relay(text, batch)) << text;
    EXPECT_TRUE(batch.empty()) << text;
  }
  EXPECT_FALSE(reader.read_relay("pong", batch));
}

TEST(BookSnapshotBody, DefaultsAndNonListSides) {
  BookSnapshot snap;
  ASSERT_TRUE(parse_book_snapshot(R"({"market":"0x1","asset_id":"1","bids":{"x":1},
      "asks":[{"price":"0.6","size":"4"},{"price":"bad","size":"4"}]})",
                                  snap));
  EXPECT_TRUE(snap.bids.empty());
  ASSERT_EQ(snap.asks.size(), 1u);
  EXPECT_EQ(snap.last_trade_price, "0");
  EXPECT_EQ(snap.tick_size, "0.01");
  ASSERT_TRUE(parse_book_snapshot(R"({"last_trade_price":"0.55","tick_size":0.001})", snap));
  EXPECT_EQ(snap.last_trade_price, "0.55");
  EXPECT_EQ(snap.tick_size, "0.001");
  EXPECT_FALSE(parse_book_snapshot("[]", snap));
  EXPECT_FALSE(parse_book_snapshot("<html>", snap));
}

}  // namespace
}  // namespace quorvane::marketdata
