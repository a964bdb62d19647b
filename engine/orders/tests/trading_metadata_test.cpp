// Trading metadata on the virtual clock against scripted answers: the shared caches of
// contexts and fees, one look-up per token at a time, and the warm-up's cap.
#include "orders/trading_metadata.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "relay/tests/client_fixture.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::FeeDescriptor;
using relay::TransportMode;
using relay::testing::kClob;
using relay::testing::kRelay;

constexpr runtime::Millis kHour = 60 * 60 * 1000;
constexpr runtime::Millis kDay = 24 * kHour;
constexpr runtime::Millis kOct27 = 1'793'059'200'000;  // 2026-10-27T00:00Z
constexpr runtime::Millis kOct28 = kOct27 + kDay;
constexpr runtime::Millis kOct29 = kOct28 + kDay;
constexpr const char* kFunder = "0xfunder";
const std::string kCondition = "0x" + std::string(64, 'c');

std::string relay_context_url() { return std::string(kRelay) + "/order/signing-context"; }

struct Meta : relay::testing::Fixture {
  foundation::DiagLog diag{rt};
  bool configured = true;
  int signer_loads = 0;
  Outcome<bool> signer = true;
  std::optional<std::int64_t> clock_offset = 2;

  MetadataDeps deps() {
    return MetadataDeps{rt,
                        area,
                        client,
                        diag,
                        [this]() -> Outcome<TradingAccountRef> {
                          if (!configured) {
                            return foundation::Phrase::of("assinatura.contaNaoConfigurada");
                          }
                          return TradingAccountRef{kFunder, 2};
                        },
                        [this] {
                          ++signer_loads;
                          return signer;
                        },
                        [this]() { return learn(); }};
  }
  runtime::Task<std::optional<std::int64_t>> learn() {
    co_await runtime::sleep(rt, 10);
    co_return clock_offset;
  }
  std::unique_ptr<TradingMetadata> view() { return std::make_unique<TradingMetadata>(deps()); }
  TradingMetadata meta{deps()};

  void relay_answers(const char* body, int status = 200) {
    rt.on("GET", relay_context_url() + "*", status, body);
  }
  void direct_answers(const char* neg_risk, const char* version) {
    rt.on("GET", std::string(kClob) + "/neg-risk*", 200, neg_risk);
    rt.on("GET", std::string(kClob) + "/tick-size*", 200, R"({"minimum_tick_size":"0.001"})");
    rt.on("GET", std::string(kClob) + "/markets-by-token/*", 200,
          R"({"condition_id":")" + kCondition + R"("})");
    rt.on("GET", std::string(kClob) + "/clob-markets/*", 200,
          std::string(R"({"v":")") + version + R"("})");
  }
  json cache() const {
    auto text = area.get(kMetadataCacheKey);
    return text ? json::parse(*text) : json();
  }
  /// The data of every event logged under `tag`, oldest first.
  std::vector<json> events(const std::string& tag) const {
    std::vector<json> out;
    std::istringstream in(diag.text());
    const std::string mark = " " + tag + " ";
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find(mark);
      if (at != std::string::npos && line.find("ms" + mark) != std::string::npos) {
        out.push_back(json::parse(line.substr(at + mark.size())));
      }
    }
    return out;
  }
};

// ---------------------------------------------------------------- signing context

TEST(SigningContextCache, ARelayAnswerWithoutNegRiskIsUsedButNotCached) {
  Meta m;
  m.relay_answers(R"({"tick_size":"0.01","versao":"v1"})");
  auto params = m.run(m.meta.signing_params("123456789"));
  ASSERT_TRUE(params);
  EXPECT_EQ(*params, (SigningParams{kFunder, 2, false, "0.01", "v1"}));
  EXPECT_TRUE(m.cache().is_null());
  ASSERT_EQ(m.events("assinatura.contexto").size(), 1u);
  EXPECT_EQ(m.events("assinatura.contexto")[0], (json{{"token", "456789"},
                                                      {"de", "rede"},
                                                      {"ms", 0},
                                                      {"versao", "v1"},
                                                      {"naoGuardado", true}}));

  // Another window asks the network again.
  auto other = m.view();
  EXPECT_TRUE(m.run(other->signing_context("123456789", kFunder)));
  EXPECT_EQ(m.sent_to(relay_context_url()), 2u);
}

