// A window's user-stream bookkeeping driven with event sequences: each leg counted once,
// failed trades taken back, the pushed-live orders, the missing-order check and the fills
// seen. A small position stands in for the real one so the tests can check the shares.
#include "orders/fill_tracker.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/tests/temp_dir.h"
#include "orders/tests/documented_user_messages.h"
#include "runtime/fake_runtime.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::Decimal;
using relay::Side;
using testing::kDocMakerOrder;
using testing::kDocToken;
using testing::kDocumentedOrder;
using testing::kDocumentedTrade;

constexpr const char* kToken = kDocToken;
constexpr const char* kOpposite = "222";
constexpr const char* kCondition = "0xcond";

Decimal dec(const char* text) { return *Decimal::parse(text); }

/// Shares per token from cumulative matched quantities, as the position counts them.
struct FakePosition {
  std::map<std::string, Decimal> counted;  // order id
  std::map<std::string, Decimal> shares;   // token
  std::vector<MatchInput> calls;

  ApplyResult apply(const MatchInput& in) {
    calls.push_back(in);
    if (in.token != kToken && in.token != kOpposite) return ApplyResult::unhandled;
    Decimal delta = in.matched - counted[in.order_id];
    if (delta <= relay::kCent) return ApplyResult::nofill;
    counted[in.order_id] = in.matched;
    shares[in.token] = shares[in.token] + (in.side == Side::buy ? delta : Decimal() - delta);
    return ApplyResult::filled;
  }
  void undo(const FillLeg& leg, Decimal quantity) {
    counted[leg.order_id] = counted[leg.order_id] - quantity;
    shares[leg.token] =
        shares[leg.token] - (leg.side == Side::buy ? quantity : Decimal() - quantity);
  }
};

struct Fixture {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences prefs{store, "main", rt};
  FakePosition position;
  std::vector<std::pair<std::string, json>> logged;
  std::set<std::string> own_ids;
  std::set<std::string> dead;
  std::vector<std::string> calls;  // "port:id"
  std::vector<relay::Order> read_list;
  std::map<std::string, json> probe_answers;
  std::vector<std::string> probed;
  std::vector<Side> tones;
  int refreshes = 0;
  int requests = 0;
  int resyncs = 0;
  bool book_live = true;
  Decimal book_size;
  std::unique_ptr<FillTracker> tracker;

  Fixture() { make(); }

  void make() {
    FillTrackerPorts p;
    p.apply_matched = [this](const MatchInput& in) { return position.apply(in); };
    p.undo_leg = [this](const FillLeg& leg, Decimal q, const std::string& key) {
      calls.push_back("undo:" + key);
      position.undo(leg, q);
    };
    p.correct_fill_price = [this](const std::string& id, const std::string&, Side, Decimal q,
                                  Decimal price) {
      calls.push_back("correct:" + id + ":" + q.text() + "@" + price.text());
    };
    p.refresh_position = [this] { ++refreshes; };
    p.request_orders = [this] { ++requests; };
    p.is_dead = [this](const std::string& id) { return dead.contains(id); };
    auto record = [this](const char* port) {
      return [this, port](const std::string& id) { calls.push_back(std::string(port) + ":" + id); };
    };
    p.mark_dead = [this, record](const std::string& id) {
      dead.insert(id);
      record("dead")(id);
    };
    p.release_reservation = record("release");
    p.drop_pending = record("pending");
    p.drop_in_flight = record("inflight");
    p.on_placement_retry = record("placement");
    p.forget_retry = record("forget");
    p.update_matched = [this](const std::string& id, Decimal m) {
      calls.push_back("matched:" + id + ":" + m.text());
    };
    p.on_trade_status = [this](const std::string& id, const std::string& s) {
      calls.push_back("settle:" + id + ":" + s);
    };
    p.is_known_order = [this](const std::string& id) { return own_ids.contains(id); };
    p.read_order = [this](std::string id) -> runtime::Task<std::optional<json>> {
      probed.push_back(id);
      auto it = probe_answers.find(id);
      if (it == probe_answers.end()) co_return std::nullopt;
      co_return it->second;
    };
    p.book_live = [this] { return book_live; };
    p.book_size_at = [this](Side, Decimal) { return book_size; };
    p.resync = [this] { ++resyncs; };
    p.play_tone = [this](Side s) { tones.push_back(s); };
    p.read_list = [this] { return read_list; };
    tracker = std::make_unique<FillTracker>(
        FillTrackerDeps{rt, &prefs,
                        [this](std::string_view tag, foundation::DiagData d) {
                          logged.emplace_back(std::string(tag), json::parse(d.dump()));
                        }},
        std::move(p));
    tracker->set_market(kToken, kOpposite, kCondition);
  }

