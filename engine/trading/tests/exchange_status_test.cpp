#include "trading/exchange_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/preference_keys.h"
#include "runtime/fake_runtime.h"

namespace quorvane::trading {
namespace {

using foundation::Preferences;
using foundation::PreferenceStore;
using nlohmann::json;
using runtime::FakeRuntime;
using runtime::HttpRequest;
using runtime::HttpResponse;

constexpr const char* kStatusUrl = "https://status.test/summary.json";

std::string summary(const char* status, const char* incidents = "[]") {
  return std::string(R"({"page":{"name":"Polymarket","status":")") + status +
         R"("},"activeIncidents":)" + incidents + "}";
}

struct LogEntry {
  std::string tag;
  foundation::DiagData data;
};

// One window: its preferences, its monitor and what it logged and was told.
struct Window {
  Window(FakeRuntime& rt, PreferenceStore& store, const char* label)
      : prefs(store, label, rt),
        monitor(rt, prefs, kStatusUrl,
                [this](std::string_view tag, foundation::DiagData data) {
                  logs.push_back({std::string(tag), std::move(data)});
                }),
        watch(monitor.listen([this] { ++changes; })) {}

  Preferences prefs;
  std::vector<LogEntry> logs;
  ExchangeStatusMonitor monitor;
  int changes = 0;
  foundation::Subscription watch;
};

TEST(StatusSummary, ReadsThePageStatusAndTheIncidents) {
  struct Case {
    const char* name;
    std::string body;
    ExchangeStatus expected;
  };
  const std::string long_name(130, 'n');
  const Case cases[] = {
      {"maintenance, no incidents", summary("UNDERMAINTENANCE"), {Estado::instavel, "", false}},
      {"major outage in lower case, second",
       summary("HASISSUES", R"([{"name":"Slow fills","impact":"MINOROUTAGE"},
                                {"name":"Matching down","impact":"majoroutage"}])"),
       {Estado::fora, "Matching down", false}},
      {"up, nothing active", summary("UP"), {Estado::ok, "", false}},
      {"status in lower case", summary("hasissues"), {Estado::instavel, "", false}},
      {"up with a minor incident",
       summary("UP", R"([{"name":"API latency","impact":"MINOROUTAGE"}])"),
       {Estado::instavel, "API latency", false}},
      {"empty page status beats incidents",
       summary("", R"([{"name":"x","impact":"MAJOROUTAGE"}])"),
       {Estado::desconhecido, "", false}},
      {"no page at all", R"({"activeIncidents":[]})", {Estado::desconhecido, "", false}},
      {"incidents not a list", summary("UP", R"({"name":"x"})"), {Estado::ok, "", false}},
      {"long incident name cut to 120",
       summary("UP", (R"([{"name":")" + long_name + R"(","impact":"MAJOROUTAGE"}])").c_str()),
       {Estado::fora, std::string(120, 'n'), false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_status_summary(json::parse(c.body)), c.expected) << c.name;
  }
}

TEST(ExchangeDownRefusal, MatchesTheKnownTextsInAnyCase) {
  EXPECT_TRUE(is_exchange_down_refusal("Trading Is Disabled. Check polymarket.com"));
  // Polymarket's own wording when the whole exchange is halted.
  EXPECT_TRUE(
      is_exchange_down_refusal("Trading is currently disabled. Check polymarket.com for updates."));
  EXPECT_TRUE(is_exchange_down_refusal("the market is not accepting orders"));
  EXPECT_TRUE(is_exchange_down_refusal("503 SERVICE UNAVAILABLE"));
  EXPECT_TRUE(is_exchange_down_refusal("temporarily unavailable, retry"));
  EXPECT_FALSE(is_exchange_down_refusal("not enough balance / allowance"));
  EXPECT_FALSE(is_exchange_down_refusal(""));
}