TEST(SigningContextCache, ADirectV2MarketIsNotNegRiskAndIsCachedForOtherWindows) {
  Meta m;
  m.mode = TransportMode::direct;
  m.direct_answers(R"({"neg_risk":true})", "v2");
  auto context = m.run(m.meta.signing_context("777", kFunder));
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->neg_risk);
  EXPECT_EQ(context->versao, "v2");
  const json entry = m.cache().at("777");
  EXPECT_EQ(entry, (json{{"n", false}, {"t", "0.001"}, {"em", m.rt.now_ms()}, {"v", "v2"}}));

  m.rt.clear_requests();
  auto other = m.view();
  auto params = m.run(other->signing_params("777"));
  ASSERT_TRUE(params);
  EXPECT_EQ(*params, (SigningParams{kFunder, 2, false, "0.001", "v2"}));
  EXPECT_TRUE(m.rt.requests().empty());
  EXPECT_EQ(m.events("assinatura.contexto").back()["de"], "disco");
}

TEST(SigningContextCache, StoredEntriesReadByAgeFieldsAndTheVersionCutOver) {
  struct Case {
    const char* name;
    runtime::Millis now;
    json entry;
    bool fetched;
    std::optional<std::string> versao;
  };
  const Case cases[] = {
      {"no version, written 27 October: v1",
       kOct28 + kHour,
       {{"n", true}, {"t", "0.01"}, {"em", kOct27}},
       false,
       "v1"},
      {"no version, written at the cut-over: v1",
       kOct28 + kHour,
       {{"n", true}, {"t", "0.01"}, {"em", kOct28}},
       false,
       "v1"},
      {"no version, written 29 October: fetched again",
       kOct29 + kHour,
       {{"n", true}, {"t", "0.01"}, {"em", kOct29}},
       true,
       "v2"},
      {"with a version after the cut-over",
       kOct29 + kHour,
       {{"n", true}, {"t", "0.01"}, {"em", kOct29}, {"v", "v1"}},
       false,
       "v1"},
      {"720 hours old still serves",
       kOct29 + 720 * kHour,
       {{"n", true}, {"t", "0.01"}, {"em", kOct29}, {"v", "v1"}},
       false,
       "v1"},
      {"older than 720 hours",
       kOct29 + 720 * kHour + 1,
       {{"n", true}, {"t", "0.01"}, {"em", kOct29}, {"v", "v1"}},
       true,
       "v2"},
      {"n not a boolean",
       kOct29,
       {{"n", "true"}, {"t", "0.01"}, {"em", kOct29}, {"v", "v1"}},
       true,
       "v2"},
      {"t not a string",
       kOct29,
       {{"n", true}, {"t", 0.01}, {"em", kOct29}, {"v", "v1"}},
       true,
       "v2"},
      {"no time", kOct29, {{"n", true}, {"t", "0.01"}, {"v", "v1"}}, true, "v2"},
      {"a time beyond any clock",
       kOct29,
       {{"n", true}, {"t", "0.01"}, {"em", 1e300}, {"v", "v1"}},
       true,
       "v2"},
  };
  for (const Case& c : cases) {
    Meta m;
    m.rt.set_wall_clock(c.now);
    ASSERT_EQ(m.area.set(kMetadataCacheKey, json{{"42", c.entry}}.dump()),
              foundation::SetResult::Ok);
    m.relay_answers(R"({"neg_risk":false,"tick_size":"0.01","versao":"v2"})");
    auto context = m.run(m.meta.signing_context("42", kFunder));
    ASSERT_TRUE(context) << c.name;
    EXPECT_EQ(m.sent_to(relay_context_url()), c.fetched ? 1u : 0u) << c.name;
    EXPECT_EQ(context->versao, c.versao) << c.name;
    if (c.fetched) {
      EXPECT_EQ(m.cache().at("42").value("v", ""), "v2") << c.name;
    } else {
      EXPECT_TRUE(context->neg_risk) << c.name;
    }
  }
}

