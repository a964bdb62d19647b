// The window's position and realised result on the virtual clock: fills counted once,
// optimistic fills corrected, REST readings that must not undo a fresh fill, the acceptance
// of REST realised values, the fee account, the cache, and exact sums over many fills.
#include "orders/position_book.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/preference_store.h"
#include "runtime/fake_runtime.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::Decimal;
using relay::Side;
using runtime::Millis;

constexpr const char* kYes = "tok-yes";
constexpr const char* kNo = "tok-no";
const std::string kCondition = "0x" + std::string(64, 'c');

Decimal D(const char* text) { return *Decimal::parse(text); }

relay::OrderAnswer answer(const char* id, const char* making, const char* taking) {
  relay::OrderAnswer a;
  a.order_id = id;
  a.status = "matched";
  a.making_amount = D(making);
  a.taking_amount = D(taking);
  return a;
}

RestRow row(const char* token, const char* size, const char* avg) {
  return RestRow{token, D(size), D(avg), std::nullopt};
}

struct BookTest : ::testing::Test {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::StorageArea area{store, "main"};
  std::vector<std::pair<std::string, json>> logs;
  std::optional<std::string> wallet = "0xwallet";
  std::optional<double> price;
  std::vector<SeenFill> seen;
  bool show_fees = false;
  std::optional<relay::FeeDescriptor> fd = relay::FeeDescriptor{0.25, 1, true};
  std::vector<std::string> forgotten;
  std::optional<std::vector<relay::Fill>> shown_rest_fills;
  std::optional<RestReading> rest;  // nothing: the read fails
  Millis rest_delay = 0;
  int reads = 0;
  int changes = 0;
  std::unique_ptr<PositionBook> book = make();

  runtime::Task<std::optional<RestReading>> read(std::string, std::string) {
    ++reads;
    std::optional<RestReading> out = rest;
    co_await runtime::sleep(rt, rest_delay);
    co_return out;
  }

  std::unique_ptr<PositionBook> make() {
    PositionPorts ports;
    ports.wallet = [this] { return wallet; };
    ports.read_rest = [this](std::string c, std::string w) { return read(c, w); };
    ports.current_price = [this] { return price; };
    ports.own_order = [](const std::string& id) { return id == "own"; };
    ports.fills_seen = [this] { return seen; };
    ports.forget_leg = [this](const std::string& key) { forgotten.push_back(key); };
    ports.rest_fills = [this](const std::vector<relay::Fill>& f) { shown_rest_fills = f; };
    ports.show_fees = [this] { return show_fees; };
    ports.fee_descriptor = [this] { return fd; };
    ports.changed = [this] { ++changes; };
    return std::make_unique<PositionBook>(
        PositionDeps{rt, area,
                     [this](std::string_view tag, foundation::DiagData data) {
                       logs.emplace_back(std::string(tag), json::parse(data.dump()));
                     },
                     ports});
  }

  void open(std::string condition = kCondition) {
    book->set_market(kYes, kNo, std::move(condition));
    rt.run_until_idle();
  }
  MatchResult fill(const char* order, const char* token, Side side, const char* matched,
                   const char* px, const char* origin = "trade:MATCHED") {
    return book->apply_matched(
        MatchedUpdate{order, token, side, D(matched), D(px), false, false, origin});
  }
  LadderPosition pos() const { return book->output().position.value_or(LadderPosition{}); }
  int count(const std::string& tag) const {
    int n = 0;
    for (const auto& [t, d] : logs) n += t == tag;
    return n;
  }
  /// Lets the quiet period pass and runs a refresh against `reading`.
  void refresh_with(RestReading reading) {
    rest = std::move(reading);
    book->refresh();
    rt.advance(PositionBook::kQuietMs + PositionBook::kDeferSlackMs + 1);
    rt.run_until_idle();
  }
};