TEST(DisplayPrecedence, AFreshRefusalMarkTurnsAnythingButDownIntoOurDown) {
  const std::int64_t now = 1'700'000'000'000;
  const ExchangeStatus instavel{Estado::instavel, "Slow", false};
  const ExchangeStatus fora{Estado::fora, "Down", false};
  EXPECT_EQ(status_for_display(instavel, now - 1000, now),
            (ExchangeStatus{Estado::fora, "Slow", true}));
  EXPECT_EQ(status_for_display(fora, now - 1000, now), fora)
      << "the page's own down stays the page's";
  EXPECT_EQ(status_for_display(instavel, now - 180'000, now), instavel) << "expired at 180 s";
  EXPECT_EQ(status_for_display(instavel, 0, now), instavel);
}

TEST(Display, IndicatorAndBadgeFollowTheStatus) {
  const StatusIndicator ok = markets_indicator({Estado::ok, "", false});
  EXPECT_EQ(ok.cor, "#16a34a");
  EXPECT_FALSE(ok.preenchido);
  EXPECT_EQ(ok.rotulo, foundation::Phrase::literal("Polymarket"));
  ASSERT_EQ(ok.dica.size(), 1u);
  EXPECT_EQ(ok.dica[0].key, "corretora.normal");
  EXPECT_FALSE(ladder_badge({Estado::ok, "", false}).visivel);

  const StatusIndicator unknown = markets_indicator({});
  EXPECT_EQ(unknown.cor, "#9ca3af");
  EXPECT_EQ(unknown.dica[0].key, "corretora.desconhecido");

  const ExchangeStatus ours{Estado::fora, "Matching down", true};
  const StatusIndicator down = markets_indicator(ours);
  EXPECT_EQ(down.cor, "#dc2626");
  EXPECT_TRUE(down.preenchido);
  EXPECT_EQ(down.rotulo.key, "corretora.fora");
  ASSERT_EQ(down.dica.size(), 3u);
  EXPECT_EQ(down.dica[1].key, "corretora.ajudaNossa");
  EXPECT_EQ(down.dica[2], foundation::Phrase::of("corretora.incidente", {"Matching down"}));

  const LadderBadge badge = ladder_badge({Estado::instavel, "", false});
  EXPECT_TRUE(badge.visivel);
  EXPECT_EQ(badge.rotulo.key, "corretora.instavel");
  ASSERT_EQ(badge.dica.size(), 1u) << "no incident line without an incident";
  EXPECT_EQ(badge.dica[0].key, "corretora.ajuda");
  EXPECT_EQ(markets_indicator({Estado::instavel, "", false}).cor, "#d97706");

  const json pushed = status_json(ours);
  EXPECT_EQ(pushed["estado"], "fora");
  EXPECT_EQ(pushed["nosso"], true);
  EXPECT_EQ(pushed["selo"]["rotulo"]["key"], "corretora.fora");
  EXPECT_EQ(pushed["indicador"]["dica"].size(), 3u);
}

TEST(StatusPoll, PollsAtOnceThenEveryMinuteAndOnFocusWithAnAbortAfterEightSeconds) {
  FakeRuntime rt;
  PreferenceStore store;
  Window w(rt, store, "main");
  rt.on("GET", kStatusUrl, 200, summary("UP"));

  w.monitor.focus();
  rt.run_until_idle();
  EXPECT_TRUE(rt.requests().empty()) << "nothing before the monitor starts";

  w.monitor.start();
  w.monitor.start();
  rt.run_until_idle();
  ASSERT_EQ(rt.requests().size(), 1u);
  const HttpRequest& first = rt.requests()[0]->request();
  EXPECT_TRUE(first.no_store);
  EXPECT_EQ(first.timeout_ms, 8000);
  EXPECT_EQ(w.monitor.current(), (ExchangeStatus{Estado::ok, "", false}));

  rt.advance(59'999);
  EXPECT_EQ(rt.requests().size(), 1u);
  rt.advance(1);
  EXPECT_EQ(rt.requests().size(), 2u);
  w.monitor.focus();
  rt.run_until_idle();
  EXPECT_EQ(rt.requests().size(), 3u);
}

TEST(StatusPoll, SkipsWhileAPollRunsAndKeepsTheLastStatusOnFailure) {
  FakeRuntime rt;
  PreferenceStore store;
  Window w(rt, store, "main");
  rt.on("GET", kStatusUrl, 200,
        summary("HASISSUES", R"([{"name":"Slow","impact":"MINOROUTAGE"}])"));
  w.monitor.start();
  rt.run_until_idle();
  ASSERT_EQ(w.monitor.polled().estado, Estado::instavel);
  ASSERT_EQ(w.logs.size(), 1u);
  EXPECT_EQ(w.logs[0].tag, "polymarket.status");
  EXPECT_EQ(w.logs[0].data.dump(), R"({"de":"desconhecido","para":"instavel","incidente":"Slow"})");

  rt.hold("GET", kStatusUrl);
  w.monitor.focus();
  w.monitor.focus();
  rt.run_until_idle();
  EXPECT_EQ(rt.requests().size(), 2u) << "a second poll while one runs is skipped";
  EXPECT_TRUE(w.monitor.polling());
  rt.advance(8000);  // the hung poll is aborted
  EXPECT_FALSE(w.monitor.polling());
  EXPECT_EQ(w.monitor.polled().estado, Estado::instavel);

  const HttpResponse failures[] = {{500, "x", {}, summary("UP"), {}},
                                   {200, "OK", {}, "<html>", {}}};
  for (const HttpResponse& failure : failures) {
    rt.on("GET", kStatusUrl, failure);
    w.monitor.focus();
    rt.run_until_idle();
    EXPECT_EQ(w.monitor.polled().estado, Estado::instavel) << failure.body;
  }
  EXPECT_EQ(w.logs.size(), 1u) << "no change, no log";
}

TEST(RefusalMark, ADownRefusalInOneWindowShowsDownEverywhereForThreeMinutes) {
  FakeRuntime rt;
  PreferenceStore store;
  Window ladder(rt, store, "ladder-1");
  Window markets(rt, store, "main");
  rt.on("GET", kStatusUrl, 200, summary("UP"));
  ladder.monitor.start();
  markets.monitor.start();
  rt.run_until_idle();
  ASSERT_EQ(markets.monitor.current().estado, Estado::ok);
  const int told_before = markets.changes;

  ladder.monitor.mark_refusal("Trading IS DISABLED. Check polymarket.com for updates");
  EXPECT_GT(markets.changes, told_before) << "the other window is told through the store";
  const ExchangeStatus ours{Estado::fora, "", true};
  EXPECT_EQ(ladder.monitor.current(), ours);
  EXPECT_EQ(markets.monitor.current(), ours);
  ASSERT_EQ(ladder.logs.size(), 2u) << "the first poll's change, then the mark";
  EXPECT_EQ(ladder.logs[1].tag, "corretora.fora");
  EXPECT_EQ(ladder.logs[1].data["motivo"], "Trading IS DISABLED. Check polymarket.com for updates");
  EXPECT_EQ(markets.logs.size(), 1u) << "only the window that got the refusal logs it";

  rt.advance(179'999);
  EXPECT_EQ(markets.monitor.current(), ours) << "ok polls do not clear the mark";
  const int told_at_expiry = markets.changes;
  rt.advance(1);
  EXPECT_EQ(markets.monitor.current(), (ExchangeStatus{Estado::ok, "", false}));
  EXPECT_EQ(ladder.monitor.current().estado, Estado::ok);
  EXPECT_GT(markets.changes, told_at_expiry) << "the views re-render when the mark expires";
}

TEST(RefusalMark, ASecondDownRefusalWithinTheWindowMovesTheMarkWithoutLoggingAgain) {
  FakeRuntime rt;
  PreferenceStore store;
  Window w(rt, store, "ladder-1");
  const std::int64_t first = rt.now_ms();
  w.monitor.mark_refusal("service unavailable");
  rt.advance(30'000);
  w.monitor.mark_refusal("Service Unavailable: " + std::string(100, 'x'));
  EXPECT_EQ(w.monitor.refusal_at(), first + 30'000);
  ASSERT_EQ(w.logs.size(), 1u);

  rt.advance(180'000);
  w.monitor.mark_refusal("Service Unavailable: " + std::string(100, 'x'));
  ASSERT_EQ(w.logs.size(), 2u) << "an expired mark logs again";
  EXPECT_EQ(w.logs[1].data["motivo"].get<std::string>().size(), 80u);

  const std::int64_t mark = w.monitor.refusal_at();
  rt.advance(1000);
  w.monitor.mark_refusal("not enough balance / allowance");
  EXPECT_EQ(w.monitor.refusal_at(), mark) << "other refusals do nothing";
  EXPECT_EQ(w.logs.size(), 2u);
}

TEST(RefusalMark, AnUnreadableStoredMarkReadsAsNone) {
  FakeRuntime rt;
  PreferenceStore store;
  Window w(rt, store, "main");
  const char* stored[] = {"{broken", R"({"recusaEm":"now"})", R"({"recusaEm":-5})", "[]"};
  for (const char* text : stored) {
    ASSERT_EQ(w.prefs.raw().set(foundation::keys::pm_recusa, text), foundation::SetResult::Ok);
    EXPECT_EQ(w.monitor.refusal_at(), 0) << text;
    EXPECT_EQ(w.monitor.current().estado, Estado::desconhecido) << text;
  }
}

}  // namespace
}  // namespace quorvane::trading