  int count(std::string_view tag) const {
    return static_cast<int>(
        std::count_if(logged.begin(), logged.end(), [&](const auto& e) { return e.first == tag; }));
  }
  bool called(const std::string& what) const {
    return std::find(calls.begin(), calls.end(), what) != calls.end();
  }
  Decimal shares(const std::string& token = kToken) { return position.shares[token]; }
};

json trade(const std::string& id, const std::string& order, const char* status, const char* size,
           const char* side = "BUY", const char* price = "0.5") {
  return json{
      {"event_type", "trade"}, {"id", id},     {"trader_side", "TAKER"}, {"taker_order_id", order},
      {"asset_id", kToken},    {"side", side}, {"size", size},           {"price", price},
      {"status", status}};
}

json order(const std::string& id, const char* status, const char* type, const char* matched,
           const char* original = "10", const char* side = "BUY", const char* token = kToken) {
  return json{{"event_type", "order"},
              {"id", id},
              {"asset_id", token},
              {"side", side},
              {"price", "0.5"},
              {"original_size", original},
              {"size_matched", matched},
              {"status", status},
              {"type", type}};
}

// ---- documented messages

TEST(FillTracker, DocumentedPlacementThenMakerTradeBooksTheOwnSellOnce) {
  Fixture f;
  f.tracker->on_text(kDocumentedOrder);
  EXPECT_TRUE(f.called(std::string("placement:") + kDocMakerOrder));
  ASSERT_EQ(f.tracker->pushed_live().size(), 1u);  // reported live, not read yet

  f.tracker->on_text(kDocumentedTrade);
  EXPECT_EQ(f.shares(), dec("-10"));
  EXPECT_EQ(f.tracker->counted_by_trades(kDocMakerOrder), dec("10"));
  EXPECT_EQ(f.position.calls.back().origin, "trade:MATCHED");
  EXPECT_TRUE(f.called(std::string("correct:") + kDocMakerOrder + ":10@0.57"));
  EXPECT_TRUE(f.called("settle:28c4d2eb-bbea-40e7-a9f0-b2fdb56b2c2e:MATCHED"));
  EXPECT_EQ(f.tones, std::vector<Side>{Side::sell});
  ASSERT_EQ(f.tracker->fills_seen().size(), 1u);
  EXPECT_FALSE(f.tracker->fills_seen()[0].second.t);
  ASSERT_EQ(f.tracker->local_fills().size(), 1u);
  EXPECT_EQ(f.tracker->local_fills()[0].fill.side, Side::sell);

  // A filled trade refreshes the position 8.5 s later.
  int before = f.refreshes;
  f.rt.advance(8'499);
  EXPECT_EQ(f.refreshes, before);
  f.rt.advance(1);
  EXPECT_EQ(f.refreshes, before + 1);
}

TEST(FillTracker, DocumentedTradeOfSomeoneElsesOrdersBooksNothing) {
  Fixture f;  // the trader's order ids are not in the trade
  f.tracker->on_text(kDocumentedTrade);
  EXPECT_EQ(f.shares(), Decimal());
  EXPECT_TRUE(f.position.calls.empty());
  EXPECT_TRUE(f.tracker->fills_seen().empty());
  EXPECT_EQ(f.count("ws.trade"), 1);
}

// ---- trades

TEST(FillTracker, RepeatedDeliveriesCountOnceAndOnlyAddTheHash) {
  Fixture f;
  f.tracker->handle_trade(trade("t1", "0xo", "MATCHED", "10"));
  json mined = trade("t1", "0xo", "TRADE_STATUS_MINED", "10");
  mined["transaction_hash"] = "0xhash";
  f.tracker->handle_trade(mined);
  mined["status"] = "confirmed";
  f.tracker->handle_trade(mined);

  EXPECT_EQ(f.shares(), dec("10"));
  EXPECT_EQ(f.position.calls.size(), 1u);
  EXPECT_EQ(f.tones.size(), 1u);
  ASSERT_EQ(f.tracker->fills_seen().size(), 1u);
  EXPECT_EQ(f.tracker->fills_seen()[0].second.h, "0xhash");
  EXPECT_EQ(f.tracker->local_fills().size(), 1u);
}

TEST(FillTracker, SplitMatchSharingItsTimeCountsEveryBucket) {
  Fixture f;
  for (int bucket = 0; bucket < 3; ++bucket) {
    json t = trade("t-" + std::to_string(bucket), "0xo", "MATCHED", bucket == 2 ? "2" : "4");
    t["match_time"] = "1700000000";
    t["bucket_index"] = bucket;
    EXPECT_EQ(f.tracker->handle_trade(t), ApplyResult::filled);
  }
  EXPECT_EQ(f.tracker->counted_by_trades("0xo"), dec("10"));
  EXPECT_EQ(f.shares(), dec("10"));
  EXPECT_EQ(f.position.calls.back().matched, dec("10"));  // cumulative, not the bucket
  EXPECT_EQ(f.tracker->fills_seen().size(), 3u);
}

TEST(FillTracker, AFailedTradeTakesBackExactlyWhatItAdded) {
  Fixture f;
  f.tracker->handle_trade(trade("t1", "0xo", "MATCHED", "4"));
  f.tracker->handle_trade(trade("t2", "0xo", "MATCHED", "6"));
  ASSERT_EQ(f.shares(), dec("10"));

  f.tracker->handle_trade(trade("t1", "0xo", "trade_status_failed", "4"));
  EXPECT_EQ(f.shares(), dec("6"));
  EXPECT_EQ(f.tracker->counted_by_trades("0xo"), dec("6"));
  EXPECT_EQ(f.tracker->failed_quantity("0xo"), dec("4"));
  EXPECT_TRUE(f.called("undo:t1:0xo"));
  ASSERT_EQ(f.tracker->fills_seen().size(), 1u);
  EXPECT_EQ(f.tracker->fills_seen()[0].first, "t2:0xo");
  ASSERT_EQ(f.tracker->local_fills().size(), 1u);
  EXPECT_EQ(f.count("trade.falhou"), 1);

  // A second FAILED delivery changes nothing more.
  f.tracker->handle_trade(trade("t1", "0xo", "FAILED", "4"));
  EXPECT_EQ(f.tracker->failed_quantity("0xo"), dec("4"));
  EXPECT_EQ(f.shares(), dec("6"));

  // The order still says 10 matched: the failed 4 are not counted again.
  f.tracker->handle_order(order("0xo", "MATCHED", "UPDATE", "10"));
  EXPECT_EQ(f.position.calls.back().matched, dec("6"));
  EXPECT_EQ(f.shares(), dec("6"));
  EXPECT_EQ(f.count("order.desconta.falhado"), 1);
}

TEST(FillTracker, AFailedTradeNeverSeenOnlyEntersTheLedger) {
  Fixture f;
  EXPECT_EQ(f.tracker->handle_trade(trade("t9", "0xo", "FAILED", "10")), ApplyResult::nofill);
  EXPECT_TRUE(f.position.calls.empty());
  EXPECT_TRUE(f.tracker->fills_seen().empty());
  EXPECT_EQ(f.tracker->failed_quantity("0xo"), dec("10"));

  struct Case {
    const char* size_matched;
    const char* net;
  };
  for (const Case& c : std::vector<Case>{{"10", "0"}, {"10.005", "0"}, {"15", "5"}}) {
    f.tracker->handle_order(order("0xo", "MATCHED", "UPDATE", c.size_matched));
    EXPECT_EQ(f.position.calls.back().matched, dec(c.net)) << c.size_matched;
  }
  EXPECT_EQ(f.shares(), dec("5"));
}

TEST(FillTracker, RetryingChangesNothing) {
  Fixture f;
  for (const char* status : {"RETRYING", "TRADE_STATUS_RETRYING", "retrying"}) {
    EXPECT_EQ(f.tracker->handle_trade(trade("t1", "0xo", status, "10")), ApplyResult::nofill);
  }
  EXPECT_TRUE(f.position.calls.empty());
  EXPECT_TRUE(f.tracker->fills_seen().empty());
  EXPECT_EQ(f.tracker->failed_quantity("0xo"), Decimal());
  EXPECT_TRUE(f.tones.empty());
}

// ---- order events

TEST(FillTracker, OrderOfAnotherMarketIsUnhandledAndRefreshesThreeTimes) {
  Fixture f;
  json relayed{{"type", "user_order"},
               {"token_id", kToken},
               {"status", "MATCHED"},
               {"payload", order("0xo", "MATCHED", "UPDATE", "5", "10", "BUY", "999")}};
  relayed["payload"]["token_id"] = "999";
  f.tracker->on_text(relayed.dump());
  EXPECT_EQ(f.requests, 1);
  EXPECT_EQ(f.refreshes, 1);
  EXPECT_EQ(f.count("order.descartado"), 1);
  EXPECT_EQ(f.logged.back().second["motivo"], "token");
  f.rt.advance(1'499);
  EXPECT_EQ(f.refreshes, 1);
  f.rt.advance(1);
  EXPECT_EQ(f.refreshes, 2);
  f.rt.advance(2'500);
  EXPECT_EQ(f.refreshes, 3);
  f.rt.advance(60'000);
  EXPECT_EQ(f.refreshes, 3);
}

TEST(FillTracker, EventsOfOtherTokensAreDroppedBeforeAnything) {
  Fixture f;
  f.tracker->on_text(order("0xo", "LIVE", "PLACEMENT", "0", "10", "BUY", "999").dump());
  EXPECT_EQ(f.requests, 0);
  EXPECT_EQ(f.refreshes, 0);
  EXPECT_EQ(f.count("ws.bruto"), 1);
}

TEST(FillTracker, OrderEventsTellTheBookkeeping) {
  Fixture f;
  f.tracker->handle_order(order("0xa", "LIVE", "PLACEMENT", "0"));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"inflight:0xa", "placement:0xa"}));
  EXPECT_TRUE(f.position.calls.back().placement);
  EXPECT_EQ(f.position.calls.back().origin, "PLACEMENT");

  f.calls.clear();
  f.tracker->handle_order(order("0xa", "MATCHED", "UPDATE", "10"));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"inflight:0xa", "matched:0xa:10", "release:0xa"}));

  f.calls.clear();
  f.tracker->handle_order(order("0xb", "CANCELED", "CANCELLATION", "0"));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"inflight:0xb", "dead:0xb", "pending:0xb",
                                               "release:0xb", "forget:0xb"}));
  EXPECT_TRUE(f.position.calls.back().cancel);

  // Unusable fields: dropped, but a terminal status still kills the order.
  f.calls.clear();
  json bad = order("0xc", "CANCELED", "CANCELLATION", "0");
  bad["side"] = "HOLD";
  EXPECT_EQ(f.tracker->handle_order(bad), ApplyResult::unhandled);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"dead:0xc", "release:0xc"}));
  bad = order("0xd", "LIVE", "PLACEMENT", "x");
  EXPECT_EQ(f.tracker->handle_order(bad), ApplyResult::unhandled);
  EXPECT_FALSE(f.dead.contains("0xd"));
  EXPECT_EQ(f.logged.back().second["motivo"], "campos");
  EXPECT_EQ(f.tracker->handle_order(json("text")), ApplyResult::unhandled);
}

