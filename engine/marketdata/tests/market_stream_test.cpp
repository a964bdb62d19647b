#include "marketdata/market_stream.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marketdata/market_sources.h"
#include "marketdata/tests/recording_log.h"
#include "runtime/fake_runtime.h"

namespace quorvane::marketdata {
namespace {

using runtime::FakeRuntime;
using runtime::FakeSocketPeer;
using json = nlohmann::json;

constexpr const char* kToken = "1111";
constexpr const char* kOpposite = "2222";
constexpr const char* kCondition = "0xc0ffee";
constexpr const char* kDirectWs = "wss://ws.test/ws/market";
constexpr const char* kBookUrl = "https://clob.test/book?token_id=1111";

using testing::RecordingLog;

struct MemoryCache final : VolumeCacheStorage {
  std::map<std::string, std::string> values;
  int writes = 0;
  std::optional<std::string> read(const std::string& key) override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool write(const std::string& key, const std::string& text) override {
    ++writes;
    values[key] = text;
    return true;
  }
};

std::string book_body(std::vector<std::pair<const char*, const char*>> bids,
                      std::vector<std::pair<const char*, const char*>> asks,
                      const char* last = "0.5", const char* tick = "0.01") {
  json j = {{"market", kCondition},
            {"asset_id", kToken},
            {"bids", json::array()},
            {"asks", json::array()}};
  for (auto [p, s] : bids) j["bids"].push_back({{"price", p}, {"size", s}});
  for (auto [p, s] : asks) j["asks"].push_back({{"price", p}, {"size", s}});
  if (last) j["last_trade_price"] = last;
  if (tick) j["tick_size"] = tick;
  return j.dump();
}

std::string delta(const char* side, const char* price, const char* size,
                  const char* token = kToken) {
  return json({{"event_type", "price_change"},
               {"market", kCondition},
               {"price_changes",
                {{{"asset_id", token}, {"price", price}, {"size", size}, {"side", side}}}}})
      .dump();
}

std::string streamed_book(std::vector<std::pair<const char*, const char*>> bids,
                          std::vector<std::pair<const char*, const char*>> asks) {
  json j = json::parse(book_body(std::move(bids), std::move(asks), nullptr, nullptr));
  j["event_type"] = "book";
  return j.dump();
}

class MarketStreamTest : public ::testing::Test {
 protected:
  MarketStreamTest() {
    rt.hold("GET", "https://clob.test/*");
    rt.hold("GET", "https://relay.test/*");
    rt.hold("GET", "https://data.test/*");
  }

  void connect() {
    stream.connect(kToken, [this](const foundation::Notice& t) { toasts.push_back(t); });
  }
  FakeSocketPeer& sock() { return *rt.last_socket(); }

  /// The pending snapshot or reconciliation requests to `prefix`.
  std::vector<std::shared_ptr<runtime::FakeHttpExchange>> pending(std::string_view prefix) {
    std::vector<std::shared_ptr<runtime::FakeHttpExchange>> out;
    for (auto& r : rt.requests_to(prefix)) {
      if (r->pending()) out.push_back(r);
    }
    return out;
  }
  /// Answers the single pending book request.
  void answer_book(const std::string& body, int status = 200) {
    auto p = pending("https://clob.test/book");
    auto r = pending("https://relay.test/order/book");
    p.insert(p.end(), r.begin(), r.end());
    ASSERT_EQ(p.size(), 1u);
    p[0]->respond(status, body);
  }
  /// Connects on the direct channel, opens the socket and loads a normal book.
  void go_live() {
    connect();
    sock().accept();
    answer_book(book_body({{"0.48", "10"}, {"0.47", "5"}}, {{"0.52", "8"}, {"0.53", "4"}}));
    ASSERT_EQ(s().bookStatus, BookStatus::live);
  }

  const MarketData& s() { return store.state(); }