TEST(SigningContextCache, KeepsThe400NewestAndDropsStaleAndOddEntries) {
  Meta m;
  const runtime::Millis now = m.rt.now_ms();
  json stored = json::object();
  for (int i = 0; i < 400; ++i) {
    stored["t" + std::to_string(i)] = {{"n", false}, {"t", "0.01"}, {"em", now - 1000 + i}};
  }
  stored["stale"] = {{"n", false}, {"t", "0.01"}, {"em", now - 721 * kHour}, {"v", "v1"}};
  stored["odd"] = "not an entry";
  ASSERT_EQ(m.area.set(kMetadataCacheKey, stored.dump()), foundation::SetResult::Ok);
  m.relay_answers(R"({"neg_risk":true,"tick_size":"0.001","versao":"v1"})");
  ASSERT_TRUE(m.run(m.meta.signing_context("fresh", kFunder)));

  const json cache = m.cache();
  EXPECT_EQ(cache.size(), 400u);
  EXPECT_FALSE(cache.contains("t0")) << "the oldest goes";
  EXPECT_TRUE(cache.contains("t1"));
  EXPECT_TRUE(cache.contains("t399"));
  EXPECT_FALSE(cache.contains("stale"));
  EXPECT_FALSE(cache.contains("odd"));
  EXPECT_EQ(cache.at("fresh"), (json{{"n", true}, {"t", "0.001"}, {"em", now}, {"v", "v1"}}));
}

TEST(SigningContextCache, AStoredTextThatDoesNotParseIsReplacedByAGoodOne) {
  Meta m;
  ASSERT_EQ(m.area.set(kMetadataCacheKey, "{broken"), foundation::SetResult::Ok);
  m.relay_answers(R"({"neg_risk":false,"tick_size":0.01})");
  ASSERT_TRUE(m.run(m.meta.signing_context("9", kFunder)));
  EXPECT_EQ(m.cache().at("9"), (json{{"n", false}, {"t", "0.01"}, {"em", m.rt.now_ms()}}));
}

TEST(SigningContextLookup, ConcurrentRequestsShareOneLookUpAndAFailureIsForgotten) {
  Meta m;
  m.rt.hold("GET", relay_context_url() + "*");
  std::optional<Outcome<SigningParams>> first;
  std::optional<Outcome<relay::SigningContext>> second;
  std::optional<Outcome<SigningParams>> third;
  {
    runtime::TaskScope scope;
    scope.spawn(relay::testing::capture_into(m.meta.signing_params("55"), first));
    scope.spawn(relay::testing::capture_into(m.meta.signing_context("55", kFunder), second));
    scope.spawn(relay::testing::capture_into(m.meta.signing_params("55"), third));
    m.rt.run_until_idle();
    ASSERT_EQ(m.sent_to(relay_context_url()), 1u);
    m.rt.last_request()->respond(502, R"({"detail":"clob fora"})");
    m.rt.run_until_idle();
  }
  for (const auto* failed : {&first, &third}) {
    ASSERT_TRUE(failed->has_value());
    ASSERT_FALSE(**failed);
    EXPECT_EQ((*failed)->failure(), foundation::Phrase::literal("clob fora"));
  }
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*second);
  EXPECT_TRUE(m.events("assinatura.contexto").empty());
  EXPECT_TRUE(m.cache().is_null());

  // The next request asks again; later ones share its result without asking.
  m.rt.clear_routes();
  m.relay_answers(R"({"neg_risk":true,"tick_size":"0.01","versao":"v1"})");
  auto params = m.run(m.meta.signing_params("55"));
  ASSERT_TRUE(params);
  EXPECT_TRUE(params->neg_risk);
  EXPECT_EQ(m.sent_to(relay_context_url()), 2u);
  EXPECT_TRUE(m.run(m.meta.signing_context("55", kFunder)));
  EXPECT_EQ(m.sent_to(relay_context_url()), 2u);
}

