#include "marketdata/opposite_trade_stream.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/fake_runtime.h"

namespace quorvane::marketdata {
namespace {

using json = nlohmann::json;

struct NullLog final : DiagnosticSink {
  std::vector<std::string> tags;
  void log(std::string_view tag, nlohmann::ordered_json) override { tags.emplace_back(tag); }
};

class OppositeTradeStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<OppositeTradeStream> open() {
    MarketEndpoints e{
        [] { return std::string("wss://ws.test/ws/market"); },
        [](const std::string& t) { return "wss://relay.test/ws/orderbook?token_id=" + t; },
        [this] { return mode; }};
    return std::make_unique<OppositeTradeStream>(
        rt, e, log, "2222", [this](double p, double s) { got.emplace_back(p, s); });
  }
  runtime::FakeRuntime rt;
  TransportMode mode = TransportMode::automatic;
  NullLog log;
  std::vector<std::pair<double, double>> got;
};

TEST_F(OppositeTradeStreamTest, DirectTradesArriveMirroredAndOthersAreDropped) {
  auto s = open();
  auto& peer = *rt.last_socket();
  EXPECT_EQ(peer.url(), "wss://ws.test/ws/market");  // auto means direct here
  peer.accept();
  EXPECT_EQ(json::parse(peer.sent().at(0)), json({{"assets_ids", {"2222"}}, {"type", "market"}}));
  peer.deliver(R"([{"event_type":"last_trade_price","asset_id":"2222","price":"0.30","size":"6"},
                   {"event_type":"last_trade_price","asset_id":"1111","price":"0.40","size":"6"},
                   {"event_type":"last_trade_price","asset_id":"2222","price":"0.30"},
                   {"event_type":"last_trade_price","asset_id":"2222","price":"1","size":"2"},
                   {"event_type":"price_change","price_changes":[{"asset_id":"2222","price":"0.3","size":"5","side":"BUY"}]},
                   {"event_type":"last_trade_price","asset_id":"2222","price":"0.123","size":"1"}])");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(0.7, 6.0));
  EXPECT_EQ(got[1], std::make_pair(0.877, 1.0));
  EXPECT_EQ(std::count(log.tags.begin(), log.tags.end(), "vol.oposto"), 1);
}

TEST_F(OppositeTradeStreamTest, RelayTakesEveryTradeType) {
  mode = TransportMode::indirect;
  auto s = open();
  auto& peer = *rt.last_socket();
  EXPECT_EQ(peer.url(), "wss://relay.test/ws/orderbook?token_id=2222");
  peer.accept();
  EXPECT_TRUE(peer.sent().empty());
  peer.deliver(R"({"events":[{"type":"trade","price":"0.25","size":"1"},
                             {"type":"price_update","price":"0.5","size":"2"},
                             {"type":"last_trade_price","price":"0.75","size":"3"},
                             {"type":"orderbook_update","bids":[{"price":"0.5","size":"9"}]}]})");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], std::make_pair(0.25, 3.0));
}

TEST_F(OppositeTradeStreamTest, ReconnectsWithGrowingDelaysUntilClosed) {
  auto s = open();
  const runtime::Millis delays[] = {1000, 2000, 5000, 10000, 10000};
  for (runtime::Millis d : delays) {
    const auto before = rt.sockets().size();
    rt.last_socket()->refuse();
    rt.advance(d - 1);
    EXPECT_EQ(rt.sockets().size(), before) << d;
    rt.advance(1);
    EXPECT_EQ(rt.sockets().size(), before + 1) << d;
  }
  rt.last_socket()->accept();  // an open resets the delays
  rt.last_socket()->drop();
  rt.advance(1000);
  const auto before = rt.sockets().size();
  EXPECT_EQ(before, 7u);
  s->fechar();
  rt.advance(60'000);
  EXPECT_EQ(rt.sockets().size(), before);
  EXPECT_TRUE(rt.last_socket()->abandoned());
}

}  // namespace
}  // namespace quorvane::marketdata