  FakeRuntime rt;
  TransportMode mode = TransportMode::direct;
  MarketDataStore store;
  // The sources production runs, over the relay client.
  foundation::PreferenceStore prefs;
  foundation::StorageArea area{prefs, "main"};
  relay::ServerSelection servers{rt, area, "https://relay.test", false};
  relay::ApiClient client{
      rt,
      relay::Endpoints{"https://clob.test", "wss://ws.test", "https://data.test",
                       "https://gamma.test", "https://status.test", "https://relay.test"},
      servers, [this] { return mode; }, relay::ApiClient::Options{15'000}};
  RelayBookSource books{client};
  RelayTradeHistorySource history{client};
  RecordingLog log;
  MemoryCache cache;
  MarketStream stream{
      store, MarketStreamDeps{rt,
                              MarketEndpoints{[] { return std::string(kDirectWs); },
                                              [](const std::string& t) {
                                                return "wss://relay.test/ws/orderbook?token_id=" +
                                                       t;
                                              },
                                              [this] { return mode; }},
                              books, history, log, cache}};
  std::vector<foundation::Notice> toasts;
};

TEST_F(MarketStreamTest, DirectSessionSubscribesKeepsAliveAndDropsOtherTokens) {
  go_live();
  EXPECT_EQ(sock().url(), kDirectWs);
  ASSERT_FALSE(sock().sent().empty());
  EXPECT_EQ(json::parse(sock().sent()[0]), json({{"assets_ids", {kToken}}, {"type", "market"}}));
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title.key, "book.conectado");
  EXPECT_TRUE(s().isConnected);
  EXPECT_EQ(s().bestBid, 0.48);
  EXPECT_EQ(s().bestAsk, 0.52);

  sock().deliver(delta("BUY", "0.49", "3", kOpposite));
  sock().deliver("PONG");
  EXPECT_EQ(s().bestBid, 0.48);
  sock().deliver(delta("BUY", "0.49", "3"));
  EXPECT_EQ(s().bestBid, 0.49);

  rt.advance(10'000);
  EXPECT_EQ(sock().sent().back(), "PING");
}

TEST_F(MarketStreamTest, RelaySessionUsesTheTokenUrlAndJsonPing) {
  mode = TransportMode::indirect;
  connect();
  EXPECT_EQ(sock().url(), "wss://relay.test/ws/orderbook?token_id=1111");
  sock().accept();
  EXPECT_TRUE(sock().sent().empty());  // no subscription on the relay
  answer_book(book_body({{"0.4", "1"}}, {{"0.6", "1"}}));
  sock().deliver(
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.45","size":"2"}]}]})");
  EXPECT_EQ(s().bestBid, 0.45);
  rt.advance(10'000);
  EXPECT_EQ(json::parse(sock().sent().back()), json({{"action", "ping"}}));
}

TEST_F(MarketStreamTest, StreamedBookDuringRestSnapshotWinsAndBufferedBatchesApplyInOrder) {
  connect();
  sock().accept();
  EXPECT_EQ(s().bookStatus, BookStatus::connecting);
  sock().deliver(delta("BUY", "0.40", "5"));
  EXPECT_TRUE(s().bids->empty());  // buffered while the REST snapshot is in flight
  sock().deliver(streamed_book({{"0.45", "1"}}, {{"0.55", "2"}}));
  EXPECT_EQ(s().bookStatus, BookStatus::live);
  EXPECT_EQ(s().bestBid, 0.45);
  EXPECT_EQ(s().bids->at_price(0.40), 0);  // the delta came before the book
  sock().deliver(delta("BUY", "0.46", "1"));
  EXPECT_EQ(s().bestBid, 0.46);  // no longer buffering
  answer_book(book_body({{"0.30", "9"}}, {{"0.70", "9"}}));
  EXPECT_EQ(s().bestBid, 0.46);  // the abandoned REST answer changes nothing
}

TEST_F(MarketStreamTest, BatchesBufferedDuringSnapshotApplyInArrivalOrderOnTopOfIt) {
  connect();
  sock().accept();
  sock().deliver(delta("BUY", "0.40", "5"));
  sock().deliver(delta("BUY", "0.40", "7"));
  sock().deliver(delta("SELL", "0.52", "0"));
  answer_book(book_body({{"0.40", "1"}}, {{"0.52", "3"}, {"0.55", "1"}}));
  EXPECT_EQ(s().bids->at_price(0.40), 7);
  EXPECT_EQ(s().bestAsk, 0.55);
  EXPECT_EQ(log.last("book.snapshot")->at("buffer"), 3);
  EXPECT_EQ(s().bookStatus, BookStatus::live);
}

TEST_F(MarketStreamTest, SnapshotLastPriceFallsBackWhenUntrusted) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> bids, asks;
    const char* last;
    const char* tick;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      {"trusted", {{"0.40", "1"}}, {{"0.47", "1"}}, "0.42", "0.01", 0.42},
      {"zero: mid on the tick", {{"0.40", "1"}}, {{"0.47", "1"}}, "0", "0.05", 0.45},
      {"absent: mid", {{"0.40", "1"}}, {{"0.46", "1"}}, nullptr, nullptr, 0.43},
      {"far below the bid", {{"0.40", "1"}}, {{"0.46", "1"}}, "0.2", "0.01", 0.43},
      {"far above the ask", {{"0.40", "1"}}, {{"0.46", "1"}}, "0.57", "0.01", 0.43},
      {"only asks", {}, {{"0.61", "1"}}, "0", "0.01", 0.61},
      {"only bids", {{"0.33", "1"}}, {}, "garbage", "0.01", 0.33},
      {"empty book", {}, {}, "0", "0.01", std::nullopt},
  };
  for (const auto& c : cases) {
    stream.disconnect();
    connect();
    sock().accept();
    answer_book(book_body(c.bids, c.asks, c.last, c.tick));
    EXPECT_EQ(s().lastTradePrice, c.want) << c.name;
  }
}

TEST_F(MarketStreamTest, CrossedLiveBookResyncsOnceWithinTheSpacing) {
  go_live();
  rt.clear_requests();
  sock().deliver(delta("BUY", "0.55", "2"));  // crosses the 0.52 ask
  EXPECT_EQ(log.count("book.cruzou"), 1u);
  rt.advance(1'199);
  EXPECT_TRUE(pending("https://clob.test/book").empty());
  rt.advance(1);
  ASSERT_EQ(pending("https://clob.test/book").size(), 1u);
  EXPECT_EQ(s().bookStatus, BookStatus::resync);
  answer_book(book_body({{"0.48", "10"}}, {{"0.52", "8"}}));
  EXPECT_EQ(s().bookStatus, BookStatus::live);

  // Crossed again 1 s after the resync: the next one waits for the 5 s spacing.
  rt.clear_requests();
  rt.advance(1'000);
  sock().deliver(delta("BUY", "0.53", "1"));
  rt.advance(3'999 - 1'000);  // 3.999 s after the resync
  EXPECT_TRUE(pending("https://clob.test/book").empty());
  rt.advance(1'001);
  EXPECT_EQ(pending("https://clob.test/book").size(), 1u);
}

TEST_F(MarketStreamTest, SourceCrossedSnapshotSpacesResyncsBy30sAndShowsTheBanner) {
  mode = TransportMode::indirect;  // no reconciliation clock: every book request is a resync
  go_live();
  rt.clear_requests();
  sock().deliver(
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.55","size":"2"}]}]})");
  rt.advance(1'200);
  ASSERT_EQ(pending("https://relay.test/order/book/1111?fresca=1").size(), 1u);
  answer_book(book_body({{"0.55", "10"}}, {{"0.52", "8"}}));  // Polymarket itself crossed
  EXPECT_TRUE(s().cruzadoNaFonte);
  EXPECT_EQ(s().bookStatus, BookStatus::live);
  EXPECT_EQ(log.last("book.cruzadoNaFonte")->at("estado"), "comecou");
  auto banner = book_banner(s());
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->title_key, "ladder.bookCruzado");

  rt.clear_requests();
  sock().deliver(
      R"({"events":[{"type":"orderbook_update","bids":[{"price":"0.54","size":"1"}]}]})");
  rt.advance(29'999);  // still crossed, but 30 s must pass since the last resync
  EXPECT_TRUE(pending("https://relay.test/order/book").empty());
  rt.advance(1);
  ASSERT_EQ(pending("https://relay.test/order/book").size(), 1u);
  answer_book(book_body({{"0.48", "10"}}, {{"0.52", "8"}}));
  EXPECT_FALSE(s().cruzadoNaFonte);
  EXPECT_EQ(log.last("book.cruzadoNaFonte")->at("estado"), "acabou");
  EXPECT_FALSE(book_banner(s()));
}

TEST_F(MarketStreamTest, BannerFollowsTheBookStatus) {
  MarketData d;
  EXPECT_FALSE(book_banner(d));  // no book
  d.bestBid = 0.4;
  d.bookStatus = BookStatus::connecting;
  EXPECT_EQ(book_banner(d)->title_key, "ladder.semBook");
  d.bookStatus = BookStatus::resync;
  EXPECT_EQ(book_banner(d)->hint_key, "ladder.ressincronizandoAjuda");
  d.bookStatus = BookStatus::live;
  EXPECT_FALSE(book_banner(d));
  d.bookStatus = BookStatus::offline;
  d.cruzadoNaFonte = true;
  EXPECT_FALSE(book_banner(d));
}

TEST_F(MarketStreamTest, FailedSnapshotKeepsTheBookAndForcesAResyncLater) {
  go_live();
  rt.clear_requests();
  stream.ressincronizar();
  sock().deliver(delta("BUY", "0.49", "1"));
  answer_book("oops", 500);
  EXPECT_EQ(s().bestBid, 0.49);  // previous book kept, buffer still flushed
  EXPECT_EQ(log.last("book.snapshot.falhou")->at("erro"), "book snapshot 500: HTTP 500");
  EXPECT_TRUE(log.last("book.snapshot")->at("falhou").get<bool>());
  rt.clear_requests();
  rt.advance(4'999);  // forced, but still spaced 5 s from the failed resync
  EXPECT_TRUE(pending("https://clob.test/book").empty());
  rt.advance(1);
  EXPECT_EQ(pending("https://clob.test/book").size(), 1u);
}

TEST_F(MarketStreamTest, SilenceIsCuredOnceThenOnlyLoggedWithin120s) {
  go_live();
  sock().deliver(delta("BUY", "0.49", "1"));
  FakeSocketPeer* first = &sock();
  rt.advance(20'000);
  EXPECT_EQ(log.count("book.silencio"), 1u);
  rt.advance(25'000);  // 45 s quiet
  ASSERT_TRUE(first->client_close());
  EXPECT_EQ(first->client_close()->first, 4000);
  EXPECT_EQ(first->client_close()->second, "book mudo");
  EXPECT_EQ(log.count("book.silencio.cura"), 1u);

  rt.advance(2'000);  // back-off, then a new socket
  FakeSocketPeer* second = rt.last_socket();
  ASSERT_NE(second, first);
  second->accept();
  answer_book(book_body({{"0.48", "10"}}, {{"0.52", "8"}}));
  rt.advance(60'000);  // still silent, within 120 s of the cure
  EXPECT_FALSE(second->client_close());
  EXPECT_EQ(log.count("book.silencio.cura"), 1u);
  EXPECT_GE(log.count("book.silencio"), 2u);

  second->deliver(delta("BUY", "0.47", "2"));
  rt.advance(5'000);
  EXPECT_EQ(log.count("book.voltou"), 1u);
}

TEST_F(MarketStreamTest, FourthFailedConnectionShowsTheNoticeOnceAndAnOpenResetsIt) {
  connect();
  for (int i = 0; i < 6; ++i) {
    sock().refuse();
    rt.advance(10'250);
  }
  int notices = 0;
  for (const auto& t : toasts) notices += t.title.key == "book.desconectado";
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(toasts.back().destructive);
  const json* first = nullptr;
  for (const auto& e : log.entries) {
    if (e.first == "book.reconecta.em") {
      if (!first) first = &e.second;
    }
  }
  ASSERT_TRUE(first);
  EXPECT_GE(first->at("ms").get<int>(), 500);
  EXPECT_LT(first->at("ms").get<int>(), 750);
  EXPECT_GE(log.last("book.reconecta.em")->at("ms").get<int>(), 10'000);

  sock().accept();
  sock().drop();
  EXPECT_EQ(log.last("book.reconecta.em")->at("tentativa"), 0);
  for (int i = 0; i < 4; ++i) {
    rt.advance(10'250);
    sock().refuse();
  }
  notices = 0;
  for (const auto& t : toasts) notices += t.title.key == "book.desconectado";
  EXPECT_EQ(notices, 2);  // a new outage
}

TEST_F(MarketStreamTest, ConnectTwiceWhileConnectingOpensOneSocket) {
  connect();
  connect();
  EXPECT_EQ(rt.sockets().size(), 1u);
  sock().accept();
  connect();
  EXPECT_EQ(rt.sockets().size(), 1u);
}

TEST_F(MarketStreamTest, AutoMovesToTheRelayWhenTheDirectSocketNeverOpened) {
  mode = TransportMode::automatic;
  connect();
  EXPECT_EQ(sock().url(), kDirectWs);
  sock().refuse();
  EXPECT_EQ(log.count("book.cai.pro.indireto"), 1u);
  EXPECT_EQ(sock().url(), "wss://relay.test/ws/orderbook?token_id=1111");  // at once
  sock().accept();
  EXPECT_TRUE(stream.on_relay());
  sock().drop();
  rt.advance(10'250);
  EXPECT_EQ(sock().url(), "wss://relay.test/ws/orderbook?token_id=1111");  // for the session
}

TEST_F(MarketStreamTest, AutoStaysDirectAfterADirectSocketOpened) {
  mode = TransportMode::automatic;
  connect();
  sock().accept();
  sock().drop();
  rt.advance(10'250);
  EXPECT_EQ(sock().url(), kDirectWs);
  EXPECT_EQ(log.count("book.cai.pro.indireto"), 0u);
}

TEST_F(MarketStreamTest, ClockReconcilesEvery10sOnDirectAndAppliesDifferences) {
  go_live();
  rt.clear_requests();
  rt.advance(10'000);
  auto p = pending("https://clob.test/book");
  ASSERT_EQ(p.size(), 1u);
  p[0]->respond(200, book_body({{"0.48", "10"}, {"0.47", "5"}}, {{"0.52", "8"}, {"0.53", "4"}}));
  EXPECT_EQ(log.count("book.conferencia"), 0u);  // same book: nothing to do
  rt.advance(10'000);
  p = pending("https://clob.test/book");
  ASSERT_EQ(p.size(), 1u);
  p[0]->respond(200, book_body({{"0.48", "11"}}, {{"0.52", "8"}, {"0.53", "4"}}, "0.9", "0.001"));
  ASSERT_EQ(log.count("book.conferencia"), 1u);
  EXPECT_EQ(log.last("book.conferencia")->at("niveis"), 2);  // 0.48 changed, 0.47 gone
  EXPECT_EQ(s().bids->at_price(0.48), 11);
  EXPECT_EQ(s().tickSize, 0.01);  // reconciliation keeps tick and last price
  EXPECT_EQ(s().lastTradePrice, 0.5);
}

TEST_F(MarketStreamTest, RelaySessionHasNoReconciliationClock) {
  mode = TransportMode::indirect;
  connect();
  sock().accept();
  answer_book(book_body({{"0.4", "1"}}, {{"0.6", "1"}}));
  rt.clear_requests();
  rt.advance(30'000);
  EXPECT_TRUE(pending("https://relay.test/order/book").empty());
}

TEST_F(MarketStreamTest, OrderReconciliationWaits300msAndIsDebounced) {
  go_live();
  rt.clear_requests();
  stream.conferirBook();
  stream.conferirBook();  // within 1.5 s: ignored
  rt.advance(299);
  EXPECT_TRUE(pending("https://clob.test/book").empty());
  rt.advance(1);
  auto p = pending("https://clob.test/book");
  ASSERT_EQ(p.size(), 1u);
  p[0]->respond(200, book_body({{"0.48", "10"}, {"0.47", "5"}}, {{"0.52", "8"}, {"0.53", "4"}}));
  rt.advance(1'000);
  stream.conferirBook();  // 1.3 s after the accepted one
  rt.advance(300);
  EXPECT_TRUE(pending("https://clob.test/book").empty());
  stream.conferirBook();  // 1.6 s
  rt.advance(300);
  EXPECT_EQ(pending("https://clob.test/book").size(), 1u);
}

TEST_F(MarketStreamTest, DisconnectResetsTheStoreSavesVolumeAndDropsLateAnswers) {
  go_live();
  sock().deliver(
      R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"12"})");
  stream.ressincronizar();
  stream.disconnect();
  EXPECT_EQ(s().bookStatus, BookStatus::offline);
  EXPECT_FALSE(s().isConnected);
  EXPECT_TRUE(s().bids->empty());
  EXPECT_EQ(s().bestAsk, 1);
  EXPECT_FALSE(s().lastTradePrice);
  EXPECT_TRUE(s().volumeByPrice->empty());
  ASSERT_TRUE(cache.values.count("quorvane_vol_1111"));
  answer_book(book_body({{"0.3", "1"}}, {}));  // a late answer of the old session
  EXPECT_TRUE(s().bids->empty());
  rt.clear_requests();
  rt.advance(60'000);  // nothing of the old session keeps running
  EXPECT_EQ(rt.pending_timers(), 0u);
  EXPECT_TRUE(rt.requests().empty());
  EXPECT_EQ(rt.sockets().size(), 1u);

  connect();  // the profile comes back from the cache
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 12);
}

TEST_F(MarketStreamTest, MarketNoticeBecomesADestructiveToast) {
  mode = TransportMode::indirect;
  go_live();
  sock().deliver(R"({"events":[{"type":"error","message":"mercado suspenso"}]})");
  ASSERT_EQ(toasts.back().title.key, "book.avisoDoMercado");
  EXPECT_EQ(toasts.back().description,
            std::vector<foundation::Phrase>{foundation::Phrase::literal("mercado suspenso")});
  EXPECT_TRUE(toasts.back().destructive);
}

// ---- volume history

std::string trades_page(std::vector<json> rows, const char* next = nullptr) {
  json j = {{"data", rows}, {"pagination", {{"next_cursor", next ? next : ""}}}};
  return j.dump();
}

json row(const char* asset, double price, double size, double ts) {
  return {{"asset", asset}, {"price", price}, {"size", size}, {"timestamp", ts}};
}

TEST_F(MarketStreamTest, HistoryMergesLiveCaptureCountingEachTradeOnce) {
  go_live();
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  const double now_s = static_cast<double>(rt.now_ms()) / 1000.0;
  // Received during the load: one already in the history, one newer than it.
  sock().deliver(R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"3"})");
  rt.advance(5'000);
  sock().deliver(R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"4"})");
  auto p = pending("https://data.test/v2/trades");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0]->url().find("condition=0xc0ffee"), std::string::npos);
  EXPECT_NE(p[0]->url().find("taker_only=true"), std::string::npos);
  EXPECT_NE(p[0]->url().find("limit=1000"), std::string::npos);
  p[0]->respond(200,
                trades_page({row(kToken, 0.5, 3, now_s + 1), row(kToken, 0.47, 10, now_s - 100),
                             row(kOpposite, 0.30, 6, now_s - 50), row(kToken, 0, 5, now_s),
                             row(kToken, 1, 5, now_s), row(kToken, 0.4, 0, now_s),
                             row("9999", 0.4, 1, now_s)}));
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 3 + 4);  // history 3, the newer live 4
  EXPECT_EQ(s().volumeByPrice->at_price(0.47), 10);
  EXPECT_EQ(s().volumeByPrice->at_price(0.7), 6);  // opposite token at 1 - p
  const json* h = log.last("volume.historico");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->at("usados"), 3);
  EXPECT_EQ(h->at("descartados"), 4);
  EXPECT_EQ(h->at("aoVivo"), 1);
  EXPECT_EQ(h->at("aoVivoJaNoHistorico"), 1);

  stream.carregarVolumeHistorico(kCondition, kOpposite);  // within a minute
  EXPECT_EQ(log.count("volume.historico.pulou"), 1u);
  EXPECT_TRUE(pending("https://data.test/v2/trades").empty());
  rt.advance(60'000);
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  EXPECT_EQ(pending("https://data.test/v2/trades").size(), 1u);
}

TEST_F(MarketStreamTest, HistorySnapsToTheTickGrid) {
  connect();
  sock().accept();
  answer_book(book_body({{"0.480", "10"}}, {{"0.520", "8"}}, "0.5", "0.001"));
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  pending("https://data.test/v2/trades")[0]->respond(
      200, trades_page({row(kToken, 0.4826, 2, 1), row(kToken, 0.4824, 1, 1)}));
  EXPECT_EQ(s().volumeByPrice->at_price(0.483), 2);
  EXPECT_EQ(s().volumeByPrice->at_price(0.482), 1);
}

TEST_F(MarketStreamTest, HistoryFollowsPagesAndStopsAfterTwenty) {
  go_live();
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  for (int page = 0; page < 20; ++page) {
    auto p = pending("https://data.test/v2/trades");
    ASSERT_EQ(p.size(), 1u) << page;
    if (page > 0) {
      EXPECT_NE(p[0]->url().find("cursor=c" + std::to_string(page)), std::string::npos);
    }
    const std::string next = "c" + std::to_string(page + 1);
    p[0]->respond(200, trades_page({row(kToken, 0.5, 1, 1)}, next.c_str()));
  }
  EXPECT_TRUE(pending("https://data.test/v2/trades").empty());
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 20);
  ASSERT_TRUE(log.last("volume.historico.cortado"));
  EXPECT_EQ(log.last("volume.historico.cortado")->at("linhas"), 20);
}

TEST_F(MarketStreamTest, FailedHistoryLeavesTheProfileAndAutoFallsBackToTheRelay) {
  go_live();
  sock().deliver(R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"3"})");
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  pending("https://data.test/v2/trades")[0]->respond(503, "");
  EXPECT_EQ(log.last("volume.historico.falhou")->at("motivo"), "trades 503: HTTP 503");
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 3);

  mode = TransportMode::automatic;
  stream.carregarVolumeHistorico(kCondition, kOpposite);  // a failure does not arm the guard
  pending("https://data.test/v2/trades")[0]->respond(500, "");
  auto relay = pending("https://relay.test/data/trades?market=0xc0ffee&limit=20000");
  ASSERT_EQ(relay.size(), 1u);
  relay[0]->respond(200, json::array({row(kToken, 0.6, 2, 1)}).dump());
  EXPECT_EQ(s().volumeByPrice->at_price(0.6), 2);
  // The streamed trade is newer than the history: the data API has not seen it yet.
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 3);
}

TEST_F(MarketStreamTest, OppositeVolumeIsAddedOnlyWhenUsable) {
  go_live();
  stream.somarVolumeOposto(0.7, 6);
  stream.somarVolumeOposto(0, 6);
  stream.somarVolumeOposto(0.7, -1);
  stream.somarVolumeOposto(0.7, std::nan(""));
  EXPECT_EQ(s().volumeByPrice->at_price(0.7), 6);
  EXPECT_EQ(s().volumeByPrice->size(), 1u);
}

// ---- repairs

TEST_F(MarketStreamTest, ReconciliationReplaysTheChangesThatArrivedDuringItsFetch) {
  go_live();
  rt.clear_requests();
  rt.advance(10'000);  // the clock reconciles
  auto p = pending("https://clob.test/book");
  ASSERT_EQ(p.size(), 1u);
  // While the fetch is out, the 0.47 bid is taken and a 0.49 bid joins.
  sock().deliver(delta("BUY", "0.47", "0"));
  sock().deliver(delta("BUY", "0.49", "2"));
  // The exchange's picture predates both; on it the 0.53 ask had really grown.
  p[0]->respond(200, book_body({{"0.48", "10"}, {"0.47", "5"}}, {{"0.52", "8"}, {"0.53", "6"}}));
  EXPECT_EQ(s().bids->at_price(0.47), 0);  // no phantom level
  EXPECT_EQ(s().bids->at_price(0.49), 2);
  EXPECT_EQ(s().asks->at_price(0.53), 6);  // the real difference is still repaired
  ASSERT_TRUE(log.last("book.conferencia"));
  EXPECT_EQ(log.last("book.conferencia")->at("niveis"), 1);
}

TEST_F(MarketStreamTest, AFeedSpeakingAgainAfterAQuietSpellIsCheckedAgainstASnapshot) {
  // A socket can go mute while its keep-alive answers; what it missed is never resent.
  mode = TransportMode::indirect;
  connect();
  sock().accept();
  answer_book(book_body({{"0.48", "10"}, {"0.47", "5"}}, {{"0.52", "8"}}));
  const auto relay_bid = [](const char* price, const char* size) {
    return json(
               {{"events",
                 {{{"type", "orderbook_update"}, {"bids", {{{"price", price}, {"size", size}}}}}}}})
        .dump();
  };
  rt.clear_requests();
  rt.advance(2'000);
  sock().deliver(relay_bid("0.46", "1"));
  EXPECT_TRUE(pending("https://relay.test/order/book").empty()) << "a short pause is no gap";
  rt.advance(4'000);  // meanwhile the 0.47 bid was taken, and the socket said nothing
  sock().deliver(relay_bid("0.45", "3"));
  auto p = pending("https://relay.test/order/book");
  ASSERT_EQ(p.size(), 1u);
  sock().deliver(relay_bid("0.44", "2"));  // arrives during the fetch: replayed on its answer
  p[0]->respond(200, book_body({{"0.48", "10"}, {"0.46", "1"}, {"0.45", "3"}}, {{"0.52", "8"}}));
  EXPECT_EQ(s().bids->at_price(0.47), 0);
  EXPECT_EQ(s().bids->at_price(0.45), 3);
  EXPECT_EQ(s().bids->at_price(0.44), 2);
  ASSERT_TRUE(log.last("book.conferencia"));
  EXPECT_EQ(log.last("book.conferencia")->at("niveis"), 1);
}

TEST_F(MarketStreamTest, StreamedBookAfterAReconnectBringsTheCurrentPrice) {
  struct Case {
    const char* name;
    const char* last;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"trusted", "0.36", 0.36},
      {"far outside the book: the current price stays", "0.9", 0.40},
  };
  mode = TransportMode::indirect;
  for (const auto& c : cases) {
    stream.disconnect();
    rt.run_until_idle();  // the dropped REST call of the last case goes
    connect();
    sock().accept();
    answer_book(book_body({{"0.38", "5"}}, {{"0.42", "5"}}, "0.40"));
    ASSERT_EQ(s().lastTradePrice, 0.40) << c.name;
    sock().drop();
    rt.advance(1'000);  // the reconnect
    sock().accept();    // a resync snapshot goes out
    ASSERT_EQ(s().bookStatus, BookStatus::resync) << c.name;
    // The relay's book comes first and wins over the REST answer.
    const json book = {{"events",
                        {{{"type", "orderbook_update"},
                          {"snapshot", true},
                          {"bids", {{{"price", "0.35"}, {"size", "9"}}}},
                          {"asks", {{{"price", "0.37"}, {"size", "9"}}}},
                          {"tick_size", "0.01"},
                          {"last_trade_price", c.last}}}}};
    sock().deliver(book.dump());
    EXPECT_EQ(s().bookStatus, BookStatus::live) << c.name;
    EXPECT_EQ(s().bestBid, 0.35) << c.name;
    EXPECT_EQ(s().lastTradePrice, c.want) << c.name;
  }
}

TEST_F(MarketStreamTest, ExchangeBookWithoutTickOrLastPriceTakesThemFromTheRestAnswer) {
  struct Case {
    const char* name;
    bool trade_before_answer;
    double want_last;
  };
  const Case cases[] = {
      {"the REST answer's last price", false, 0.503},
      {"a trade since the book stands", true, 0.51},
  };
  for (const auto& c : cases) {
    stream.disconnect();
    connect();
    sock().accept();
    // The exchange's documented book message: no tick size, no last trade price.
    sock().deliver(R"({"event_type":"book","asset_id":"1111","market":"0xc0ffee",
        "bids":[{"price":".480","size":"30"},{"price":".479","size":"20"}],
        "asks":[{"price":".521","size":"25"}],"timestamp":"123456789000","hash":"0x0...."})");
    ASSERT_EQ(s().bookStatus, BookStatus::live) << c.name;
    if (c.trade_before_answer) {
      sock().deliver(
          R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.51","size":"1"})");
    }
    answer_book(book_body({{"0.300", "1"}}, {{"0.700", "1"}}, "0.503", "0.001"));
    EXPECT_EQ(s().tickSize, 0.001) << c.name;
    EXPECT_EQ(s().lastTradePrice, c.want_last) << c.name;
    EXPECT_EQ(s().bestBid, 0.48) << c.name;  // the streamed sides stand
  }
}

TEST_F(MarketStreamTest, TickChangeWithoutAFreshBookRefillsTheBookFromASnapshot) {
  go_live();
  rt.clear_requests();
  sock().deliver(R"({"event_type":"tick_size_change","asset_id":"1111","market":"0xc0ffee",
      "old_tick_size":"0.01","new_tick_size":"0.001","timestamp":"100000000"})");
  EXPECT_EQ(s().tickSize, 0.001);
  EXPECT_TRUE(s().bids->empty());
  rt.advance(1);
  answer_book(book_body({{"0.481", "10"}}, {{"0.519", "8"}}, "0.5", "0.001"));
  EXPECT_EQ(s().bestBid, 0.481);
  EXPECT_EQ(s().bestAsk, 0.519);
  EXPECT_EQ(s().tickSize, 0.001);
  EXPECT_EQ(s().bookStatus, BookStatus::live);
}

TEST_F(MarketStreamTest, EndingTheStreamCachesTheVolumeSinceTheLastSave) {
  MarketDataStore other;
  auto own = std::make_unique<MarketStream>(
      other,
      MarketStreamDeps{
          rt, MarketEndpoints{[] { return std::string(kDirectWs); }, {}, [this] { return mode; }},
          books, history, log, cache});
  own->connect(kToken);
  sock().accept();
  answer_book(book_body({{"0.48", "10"}}, {{"0.52", "8"}}));
  sock().deliver(
      R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"12"})");
  rt.advance(500);  // inside the 2 s between saves
  EXPECT_TRUE(read_volume_cache(cache, kToken, rt.now_ms()).empty());
  own.reset();  // the window closes
  EXPECT_EQ(read_volume_cache(cache, kToken, rt.now_ms()).at_price(0.5), 12);
}

TEST_F(MarketStreamTest, SecondHistoryLoadWhileOneRunsKeepsTheTradesSeenMeanwhile) {
  go_live();
  const double now_s = static_cast<double>(rt.now_ms()) / 1000.0;
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  rt.advance(1'000);
  sock().deliver(R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"4"})");
  stream.carregarVolumeHistorico(kCondition, kOpposite);  // e.g. back to live after a resync
  auto p = pending("https://data.test/v2/trades");
  ASSERT_EQ(p.size(), 1u);
  p[0]->respond(200, trades_page({row(kToken, 0.47, 10, now_s - 100)}));
  EXPECT_EQ(s().volumeByPrice->at_price(0.47), 10);
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 4);
}

TEST_F(MarketStreamTest, LiveTradesTheHistoryDoesNotHaveYetSurviveTheLoad) {
  go_live();
  const double first_s = static_cast<double>(rt.now_ms()) / 1000.0;
  sock().deliver(
      R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.47","size":"2"})");
  rt.advance(5'000);
  sock().deliver(R"({"event_type":"last_trade_price","asset_id":"1111","price":"0.5","size":"3"})");
  rt.advance(1'000);
  stream.carregarVolumeHistorico(kCondition, kOpposite);
  // The data API has the first trade (its newest) but not yet the second.
  pending("https://data.test/v2/trades")[0]->respond(
      200, trades_page({row(kToken, 0.47, 2, first_s + 1)}));
  EXPECT_EQ(s().volumeByPrice->at_price(0.47), 2);  // counted once
  EXPECT_EQ(s().volumeByPrice->at_price(0.5), 3);
  EXPECT_EQ(log.last("volume.historico")->at("aoVivo"), 1);
  EXPECT_EQ(log.last("volume.historico")->at("aoVivoJaNoHistorico"), 1);
}

}  // namespace
}  // namespace quorvane::marketdata