TEST_F(BookTest, OptimisticBuyThenStreamAddsOnce) {
  open();
  book->optimistic_buy(answer("o1", "4", "10"), kYes, 0.40, 10);
  EXPECT_EQ(1, count("otimista.compra"));
  EXPECT_EQ(MatchResult::nofill, fill("o1", kYes, Side::buy, "10", "0.40", "MATCHED"));
  EXPECT_EQ(MatchResult::nofill, fill("o1", kYes, Side::buy, "10", "0.40"));
  EXPECT_EQ((LadderPosition{10, 0.40, 0, 0}), pos());
  EXPECT_TRUE(book->known("o1"));
  EXPECT_TRUE(book->known("own"));
  EXPECT_FALSE(book->known("theirs"));
  // A later acknowledgement of an order already counted adds nothing either.
  EXPECT_EQ(MatchResult::filled, fill("o2", kYes, Side::buy, "5", "0.40"));
  book->optimistic_buy(answer("o2", "2", "5"), kYes, 0.40, 5);
  EXPECT_DOUBLE_EQ(15, pos().size);
}

TEST_F(BookTest, StreamReportsLessThanOptimisticFill) {
  struct Case {
    const char* name;
    bool rest_after;
    double size;
  } cases[] = {{"shrinks at the optimistic price", false, 6},
               {"a REST position applied after already corrected it", true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book = make();
    open();
    book->optimistic_buy(answer("o1", "4", "10"), kYes, 0.40, 10);
    if (c.rest_after) {
      RestReading r;
      r.rows = {row(kYes, "6", "0.40")};
      refresh_with(r);
      EXPECT_DOUBLE_EQ(6, pos().size);
      EXPECT_EQ(MatchResult::nofill, fill("o1", kYes, Side::buy, "6", "0.40"));
    } else {
      EXPECT_EQ(MatchResult::filled, fill("o1", kYes, Side::buy, "6", "0.40"));
    }
    EXPECT_DOUBLE_EQ(c.size, pos().size);
    EXPECT_NEAR(0.40, pos().avgPrice, 1e-12);
    EXPECT_EQ(D("6"), book->counted("o1"));
  }
}

TEST_F(BookTest, MatchedGoingBackIsIgnoredAndLogged) {
  open();
  EXPECT_EQ(MatchResult::filled, fill("o1", kYes, Side::buy, "10", "0.40"));
  EXPECT_EQ(MatchResult::nofill, fill("o1", kYes, Side::buy, "7", "0.40"));
  EXPECT_EQ(1, count("ordem.matched.recuou"));
  EXPECT_DOUBLE_EQ(10, pos().size);
  EXPECT_EQ(MatchResult::unhandled, fill("o9", "other", Side::buy, "1", "0.40"));
}

TEST_F(BookTest, SaleLargerThanHeldRealisesOnHeldOnly) {
  open();
  fill("b", kYes, Side::buy, "5", "0.40");
  fill("s", kYes, Side::sell, "8", "0.60");
  EXPECT_EQ((LadderPosition{0, 0, 0, 0}), pos());
  EXPECT_EQ(pico_of(D("5"), D("0.20")), book->realized_exact());
  // The opposite side keeps its own figures.
  fill("n", kNo, Side::buy, "3", "0.55");
  EXPECT_EQ((LadderPosition{0, 0, 3, 0.55}), pos());
}

TEST_F(BookTest, TradePriceCorrectsLimitPriceFill) {
  open();
  fill("a", kYes, Side::buy, "10", "0.40");
  fill("o1", kYes, Side::buy, "10", "0.50", "MATCHED");
  EXPECT_NEAR(0.45, pos().avgPrice, 1e-12);
  EXPECT_EQ(MatchResult::nofill, fill("o1", kYes, Side::buy, "10", "0.48"));
  book->correct_fill_price("o1", kYes, Side::buy, D("10"), D("0.48"));
  EXPECT_EQ(1, count("preco.corrigido"));
  EXPECT_NEAR(0.44, pos().avgPrice, 1e-12);
  // Used up: a second trade report moves nothing.
  book->correct_fill_price("o1", kYes, Side::buy, D("10"), D("0.40"));
  EXPECT_NEAR(0.44, pos().avgPrice, 1e-12);

  // A sale at a better price than its limit adds the difference to the result.
  fill("s1", kYes, Side::sell, "5", "0.50", "MATCHED");
  const Pico before = book->realized_exact();
  book->correct_fill_price("s1", kYes, Side::sell, D("5"), D("0.53"));
  EXPECT_EQ(before + pico_of(D("5"), D("0.03")), book->realized_exact());
}

TEST_F(BookTest, FailedTradeUndoesItsLeg) {
  open();
  fill("b", kYes, Side::buy, "10", "0.40");
  fill("s", kYes, Side::sell, "4", "0.70");
  const Pico after_sale = book->realized_exact();
  EXPECT_EQ(pico_of(D("4"), D("0.30")), after_sale);
  book->undo_leg(FillLegRef{"s", kYes, Side::sell, D("0.70")}, D("4"), "t2:s");
  EXPECT_EQ(0, book->realized_exact());
  EXPECT_EQ((LadderPosition{10, 0.40, 0, 0}), pos());
  EXPECT_EQ(D("0"), book->counted("s"));
  book->undo_leg(FillLegRef{"b", kYes, Side::buy, D("0.40")}, D("10"), "t1:b");
  EXPECT_EQ((LadderPosition{0, 0, 0, 0}), pos());
  EXPECT_EQ((std::vector<std::string>{"t2:s", "t1:b"}), forgotten);
  EXPECT_EQ(2, count("trade.desfeito"));
}

TEST_F(BookTest, RestWaitsForQuietPeriodAndCannotUndoAFreshFill) {
  RestReading start;
  start.rows = {row(kYes, "5", "0.30")};
  rest = start;
  open();
  EXPECT_EQ(1, reads);
  EXPECT_EQ((LadderPosition{5, 0.30, 0, 0}), pos());

  fill("o1", kYes, Side::buy, "15", "0.40");
  RestReading caught_up;
  caught_up.rows = {row(kYes, "20", "0.37")};
  rest = caught_up;
  rt.advance(3'000);
  book->refresh();
  rt.run_until_idle();
  EXPECT_EQ(1, reads) << "a refresh 3 s after a fill waits";
  book->refresh();
  rt.advance(5'499);
  EXPECT_EQ(1, reads);
  rt.advance(1);
  rt.run_until_idle();
  EXPECT_EQ(2, reads) << "one deferred refresh 8.5 s after the fill";
  EXPECT_DOUBLE_EQ(20, pos().size);
  EXPECT_NEAR(0.375, pos().avgPrice, 1e-12) << "the local average keeps its authority";

  fill("o2", kYes, Side::buy, "5", "0.40");
  refresh_with(caught_up);
  EXPECT_DOUBLE_EQ(25, pos().size) << "a stale REST size does not lower the fill";

  refresh_with(start);
  EXPECT_DOUBLE_EQ(25, pos().size);
  // After the hold ended REST wins, even lower.
  rt.advance(PositionBook::kHoldMs);
  refresh_with(start);
  EXPECT_EQ((LadderPosition{5, 0.30, 0, 0}), pos());
  EXPECT_GE(count("posicao.exibida"), 2);
}

TEST_F(BookTest, HoldKeepsRaisedSizeForNinetySeconds) {
  open();
  fill("o1", kYes, Side::buy, "10", "0.40");
  RestReading stale;
  stale.rows = {row(kNo, "2", "0.50")};
  refresh_with(stale);
  EXPECT_EQ((LadderPosition{10, 0.40, 2, 0.50}), pos()) << "held side kept, other side from REST";
  RestReading none;
  refresh_with(none);
  EXPECT_EQ((LadderPosition{10, 0.40, 2, 0.50}), pos()) << "no REST position keeps all";
  rt.advance(PositionBook::kHoldMs);
  refresh_with(none);
  EXPECT_FALSE(book->output().position.has_value());
}

TEST_F(BookTest, MergeLetsTheNextReadingLowerHeldShares) {
  // Pairs filled locally, then merged on chain: the exchange's empty answer is the truth,
  // not a lag behind the fills.
  open();
  fill("y", kYes, Side::buy, "5", "0.40");
  fill("n", kNo, Side::buy, "5", "0.55");
  book->merge_started();
  RestReading none;
  refresh_with(none);
  EXPECT_FALSE(book->output().position.has_value());
}

TEST_F(BookTest, LateAnswerOfAnOlderRefreshIsDropped) {
  open();
  rest_delay = 3'000;
  RestReading old;
  old.rows = {row(kYes, "1", "0.10")};
  rest = old;
  book->refresh();
  rt.advance(500);
  rest_delay = 1'000;
  RestReading fresh;
  fresh.rows = {row(kYes, "2", "0.20")};
  rest = fresh;
  book->refresh();
  rt.advance(1'500);
  EXPECT_EQ((LadderPosition{2, 0.20, 0, 0}), pos());
  rt.advance(5'000);
  EXPECT_EQ((LadderPosition{2, 0.20, 0, 0}), pos());
}

TEST_F(BookTest, CompletesMissingRestAverages) {
  open();
  price = 0.62;
  RestReading r;
  r.rows = {row(kYes, "10", "0"), row(kNo, "4", "0")};
  refresh_with(r);
  EXPECT_NEAR(0.62, pos().avgPrice, 1e-12);
  EXPECT_NEAR(0.38, pos().oppAvg, 1e-12);
  // A missing average later takes the shown one.
  price = 0.9;
  refresh_with(r);
  EXPECT_NEAR(0.62, pos().avgPrice, 1e-12);
}

TEST_F(BookTest, RealisedFromRestGoesThroughAcceptance) {
  open();
  RestReading r;
  r.realized = pico_from_dollars(2.5);
  refresh_with(r);
  EXPECT_DOUBLE_EQ(2.5, book->output().realized);
  r.realized = 0;
  refresh_with(r);
  EXPECT_DOUBLE_EQ(2.5, book->output().realized) << "the first zero is not believed";
  refresh_with(r);
  EXPECT_DOUBLE_EQ(0, book->output().realized);
  EXPECT_TRUE(book->output().pnlConhecido);
}

TEST(RealisedAcceptanceTest, Table) {
  enum Kind { offer, mark, merge };
  struct Step {
    Millis at;
    Kind kind;
    double rest;
    double local;
    bool accepted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first value is accepted", {{0, offer, 7, 0, true}}},
      {"zero after non-zero needs a second reading",
       {{0, offer, 1, 0, true}, {1000, offer, 0, 1, false}, {2000, offer, 0, 1, true}}},
      {"a zero streak is broken by a non-zero reading",
       {{0, offer, 1, 0, true},
        {1000, offer, 0, 1, false},
        {2000, offer, 1, 1, true},
        {3000, offer, 0, 1, false}}},
      {"a jump must repeat 5 s later",
       {{0, offer, 1, 1, true},
        {1000, offer, 3, 1, false},
        {5999, offer, 3, 1, false},
        {6000, offer, 3.004, 1, true}}},
      {"a different jump starts over",
       {{0, offer, 1, 1, true}, {1000, offer, 3, 1, false}, {7000, offer, 4, 1, false}}},
      {"small moves pass", {{0, offer, 10, 10, true}, {1000, offer, 10.4, 10, true}}},
      {"5 % of a large result is no jump",
       {{0, offer, 100, 100, true}, {1000, offer, 104, 100, true}}},
      {"the merge window accepts jumps at once",
       {{0, offer, 1, 1, true}, {1000, merge, 0, 0, true}, {2000, offer, 3, 1, true}}},
      {"the merge window closes after 120 s",
       {{0, offer, 1, 1, true}, {1000, merge, 0, 0, true}, {121'000, offer, 3, 1, false}}},
      {"pending local change waits for REST to catch up",
       {{0, offer, 1, 1, true},
        {1000, mark, 0, 0, true},
        {2000, offer, 1, 1.5, false},
        {3000, offer, 1.3, 1.5, false},
        {4000, offer, 1.496, 1.5, true}}},
      {"pending: a zero is never caught up",
       {{0, offer, 1, 1, true}, {1000, mark, 0, 0, true}, {2000, offer, 0, 0.004, false}}},
      {"pending with a tiny local move: any REST move",
       {{0, offer, 1, 1, true},
        {1000, mark, 0, 0, true},
        {2000, offer, 1.004, 1.001, false},
        {3000, offer, 0.9, 1.001, true}}},
      {"pending against the local direction is refused",
       {{0, offer, 1, 1, true}, {1000, mark, 0, 0, true}, {2000, offer, 0.5, 1.5, false}}},
      {"expired pending mark: jumps accepted at once",
       {{0, offer, 1, 1, true}, {1000, mark, 0, 0, true}, {31'000, offer, 9, 1, true}}},
      {"a mark before any value: pending without baseline accepts",
       {{10, mark, 0, 0, true}, {1000, offer, 2, 2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealisedAcceptance rule;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.at);
      if (s.kind == mark) {
        rule.mark_local_change(s.at);
      } else if (s.kind == merge) {
        rule.merge_started(s.at);
      } else {
        EXPECT_EQ(s.accepted, rule.offer(s.rest, s.local, s.at));
      }
    }
  }
}

TEST_F(BookTest, LocalSaleKeepsRestRealisedOutUntilItCatchesUp) {
  open();
  RestReading r;
  r.realized = pico_from_dollars(1);
  refresh_with(r);
  fill("b", kYes, Side::buy, "10", "0.40");
  fill("s", kYes, Side::sell, "10", "0.50");
  EXPECT_DOUBLE_EQ(2, book->output().realized);
  refresh_with(r);
  EXPECT_DOUBLE_EQ(2, book->output().realized) << "REST has not seen the sale yet";
  r.realized = pico_from_dollars(2.001);
  refresh_with(r);
  EXPECT_DOUBLE_EQ(2.001, book->output().realized);
}

TEST_F(BookTest, FeeAccount) {
  show_fees = true;
  const Millis now = rt.now_ms();
  const double taker_fee = relay::fill_fee(fd, 10, 0.40, true);
  ASSERT_GT(taker_fee, 0);
  auto rest_fill = [](const char* asset, Side side, const char* size, const char* px,
                      std::optional<bool> taker, const char* hash) {
    relay::Fill f;
    f.asset = asset;
    f.side = side;
    f.size = D(size);
    f.price = D(px);
    f.taker = taker;
    f.hash = hash;
    return f;
  };
  struct Case {
    const char* name;
    std::vector<SeenFill> seen;
    std::optional<std::vector<relay::Fill>> rest;
    double total;
    int unsided;
  } cases[] = {
      {"no fills anywhere: nothing known", {}, std::nullopt, 0, 1},
      {"fills seen, no REST: their fees",
       {{"t1:o1", 10, 0.40, true, kYes, "BUY", now, ""},
        {"t2:o2", 10, 0.40, false, kYes, "BUY", now, ""}},
       std::nullopt,
       taker_fee,
       0},
      {"REST taker fills count, a matched seen entry adds nothing",
       {{"t1:o1", 10, 0.40, true, kYes, "BUY", now, "0xh"}},
       std::vector<relay::Fill>{rest_fill(kYes, Side::buy, "10", "0.40", true, "0xh")},
       taker_fee,
       0},
      {"REST maker matched by a live taker entry adds the taker fee",
       {{"t1:o1", 10, 0.40, true, kYes, "BUY", now, ""}},
       std::vector<relay::Fill>{rest_fill(kYes, Side::buy, "10.0004", "0.40", false, "")},
       taker_fee,
       0},
      {"REST fill without flag takes the entry's own flag",
       {{"t1:o1", 10, 0.40, true, kYes, "BUY", now, ""}},
       std::vector<relay::Fill>{rest_fill(kYes, Side::buy, "10", "0.40", std::nullopt, "")},
       taker_fee,
       0},
      {"unmatched young entry adds, old one does not; lone unflagged REST fill is unsided",
       {{"t1:o1", 10, 0.40, true, kYes, "BUY", now - 1000, ""},
        {"t0:o0", 10, 0.40, true, kYes, "BUY", now - 700'000, ""}},
       std::vector<relay::Fill>{rest_fill(kNo, Side::sell, "3", "0.40", std::nullopt, "")},
       taker_fee,
       1},
      {"the same hash is preferred",
       {{"t1:o1", 10, 0.40, true, kYes, "BUY", now, "0xb"}},
       std::vector<relay::Fill>{rest_fill(kYes, Side::buy, "10", "0.40", std::nullopt, "0xa"),
                                rest_fill(kYes, Side::buy, "10", "0.40", false, "0xb")},
       taker_fee,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = c.seen;
    book = make();
    if (c.rest) {
      RestReading r;
      r.fills = c.rest;
      r.taxaConhecida = true;
      rest = r;
    } else {
      rest.reset();
    }
    open();
    EXPECT_NEAR(c.total, book->output().fee_total, 1e-12);
    EXPECT_EQ(c.unsided, book->output().unsided);
    EXPECT_EQ(c.unsided > 0, book->output().approx);
    EXPECT_NEAR(book->output().realized - c.total, book->output().displayed, 1e-12);
    EXPECT_GE(count("taxa.fonte"), 1);
    if (c.rest) {
      EXPECT_TRUE(shown_rest_fills.has_value());
    }
  }
}

TEST_F(BookTest, FeeCoverageFromAZeroResult) {
  show_fees = true;
  RestReading r;
  r.realized = 0;
  rest = r;
  open();
  EXPECT_EQ(0, book->output().unsided) << "seeded at zero: the stream saw everything";
  EXPECT_FALSE(book->output().approx);
  // Switched off: no fees and nothing approximate.
  show_fees = false;
  book->fees_changed();
  EXPECT_EQ(0, book->output().fee_total);
}

TEST(ScenarioTest, OutcomesAndLock) {
  const Scenario locked = scenario(0, LadderPosition{10, 0.40, 10, 0.55});
  EXPECT_NEAR(0.5, locked.ifThisWins, 1e-12);
  EXPECT_NEAR(0.5, locked.ifThisLoses, 1e-12);
  EXPECT_TRUE(locked.locked);
  const Scenario open = scenario(1, LadderPosition{10, 0.40, 0, 0});
  EXPECT_NEAR(7, open.ifThisWins, 1e-12);
  EXPECT_NEAR(-3, open.ifThisLoses, 1e-12);
  EXPECT_NEAR(-3, open.edge, 1e-12);
  EXPECT_FALSE(open.locked);
  EXPECT_FALSE(scenario(0.004, std::nullopt).locked);
  EXPECT_TRUE(scenario(0.006, std::nullopt).locked);
}

TEST_F(BookTest, CacheServesAReopenedWindowForFiveMinutes) {
  RestReading r;
  r.rows = {row(kYes, "10", "0.40")};
  r.realized = pico_from_dollars(1.25);
  r.approx = true;
  rest = r;
  open();
  const auto text = area.get(kPnlCachePrefix + kCondition);
  ASSERT_TRUE(text);
  EXPECT_EQ(json::parse(*text)["realized"], 1.25);

  wallet.reset();
  book = make();
  open();
  EXPECT_TRUE(book->output().pnlConhecido);
  EXPECT_DOUBLE_EQ(1.25, book->output().realized);
  EXPECT_TRUE(book->output().pnlApprox);
  EXPECT_EQ((LadderPosition{10, 0.40, 0, 0}), pos());

  rt.advance(kPnlCacheMs);
  book = make();
  open();
  EXPECT_FALSE(book->output().pnlConhecido);
  EXPECT_EQ(0, book->output().realized);
}

TEST_F(BookTest, CacheIgnoresBadEntriesAndSweepRemovesThem) {
  const Millis now = rt.now_ms();
  const std::string at = std::to_string(now);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"corrupt", "{not json"},
      {"no at", R"({"realized":1,"approx":false,"position":null})"},
      {"text at", R"({"realized":1,"at":"123"})"},
      {"non-finite", R"({"realized":1e999,"at":)" + at + "}"},
      {"realized not a number", R"({"realized":"1","at":)" + at + "}"},
      {"expired", R"({"realized":1,"at":)" + std::to_string(now - kPnlCacheMs) + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)area.set(kPnlCachePrefix + kCondition, c.text);
    EXPECT_FALSE(read_pnl_cache(area, kCondition, now).has_value());
  }
  (void)area.set(std::string(kPnlCachePrefix) + "a", "{not json");
  (void)area.set(std::string(kPnlCachePrefix) + "b", R"({"realized":1,"at":)" + at + "}");
  (void)area.set("quorvane_other", "x");
  sweep_pnl_cache(area, now);
  EXPECT_FALSE(area.get(std::string(kPnlCachePrefix) + "a"));
  EXPECT_FALSE(area.get(kPnlCachePrefix + kCondition));
  EXPECT_TRUE(area.get(std::string(kPnlCachePrefix) + "b"));
  EXPECT_TRUE(area.get("quorvane_other"));
}

TEST_F(BookTest, ChangingMarketClearsBookkeeping) {
  open();
  fill("o1", kYes, Side::buy, "10", "0.40");
  book->set_market(kYes, "tok-other", kCondition);
  EXPECT_FALSE(book->output().position.has_value());
  EXPECT_FALSE(book->known("o1"));
  EXPECT_EQ(MatchResult::unhandled, fill("o2", kNo, Side::buy, "1", "0.40"));

  // A read of the previous market that answers afterwards is dropped.
  rest_delay = 1'000;
  RestReading r;
  r.rows = {row(kYes, "3", "0.30")};
  r.realized = pico_from_dollars(4);
  rest = r;
  book->set_market(kYes, kNo, "0xother");
  rest.reset();
  book->set_market(kYes, kNo, kCondition);
  rt.advance(5'000);
  EXPECT_FALSE(book->output().position.has_value());
  EXPECT_EQ(0, book->output().realized);
}

// Orders filled in parts, order events before or after their trade legs, repeated
// deliveries and failed legs, against a plain average-cost ledger of the legs that stood.
TEST_F(BookTest, RandomFillSequencesMatchALedger) {
  wallet.reset();
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    book = make();
    open();
    std::mt19937 gen(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    struct Ledger {
      long double size = 0, cost = 0;
    } ledger[2];
    long double realised = 0;
    for (int n = 0; n < 60; ++n) {
      const bool prim = pick(0, 1) == 0;
      const char* token = prim ? kYes : kNo;
      Ledger& l = ledger[prim ? 0 : 1];
      const std::int64_t held = static_cast<std::int64_t>(std::llround(l.size * 1e6));
      const bool sell = held > 1'000'000 && pick(0, 2) == 0;
      const Side side = sell ? Side::sell : Side::buy;
      const int limit = pick(5, 95);  // hundredths
      const std::string order = "o" + std::to_string(n);
      std::int64_t order_matched = 0, trade_counted = 0;
      const int parts = pick(1, 4);
      for (int j = 0; j < parts; ++j) {
        std::int64_t q = pick(2, 3000) * 10'000;  // 0.02 to 30 shares, whole hundredths
        if (sell) q = std::min<std::int64_t>(q, held / parts);
        if (q <= 10'000) continue;
        const int traded = sell ? limit + pick(0, 3) : limit - pick(0, 3);
        const Decimal qty = Decimal::from_micros(q);
        const Decimal px = Decimal::from_micros(traded * 10'000);
        const Decimal lim = Decimal::from_micros(limit * 10'000);
        const bool event_first = pick(0, 1) == 0;
        const bool fails = !event_first && pick(0, 5) == 0;
        auto order_event = [&] {
          book->apply_matched(MatchedUpdate{order, token, side, Decimal::from_micros(order_matched),
                                            lim, false, false, "MATCHED"});
        };
        if (event_first) {
          order_matched += q;
          order_event();
          order_event();  // delivered twice
        }
        trade_counted += q;
        book->apply_matched(MatchedUpdate{order, token, side, Decimal::from_micros(trade_counted),
                                          px, false, false, "trade:MATCHED"});
        book->correct_fill_price(order, token, side, qty, px);
        if (fails) {
          trade_counted -= q;
          book->undo_leg(FillLegRef{order, token, side, px}, qty, order + ":" + std::to_string(j));
          continue;
        }
        if (!event_first) {
          order_matched += q;
          order_event();
        }
        const long double shares = static_cast<long double>(q) / 1e6L;
        const long double at = static_cast<long double>(traded) / 100;
        if (!sell) {
          l.size += shares;
          l.cost += shares * at;
        } else {
          const long double sold = std::min(shares, l.size);
          const long double avg = l.size > 0 ? l.cost / l.size : 0;
          realised += sold * (at - avg);
          l.cost -= sold * avg;
          l.size -= sold;
        }
      }
    }
    const LadderPosition p = pos();
    EXPECT_NEAR(static_cast<double>(ledger[0].size), p.size, 1e-6);
    EXPECT_NEAR(static_cast<double>(ledger[1].size), p.oppSize, 1e-6);
    EXPECT_NEAR(static_cast<double>(ledger[0].cost), p.size * p.avgPrice, 0.005);
    EXPECT_NEAR(static_cast<double>(ledger[1].cost), p.oppSize * p.oppAvg, 0.005);
    EXPECT_NEAR(static_cast<double>(realised), book->output().realized, 0.005);
  }
}

TEST_F(BookTest, ManySmallFillsSumExactly) {
  wallet.reset();
  open();
  // Prices and sizes whose doubles drift when summed: 0.1, 0.01, 0.07 …
  const char* prices[] = {"0.1", "0.01", "0.07", "0.33", "0.29"};
  const char* sizes[] = {"0.1", "0.03", "0.11", "1.07", "0.02"};
  std::int64_t size_micros = 0;
  Pico cost = 0;
  for (int i = 0; i < 5000; ++i) {
    const Decimal size = D(sizes[i % 5]);
    const Decimal px = D(prices[(i / 5) % 5]);
    const std::string id = "b" + std::to_string(i);
    ASSERT_EQ(MatchResult::filled,
              book->apply_matched(
                  MatchedUpdate{id, kYes, Side::buy, size, px, false, false, "trade:MATCHED"}));
    size_micros += size.micros();
    cost += static_cast<Pico>(size.micros()) * px.micros();
  }
  ASSERT_TRUE(book->exact_position());
  EXPECT_EQ(Decimal::from_micros(size_micros), book->exact_position()->prim.size);
  EXPECT_EQ(cost, book->exact_position()->prim.cost);

  // Sell it all in small pieces at 0.51: the result is exactly proceeds minus cost.
  Pico proceeds = 0;
  std::int64_t left = size_micros;
  for (int i = 0; left > 0; ++i) {
    const Decimal piece = Decimal::from_micros(std::min<std::int64_t>(left, 130'000));
    const std::string id = "s" + std::to_string(i);
    book->apply_matched(
        MatchedUpdate{id, kYes, Side::sell, piece, D("0.51"), false, false, "trade:MATCHED"});
    proceeds += static_cast<Pico>(piece.micros()) * D("0.51").micros();
    left -= piece.micros();
  }
  EXPECT_EQ(Decimal{}, book->exact_position()->prim.size);
  EXPECT_EQ(proceeds - cost, book->realized_exact());
}

}  // namespace
}  // namespace quorvane::orders
