#include "marketdata/market_sources.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/preference_store.h"
#include "marketdata/market_stream.h"
#include "marketdata/market_wiring.h"
#include "marketdata/tests/recording_log.h"
#include "runtime/fake_runtime.h"

namespace quorvane::marketdata {
namespace {

using json = nlohmann::json;
using runtime::FakeRuntime;

constexpr const char* kToken = "1111";

using Log = testing::RecordingLog;

struct NoCache final : VolumeCacheStorage {
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  bool write(const std::string&, const std::string&) override { return true; }
};

// The stream as a ladder window builds it: endpoints and REST sources from the relay client.
struct ProductionStream {
  FakeRuntime rt;
  foundation::PreferenceStore prefs;
  foundation::StorageArea area{prefs, "main"};
  relay::ServerSelection servers{rt, area, "https://relay.test/api", false};
  TransportMode mode = TransportMode::direct;
  relay::ApiClient client{
      rt,
      relay::Endpoints{"https://clob.test", "wss://ws.test", "https://data.test",
                       "https://gamma.test", "https://status.test", "https://relay.test/api"},
      servers, [this] { return mode; }};
  RelayBookSource books{client};
  RelayTradeHistorySource history{client};
  Log log;
  NoCache cache;
  MarketDataStore store;
  MarketStream stream{store,
                      MarketStreamDeps{rt, market_endpoints(client), books, history, log, cache}};

  ProductionStream() {
    rt.hold("GET", "https://clob.test/*");
    rt.hold("GET", "https://relay.test/*");
  }
  std::vector<std::shared_ptr<runtime::FakeHttpExchange>> pending(std::string_view prefix) {
    std::vector<std::shared_ptr<runtime::FakeHttpExchange>> out;
    for (auto& r : rt.requests_to(prefix)) {
      if (r->pending()) out.push_back(r);
    }
    return out;
  }
  const MarketData& s() { return store.state(); }
};

constexpr const char* kBook =
    R"({"bids":[{"price":"0.48","size":"10"}],"asks":[{"price":"0.52","size":"8"}],
        "last_trade_price":"0.5","tick_size":"0.001"})";

TEST(ProductionBookSource, AnUnreadableAnswerIsAFailedFetchThatKeepsTheBookAndTick) {
  const std::pair<TransportMode, const char*> cases[] = {
      {TransportMode::direct, "<!DOCTYPE html><html><body>Just a moment...</body></html>"},
      {TransportMode::automatic, "<!DOCTYPE html><html><body>Just a moment...</body></html>"},
      {TransportMode::automatic, "{}"},
      {TransportMode::direct, R"({"bids":"none"})"},
  };
  for (const auto& [mode, body] : cases) {
    ProductionStream p;
    p.mode = mode;
    p.stream.connect(kToken);
    p.rt.last_socket()->accept();
    auto first = p.pending("https://clob.test/book?token_id=1111");
    ASSERT_EQ(first.size(), 1u) << body;
    first[0]->respond(200, kBook);
    ASSERT_EQ(p.s().bookStatus, BookStatus::live) << body;
    ASSERT_EQ(p.s().tickSize, 0.001);

    p.stream.ressincronizar();
    auto again = p.pending("https://clob.test/book");
    ASSERT_EQ(again.size(), 1u) << body;
    again[0]->respond(200, body);

    EXPECT_EQ(p.s().bids->at_price(0.48), 10) << body;
    EXPECT_EQ(p.s().asks->at_price(0.52), 8) << body;
    EXPECT_EQ(p.s().tickSize, 0.001) << body;
    EXPECT_EQ(p.log.count("book.snapshot.falhou"), 1u) << body;
    ASSERT_TRUE(p.log.last("book.snapshot"));
    EXPECT_EQ(p.log.last("book.snapshot")->at("falhou"), true) << body;
    EXPECT_TRUE(p.pending("https://relay.test").empty()) << "a 2xx is no blocked route";
    p.rt.advance(5'000);  // the retry keeps the resync spacing
    EXPECT_EQ(p.pending("https://clob.test/book").size(), 1u) << "a failed fetch is retried";
  }
}

TEST(ProductionBookSource, AFirstUnreadableAnswerLeavesNoBookToTrust) {
  ProductionStream p;
  p.stream.connect(kToken);
  p.rt.last_socket()->accept();
  p.pending("https://clob.test/book")[0]->respond(200, "<html>rate limited</html>");
  EXPECT_TRUE(p.s().bids->empty());
  EXPECT_EQ(p.log.count("book.snapshot.falhou"), 1u);
  p.rt.advance(2'000);
  auto retry = p.pending("https://clob.test/book");
  ASSERT_EQ(retry.size(), 1u);
  retry[0]->respond(200, kBook);
  EXPECT_EQ(p.s().bestBid, 0.48);
  EXPECT_EQ(p.s().tickSize, 0.001);
}

TEST(ProductionBookSource, TheRelayRouteUsesTheAssignedServersSocketAndBook) {
  ProductionStream p;
  p.mode = TransportMode::indirect;
  p.stream.connect(kToken);
  EXPECT_EQ(p.rt.last_socket()->url(), "wss://relay.test/ws/orderbook?token_id=1111");
  p.rt.last_socket()->accept();
  auto book = p.pending("https://relay.test/api/order/book/1111");
  ASSERT_EQ(book.size(), 1u);
  EXPECT_TRUE(book[0]->request().headers.empty()) << "raw";
  book[0]->respond(200, kBook);
  EXPECT_EQ(p.s().bestAsk, 0.52);
  EXPECT_EQ(p.s().lastTradePrice, 0.5);
}

TEST(ProductionBookSource, ATypedBookBecomesPriceKeysAndSizes) {
  const auto book = relay::parse_book(json::parse(kBook));
  ASSERT_TRUE(book);
  const BookSnapshot snap = book_snapshot(*book);
  ASSERT_EQ(snap.bids.size(), 1u);
  EXPECT_EQ(snap.bids[0].key, price_key(0.48));
  EXPECT_EQ(snap.bids[0].size, 10);
  EXPECT_EQ(snap.tick_size, 0.001);
  EXPECT_EQ(snap.last_trade_price, 0.5);
}

}  // namespace
}  // namespace quorvane::marketdata