// ---- pushed-live orders

TEST(FillTracker, PushedLiveOrderStaysFiveMinutesUnlessDeadOrNearlyFilled) {
  Fixture f;
  f.tracker->handle_order(order("0xa", "LIVE", "PLACEMENT", "0"));
  f.tracker->handle_order(order("0xsmall", "MATCHED", "UPDATE", "6"));  // 4 remain
  auto pushed = f.tracker->pushed_live();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].id, "0xa");

  // Listed by the read: not pushed, but remembered.
  f.read_list = {pushed[0]};
  EXPECT_TRUE(f.tracker->pushed_live().empty());
  f.read_list.clear();
  f.rt.advance(299'000);
  EXPECT_EQ(f.tracker->pushed_live().size(), 1u);
  f.rt.advance(1'001);
  EXPECT_TRUE(f.tracker->pushed_live().empty());
}

TEST(FillTracker, ProbesOldEnoughPushedOrdersWhenTheListChanges) {
  Fixture f;
  f.probe_answers["0xa"] = json{{"order", {{"status", "CANCELED"}}}};
  f.probe_answers["0xb"] = json{{"status", "LIVE"}, {"size_matched", "3"}};
  f.tracker->handle_order(order("0xa", "LIVE", "PLACEMENT", "0"));
  f.rt.advance(1'000);
  f.tracker->handle_order(order("0xb", "LIVE", "PLACEMENT", "0"));
  EXPECT_TRUE(f.probed.empty());  // both younger than 3 s

  f.rt.advance(3'000);
  f.tracker->handle_order(order("0xc", "LIVE", "PLACEMENT", "0"));
  EXPECT_EQ(f.probed, (std::vector<std::string>{"0xa", "0xb"}));
  EXPECT_TRUE(f.dead.contains("0xa"));
  auto pushed = f.tracker->pushed_live();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].id, "0xb");
  EXPECT_EQ(pushed[0].size_matched, dec("3"));
  EXPECT_EQ(f.count("ordem.verdade"), 1);

  // Probed 0xb is not probed again within 10 s, even when the list changes.
  f.probed.clear();
  f.rt.advance(4'000);
  f.tracker->handle_order(order("0xd", "LIVE", "PLACEMENT", "0"));
  EXPECT_EQ(f.probed, (std::vector<std::string>{"0xc"}));
}

TEST(FillTracker, KnowsMakerLegsOfOrdersItSawLive) {
  Fixture f;  // no read yet: the placement alone makes the order the trader's
  f.tracker->on_text(kDocumentedOrder);
  json t = json::parse(kDocumentedTrade);
  t["maker_orders"].push_back({{"asset_id", kToken},
                               {"matched_amount", "5"},
                               {"order_id", "0xsomeone-else"},
                               {"price", "0.57"}});
  t["size"] = "15";
  f.tracker->on_text(t.dump());
  EXPECT_EQ(f.shares(), dec("-10"));
  EXPECT_EQ(f.tracker->fills_seen().size(), 1u);
}

// ---- missing-order check

TEST(FillTracker, MissingOrderResyncsTheBookAtMostEveryThirtySeconds) {
  Fixture f;
  f.tracker->handle_order(order("0xa", "LIVE", "PLACEMENT", "0"));
  f.rt.advance(5'999);
  EXPECT_EQ(f.resyncs, 0);
  f.rt.advance(1);
  EXPECT_EQ(f.resyncs, 1);
  EXPECT_EQ(f.count("book.mudo"), 1);

  f.rt.advance(10'000);
  f.tracker->handle_order(order("0xb", "LIVE", "PLACEMENT", "0"));
  f.rt.advance(6'000);
  EXPECT_EQ(f.resyncs, 1);  // within 30 s of the last

  struct Case {
    const char* name;
    bool live;
    const char* size;
    bool dead;
  };
  for (const Case& c : std::vector<Case>{{"book shows it", true, "10", false},
                                         {"book not live", false, "0", false},
                                         {"order dead", true, "0", true}}) {
    f.rt.advance(60'000);
    f.book_live = c.live;
    f.book_size = dec(c.size);
    std::string id = std::string("0x") + c.name;
    if (c.dead) f.dead.insert(id);
    f.tracker->handle_order(order(id, "LIVE", "PLACEMENT", "0"));
    f.rt.advance(6'000);
    EXPECT_EQ(f.resyncs, 1) << c.name;
  }
  f.book_live = true;
  f.book_size = Decimal();
  f.tracker->handle_order(order("0xopp", "LIVE", "PLACEMENT", "0", "10", "BUY", kOpposite));
  f.rt.advance(6'000);
  EXPECT_EQ(f.resyncs, 1);  // only the window's own token is checked
  f.tracker->handle_order(order("0xlast", "LIVE", "PLACEMENT", "0"));
  f.rt.advance(6'000);
  EXPECT_EQ(f.resyncs, 2);
}

// ---- fills seen and local fills

TEST(FillTracker, FillsSeenKeepTheNewestTwoThousandAndReloadPerCondition) {
  Fixture f;
  for (int i = 0; i < 2'500; ++i) {
    f.tracker->handle_trade(
        trade("t" + std::to_string(i), "0xo" + std::to_string(i), "MATCHED", "1"));
  }
  EXPECT_FALSE(f.prefs.raw().peek(foundation::keys::fillseen(kCondition)));
  f.rt.advance(1'000);
  auto stored = json::parse(*f.prefs.raw().peek(foundation::keys::fillseen(kCondition)));
  ASSERT_EQ(stored["fills"].size(), 2'000u);
  EXPECT_EQ(stored["fills"][0][0], "t500:0xo500");
  EXPECT_EQ(stored["fills"][0][1]["t"], true);
  EXPECT_EQ(stored["at"], f.rt.now_ms());

  // Another window of the same market reads them.
  FillTracker reader(FillTrackerDeps{f.rt, &f.prefs, {}}, {});
  reader.set_market(kToken, kOpposite, kCondition);
  ASSERT_EQ(reader.fills_seen().size(), 2'000u);
  EXPECT_EQ(reader.fills_seen().back().first, "t2499:0xo2499");
  EXPECT_EQ(reader.fills_seen().back().second.q, dec("1"));

  // Seven days later they are swept when a window opens.
  f.rt.set_wall_clock(f.rt.now_ms() + FillTracker::kSeenLifeMs);
  FillTracker late(FillTrackerDeps{f.rt, &f.prefs, {}}, {});
  late.set_market(kToken, kOpposite, "0xother");
  EXPECT_FALSE(f.prefs.raw().peek(foundation::keys::fillseen(kCondition)));
}

TEST(FillTracker, FillsSeenWriteIsDebouncedAndFlushedAtOnce) {
  Fixture f;
  const std::string key = foundation::keys::fillseen(kCondition);
  f.tracker->handle_trade(trade("t1", "0xo", "MATCHED", "1"));
  f.rt.advance(900);
  f.tracker->handle_trade(trade("t2", "0xo", "MATCHED", "1"));
  f.rt.advance(900);
  EXPECT_FALSE(f.prefs.raw().peek(key));
  f.rt.advance(100);
  ASSERT_TRUE(f.prefs.raw().peek(key));
  EXPECT_EQ(json::parse(*f.prefs.raw().peek(key))["fills"].size(), 2u);

  f.tracker->handle_trade(trade("t3", "0xo", "MATCHED", "1"));
  f.tracker->flush_fills_seen();  // the page was hidden
  EXPECT_EQ(json::parse(*f.prefs.raw().peek(key))["fills"].size(), 3u);

  f.tracker->handle_trade(trade("t4", "0xo", "MATCHED", "1"));
  f.tracker.reset();  // the window closes
  EXPECT_EQ(json::parse(*f.prefs.raw().peek(key))["fills"].size(), 4u);
}

TEST(FillTracker, AFullStoreMakesRoomFromExpiredFillsAndTriesOnce) {
  runtime::FakeRuntime rt;
  foundation::testing::TempDir dir;
  foundation::PreferenceStore store(dir.path() / "p.sqlite",
                                    foundation::StoreOptions{.quota_bytes = 3'000});
  foundation::Preferences prefs{store, "ladder", rt};
  // Another market's fills, a few seconds from expiring, fill most of the store.
  const std::string old_key = foundation::keys::fillseen("0xold");
  json old{{"at", rt.now_ms() - FillTracker::kSeenLifeMs + 10'000},
           {"fills", json::array({json::array({"pad", std::string(1'000, 'x')})})}};
  ASSERT_EQ(prefs.raw().set(old_key, old.dump()), foundation::SetResult::Ok);

  FillTracker tracker(FillTrackerDeps{rt, &prefs, {}}, {});
  tracker.set_market(kToken, kOpposite, kCondition);
  ASSERT_TRUE(prefs.raw().peek(old_key));
  rt.advance(20'000);
  for (const char* id : {"t1", "t2", "t3"}) tracker.handle_trade(trade(id, "0xo", "MATCHED", "1"));
  rt.advance(1'000);
  EXPECT_FALSE(prefs.raw().peek(old_key));
  ASSERT_TRUE(prefs.raw().peek(foundation::keys::fillseen(kCondition)));

  // Still too big after the sweep: given up without a fuss.
  for (int i = 0; i < 20; ++i) {
    tracker.handle_trade(trade("u" + std::to_string(i), "0xo", "MATCHED", "1"));
  }
  tracker.flush_fills_seen();
  EXPECT_EQ(json::parse(*prefs.raw().peek(foundation::keys::fillseen(kCondition)))["fills"].size(),
            3u);
  EXPECT_EQ(tracker.fills_seen().size(), 23u);
}

TEST(FillTracker, AnotherMarketResetsTheBookkeeping) {
  Fixture f;
  f.tracker->handle_trade(trade("t1", "0xo", "MATCHED", "4"));
  f.tracker->handle_trade(trade("t2", "0xo", "FAILED", "2"));
  f.tracker->handle_order(order("0xa", "LIVE", "PLACEMENT", "0"));
  f.tracker->set_market(kToken, "333", kCondition);
  EXPECT_EQ(f.tracker->counted_by_trades("0xo"), Decimal());
  EXPECT_EQ(f.tracker->failed_quantity("0xo"), Decimal());
  EXPECT_TRUE(f.tracker->local_fills().empty());
  EXPECT_TRUE(f.tracker->pushed_live().empty());
  EXPECT_EQ(f.tracker->fills_seen().size(), 1u);  // kept per condition
}

TEST(FillTracker, LocalFillsMergeWithRestFills) {
  Fixture f;
  f.tracker->handle_trade(trade("t1", "0xo", "MATCHED", "10", "BUY", "0.5"));
  f.tracker->handle_trade(trade("t2", "0xp", "MATCHED", "3", "SELL", "0.6"));
  double now_s = static_cast<double>(f.rt.now_ms() / 1000);
  auto rest_fill = [&](const char* size, const char* price, double time, Side side = Side::buy) {
    relay::Fill r;
    r.asset = kToken;
    r.side = side;
    r.size = dec(size);
    r.price = dec(price);
    r.time = time;
    return r;
  };
  struct Case {
    const char* name;
    relay::Fill rest;
    std::size_t expected;  // rows shown
  };
  for (const Case& c : std::vector<Case>{
           {"same fill from REST", rest_fill("10.009", "0.5009", now_s - 44), 2},
           {"size too far", rest_fill("10.02", "0.5", now_s), 3},
           {"price too far", rest_fill("10", "0.502", now_s), 3},
           {"time too far", rest_fill("10", "0.5", now_s - 46), 3},
           {"other side", rest_fill("10", "0.5", now_s, Side::sell), 3},
       }) {
    EXPECT_EQ(f.tracker->merged_fills({c.rest}).size(), c.expected) << c.name;
  }
  f.rt.advance(120'000);
  EXPECT_TRUE(f.tracker->merged_fills({}).empty());
}

}  // namespace
}  // namespace quorvane::orders