TEST(SigningParams, ComeFromMemoryOnceKnownAndFailWithoutAnAccount) {
  Meta m;
  m.configured = false;
  m.relay_answers(R"({"neg_risk":true,"tick_size":"0.01","versao":"v1"})");
  auto refused = m.run(m.meta.signing_params("1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure(), foundation::Phrase::of("assinatura.contaNaoConfigurada"));
  EXPECT_TRUE(m.rt.requests().empty());
  EXPECT_EQ(m.meta.known_params("1"), nullptr);

  m.configured = true;
  ASSERT_TRUE(m.run(m.meta.signing_params("1")));
  ASSERT_NE(m.meta.known_params("1"), nullptr);
  // Never refreshed: the shared cache changing does not reach this view's params.
  ASSERT_TRUE(m.area.remove(kMetadataCacheKey));
  m.configured = false;
  m.rt.clear_requests();
  auto again = m.run(m.meta.signing_params("1"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->neg_risk);
  EXPECT_TRUE(m.rt.requests().empty());
}

// ---------------------------------------------------------------- fees

TEST(FillFee, FollowsTheDescriptorAndItsLimits) {
  const FeeDescriptor taker_only{0.02, 1, true};
  const FeeDescriptor squared{0.1, 2, false};
  struct Case {
    const char* name;
    std::optional<FeeDescriptor> fd;
    double size, price;
    bool taker;
    double fee;
  };
  const Case cases[] = {
      {"no descriptor", std::nullopt, 10, 0.5, true, 0},
      {"taker fill", taker_only, 10, 0.4, true, 10 * 0.02 * 0.24},
      {"maker fill of a taker-only fee", taker_only, 10, 0.4, false, 0},
      {"maker fill of a fee on both", squared, 10, 0.5, false, 10 * 0.1 * 0.0625},
      {"size zero", taker_only, 0, 0.4, true, 0},
      {"negative size", taker_only, -3, 0.4, true, 0},
      {"price 0", taker_only, 10, 0, true, 0},
      {"price 1", taker_only, 10, 1, true, 0},
      {"price above 1", taker_only, 10, 1.2, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fill_fee(c.fd, c.size, c.price, c.taker), c.fee) << c.name;
  }
}

TEST(FeeCache, ADescriptorWithExponentZeroAndNoTakerFlagReadsAsExponentOneTakerOnly) {
  Meta m;
  m.mode = TransportMode::direct;
  m.rt.on("GET", std::string(kClob) + "/clob-markets/*", 200, R"({"fd":{"r":0.02,"e":0}})");
  auto fd = m.run(m.meta.fee(kCondition));
  ASSERT_TRUE(fd);
  EXPECT_EQ(*fd, (FeeDescriptor{0.02, 1, true}));
  const json stored = json::parse(*m.area.get(std::string(kFeeCachePrefix) + kCondition));
  EXPECT_EQ(stored, (json{{"at", m.rt.now_ms()}, {"fd", {{"r", 0.02}, {"e", 1.0}, {"to", true}}}}));

  // Another window reads it at once.
  auto other = m.view();
  EXPECT_EQ(other->fee_now(kCondition), fd);
}

TEST(FeeCache, StoredEntriesServeForSevenDaysThenAreRemovedAndLookedUpAgain) {
  struct Case {
    const char* name;
    json entry;
    bool served;
  };
  Meta probe;
  const runtime::Millis now = probe.rt.now_ms();
  const json fd{{"r", 0.03}, {"e", 2}, {"to", false}};
  const Case cases[] = {
      {"six days", {{"at", now - 6 * kDay}, {"fd", fd}}, true},
      {"no descriptor, fresh", {{"at", now - kHour}, {"fd", nullptr}}, true},
      {"eight days", {{"at", now - 8 * kDay}, {"fd", fd}}, false},
      {"no time", {{"fd", fd}}, false},
      {"not an object", json::array({1, 2}), false},
      {"a time beyond any clock", {{"at", -1e300}, {"fd", fd}}, false},
  };
  for (const Case& c : cases) {
    Meta m;
    m.mode = TransportMode::indirect;
    const std::string key = std::string(kFeeCachePrefix) + kCondition;
    ASSERT_EQ(m.area.set(key, c.entry.dump()), foundation::SetResult::Ok);
    m.rt.on("GET", std::string(kRelay) + "/order/market-fee*", 200, R"({"fd":{"r":0.05}})");
    const auto now_fd = m.meta.fee_now(kCondition);
    auto looked_up = m.run(m.meta.fee(kCondition));
    if (c.served) {
      EXPECT_EQ(now_fd, looked_up) << c.name;
      EXPECT_EQ(m.sent_to(kRelay), 0u) << c.name;
      EXPECT_EQ(*m.area.get(key), c.entry.dump()) << c.name;
    } else {
      EXPECT_FALSE(now_fd) << c.name;
      EXPECT_EQ(m.sent_to(std::string(kRelay) + "/order/market-fee"), 1u) << c.name;
      EXPECT_EQ(looked_up, (FeeDescriptor{0.05, 1, true})) << c.name;
      EXPECT_EQ(json::parse(*m.area.get(key)).at("at"), m.rt.now_ms()) << c.name;
    }
  }
}

TEST(FeeCache, AMarketWithoutFeesIsRememberedAndAFailedLookUpIsNot) {
  Meta m;
  m.mode = TransportMode::direct;
  m.rt.on("GET", std::string(kClob) + "/clob-markets/*", 500, "");
  EXPECT_FALSE(m.run(m.meta.fee(kCondition)));
  EXPECT_FALSE(m.area.get(std::string(kFeeCachePrefix) + kCondition));

  m.rt.on("GET", std::string(kClob) + "/clob-markets/*", 200, R"({"v":"v1"})");
  EXPECT_FALSE(m.run(m.meta.fee(kCondition)));
  EXPECT_FALSE(m.run(m.meta.fee(kCondition)));
  EXPECT_EQ(m.sent_to(std::string(kClob) + "/clob-markets/"), 2u);
  EXPECT_EQ(json::parse(*m.area.get(std::string(kFeeCachePrefix) + kCondition)).at("fd"), nullptr);

  EXPECT_FALSE(m.run(m.meta.fee("")));
  EXPECT_EQ(m.rt.requests().size(), 2u);
}

// ---------------------------------------------------------------- warm-up

TEST(WarmUp, CountsAsDoneAtTheCapWhenTheNetworkHangsAndLogsWhenItSettles) {
  Meta m;
  m.rt.hold("GET", relay_context_url() + "*");
  int done = 0;
  m.meta.warm_up({"111", " 111 ", "", "222", "  "}, [&] { ++done; });
  EXPECT_TRUE(m.meta.warm_started());
  EXPECT_EQ(m.signer_loads, 1);
  m.rt.advance(TradingMetadata::kWarmUpCapMs - 1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(m.sent_to(relay_context_url()), 2u) << "trimmed, empty and repeated ids dropped";
  m.rt.advance(1);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(m.events("assinatura.aquecida").empty());

  for (const auto& request : m.rt.requests_to(relay_context_url())) {
    request->respond(200, R"({"neg_risk":false,"tick_size":"0.01","versao":"v1"})");
  }
  m.rt.advance_until_idle();
  EXPECT_EQ(done, 1);
  const auto logged = m.events("assinatura.aquecida");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], (json{{"ms", TradingMetadata::kWarmUpCapMs},
                             {"tokens", 2},
                             {"modulos", true},
                             {"contextos", 2},
                             {"relogioSeg", 2}}));
  EXPECT_NE(m.meta.known_params("111"), nullptr);
  EXPECT_NE(m.meta.known_params("222"), nullptr);
}

TEST(WarmUp, SettlingBeforeTheCapEndsItOnceAndNamesTheFirstFailure) {
  Meta m;
  m.signer = foundation::Phrase::literal(std::string(100, 'k'));
  m.clock_offset = std::nullopt;
  m.relay_answers(R"({"detail":"sem contexto"})", 500);
  int done = 0;
  m.meta.warm_up({"7"}, [&] { ++done; });
  m.rt.advance_until_idle();
  EXPECT_EQ(done, 1);
  const auto logged = m.events("assinatura.aquecida");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], (json{{"ms", 10},
                             {"tokens", 1},
                             {"modulos", false},
                             {"contextos", 0},
                             {"relogioSeg", nullptr},
                             {"erro", std::string(80, 'k')}}));

  // Once per view.
  m.meta.warm_up({"8"}, [&] { ++done; });
  m.rt.advance_until_idle();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(m.events("assinatura.aquecida").size(), 1u);
  EXPECT_EQ(m.sent_to(relay_context_url()), 1u);
}

TEST(Prefetch, LooksUpOnlyTheUnknownTokensOnceTheAccountIsUsable) {
  Meta m;
  m.relay_answers(R"({"neg_risk":false,"tick_size":"0.01","versao":"v1"})");
  m.configured = false;
  m.meta.prefetch({"111"});
  m.rt.advance_until_idle();
  EXPECT_TRUE(m.rt.requests().empty()) << "nothing to sign for without an account";

  m.configured = true;
  ASSERT_TRUE(m.run(m.meta.signing_params("111")));
  m.rt.clear_requests();
  m.rt.hold("GET", relay_context_url() + "*");
  m.meta.prefetch({"111", " 222 ", "", "222"});
  m.meta.prefetch({"222"});  // already on its way
  EXPECT_EQ(m.sent_to(relay_context_url()), 1u);
  for (const auto& request : m.rt.requests_to(relay_context_url())) {
    request->respond(200, R"({"neg_risk":true,"tick_size":"0.001","versao":"v2"})");
  }
  m.rt.advance_until_idle();
  const SigningParams* known = m.meta.known_params("222");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(*known, (SigningParams{kFunder, 2, true, "0.001", "v2"}));

  // A failed look-up is forgotten; a pointer moving over the cells does not repeat it at
  // every cell, only after a pause.
  Meta f;
  f.relay_answers(R"({"detail":"fora do ar"})", 503);
  f.meta.prefetch({"9"});
  f.rt.advance_until_idle();
  EXPECT_EQ(f.meta.known_params("9"), nullptr);
  f.rt.advance(TradingMetadata::kPrefetchRetryMs - 1);
  f.meta.prefetch({"9"});
  f.rt.advance_until_idle();
  EXPECT_EQ(f.sent_to(relay_context_url()), 1u);
  f.rt.advance(TradingMetadata::kPrefetchRetryMs);
  f.meta.prefetch({"9"});
  f.rt.advance_until_idle();
  EXPECT_EQ(f.sent_to(relay_context_url()), 2u);
  // An order still asks at once.
  EXPECT_FALSE(f.run(f.meta.signing_params("9")));
  EXPECT_EQ(f.sent_to(relay_context_url()), 3u);
}

}  // namespace
}  // namespace quorvane::orders
