#include "runtime/fake_runtime.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane::runtime {
namespace {

// ---------------------------------------------------------------- timers

struct OrderCase {
  const char* name;
  std::vector<std::pair<std::string, Millis>> timers;  // label, delay, in scheduling order
  std::set<std::string> cancelled;                     // cancelled before the clock moves
  Millis advance;
  std::vector<std::pair<std::string, Millis>> expected;  // label, time it fired
};

class TimerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TimerOrder, FiresInDueOrderAtItsDueTime) {
  const OrderCase& c = GetParam();
  FakeRuntime rt;
  std::vector<std::pair<std::string, Millis>> fired;
  std::map<std::string, Timer> timers;
  for (const auto& [label, delay] : c.timers) {
    timers[label] =
        rt.set_timeout(delay, [&, label = label] { fired.emplace_back(label, rt.monotonic_ms()); });
  }
  for (const auto& label : c.cancelled) timers[label].cancel();
  rt.advance(c.advance);
  EXPECT_EQ(fired, c.expected);
  EXPECT_EQ(rt.monotonic_ms(), c.advance);
}

INSTANTIATE_TEST_SUITE_P(
    FakeRuntime, TimerOrder,
    ::testing::Values(
        OrderCase{"due_order_not_scheduling_order",
                  {{"c", 30}, {"a", 10}, {"b", 20}},
                  {},
                  100,
                  {{"a", 10}, {"b", 20}, {"c", 30}}},
        OrderCase{"equal_due_times_keep_scheduling_order",
                  {{"z", 5}, {"x", 5}, {"y", 5}, {"w", 4}},
                  {},
                  5,
                  {{"w", 4}, {"z", 5}, {"x", 5}, {"y", 5}}},
        OrderCase{"cancelled_timer_never_fires", {{"a", 10}, {"b", 10}}, {"a"}, 50, {{"b", 10}}},
        OrderCase{"not_yet_due_stays_silent", {{"a", 100}, {"b", 99}}, {}, 99, {{"b", 99}}},
        OrderCase{"negative_delay_acts_as_zero",
                  {{"late", 1}, {"now", -5}},
                  {},
                  1,
                  {{"now", 0}, {"late", 1}}},
        OrderCase{"zero_delay_needs_the_loop_but_not_time",
                  {{"a", 0}, {"b", 0}},
                  {},
                  0,
                  {{"a", 0}, {"b", 0}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FakeRuntimeTimers, ZeroDelayRunsOnlyWhenTheLoopTurns) {
  FakeRuntime rt;
  int runs = 0;
  Timer t = rt.set_timeout(0, [&] { ++runs; });
  EXPECT_EQ(runs, 0);  // never from inside set_timeout
  EXPECT_EQ(rt.run_until_idle(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(rt.monotonic_ms(), 0);
}

TEST(FakeRuntimeTimers, ArmedUntilAOneShotFires) {
  FakeRuntime rt;
  Timer t = rt.set_timeout(10, [] {});
  EXPECT_TRUE(t.armed());
  rt.advance(10);
  EXPECT_FALSE(t.armed());  // so "at most one pending timer" can re-arm it
  Timer u = rt.set_timeout(10, [] {});
  u.cancel();
  EXPECT_FALSE(u.armed());
  EXPECT_FALSE(Timer().armed());
}

TEST(FakeRuntimeTimers, WallClockMovesWithTheVirtualClock) {
  FakeRuntime rt(1, 5'000);
  EXPECT_EQ(rt.now_ms(), 5'000);
  Millis seen = 0;
  Timer t = rt.set_timeout(250, [&] { seen = rt.now_ms(); });
  rt.advance(1000);
  EXPECT_EQ(seen, 5'250);
  EXPECT_EQ(rt.now_ms(), 6'000);
  rt.set_wall_clock(100);  // the user set the system clock back
  EXPECT_EQ(rt.now_ms(), 100);
  EXPECT_EQ(rt.monotonic_ms(), 1000);
}

TEST(FakeRuntimeTimers, IntervalRearmsEveryPeriodUntilCancelledInsideItsCallback) {
  FakeRuntime rt;
  std::vector<Millis> at;
  Timer interval;
  interval = rt.set_interval(100, [&] {
    at.push_back(rt.monotonic_ms());
    if (at.size() == 3) interval.cancel();
  });
  rt.advance(250);
  EXPECT_EQ(at, (std::vector<Millis>{100, 200}));
  EXPECT_TRUE(interval.armed());
  rt.advance(1000);
  EXPECT_EQ(at, (std::vector<Millis>{100, 200, 300}));
  EXPECT_FALSE(interval.armed());
  EXPECT_EQ(rt.pending_timers(), 0u);
}

TEST(FakeRuntimeTimers, IntervalOfZeroCannotStallTheClock) {
  FakeRuntime rt;
  int runs = 0;
  Timer t = rt.set_interval(0, [&] { ++runs; });
  EXPECT_EQ(rt.run_until_idle(), 0u);
  rt.advance(5);
  EXPECT_EQ(runs, 5);
}

TEST(FakeRuntimeTimers, CallbackCancelsAnotherDueAtTheSameTime) {
  FakeRuntime rt;
  std::vector<std::string> fired;
  Timer second;
  Timer first = rt.set_timeout(10, [&] {
    fired.push_back("first");
    second.cancel();
  });
  second = rt.set_timeout(10, [&] { fired.push_back("second"); });
  rt.advance(10);
  EXPECT_EQ(fired, std::vector<std::string>{"first"});
}

TEST(FakeRuntimeTimers, CallbackMayDestroyTheObjectOwningItsOwnTimer) {
  // The owner (and its Timer, and the lambda's captures) die while the callback runs.
  struct Owner {
    Timer timer;
    std::string name = "owner with a heap-allocated name, long enough to avoid SSO";
  };
  FakeRuntime rt;
  auto owner = std::make_unique<Owner>();
  std::string seen;
  owner->timer = rt.set_timeout(5, [&, name = owner->name] {
    owner.reset();
    seen = name;  // the capture must still be alive here
  });
  rt.advance(5);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(seen, "owner with a heap-allocated name, long enough to avoid SSO");
}

TEST(FakeRuntimeTimers, ReassigningAHandleCancelsTheOldTimer) {
  FakeRuntime rt;
  std::vector<int> fired;
  Timer t = rt.set_timeout(10, [&] { fired.push_back(1); });
  t = rt.set_timeout(20, [&] { fired.push_back(2); });
  rt.advance(30);
  EXPECT_EQ(fired, std::vector<int>{2});
}

TEST(FakeRuntimeTimers, HandlesMayOutliveTheRuntime) {
  Timer t;
  {
    FakeRuntime rt;
    t = rt.set_timeout(10, [] {});
  }
  EXPECT_NO_FATAL_FAILURE(t.cancel());
}

TEST(FakeRuntimeTimers, RunawayZeroDelayLoopIsReported) {
  FakeRuntime rt;
  Timer t;
  std::function<void()> again = [&] { t = rt.set_timeout(0, again); };
  t = rt.set_timeout(0, again);
  EXPECT_THROW(rt.run_until_idle(), std::logic_error);
  t.cancel();
}

TEST(FakeRuntimeTimers, AdvanceUntilIdleWalksOneShotsButStopsIntervalsAtTheLimit) {
  FakeRuntime rt;
  std::vector<Millis> at;
  Timer a = rt.set_timeout(1'000, [&] {
    at.push_back(rt.monotonic_ms());
    a = rt.set_timeout(2'000, [&] { at.push_back(rt.monotonic_ms()); });
  });
  EXPECT_TRUE(rt.advance_until_idle());
  EXPECT_EQ(at, (std::vector<Millis>{1'000, 3'000}));

  int ticks = 0;
  Timer i = rt.set_interval(100, [&] { ++ticks; });
  EXPECT_FALSE(rt.advance_until_idle(1'000));
  EXPECT_EQ(ticks, 10);
}

// ---------------------------------------------------------------- HTTP

struct Answers {
  std::vector<HttpResponse> got;
  HttpCallback callback() {
    return [this](HttpResponse r) { got.push_back(std::move(r)); };
  }
};

TEST(FakeRuntimeHttp, ScriptedAnswerArrivesAfterItsDelayAndTheRequestIsRecorded) {
  FakeRuntime rt;
  rt.on("POST", "https://clob.test/order", 200, R"({"success":true})",
        {{"Content-Type", "application/json"}}, 40);
  Answers answers;
  auto call = rt.http({.method = "POST",
                       .url = "https://clob.test/order",
                       .headers = {{"POLY_API_KEY", "k"}},
                       .body = "{}"},
                      answers.callback());
  rt.advance(39);
  EXPECT_TRUE(answers.got.empty());
  rt.advance(1);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].status, 200);
  EXPECT_EQ(answers.got[0].body, R"({"success":true})");
  ASSERT_NE(answers.got[0].header("content-type"), nullptr);

  FakeHttpExchange* sent = rt.last_request();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->method(), "POST");
  EXPECT_EQ(sent->body(), "{}");
  ASSERT_NE(sent->header("poly_api_key"), nullptr);
  EXPECT_EQ(*sent->header("poly_api_key"), "k");
  EXPECT_EQ(sent->state(), FakeHttpExchange::State::Answered);
}

TEST(FakeRuntimeHttp, RoutesMatchExactPrefixAndAnyMethodNewestFirst) {
  FakeRuntime rt;
  rt.on("GET", "https://api.test/*", 201);
  rt.on("GET", "https://api.test/book?token=1", 202);
  rt.on("*", "https://api.test/any", 203);
  rt.on("GET", "https://api.test/book?token=1", 204);  // overrides the earlier one
  struct Case {
    std::string method, url;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "https://api.test/book?token=1", 204}, {"GET", "https://api.test/book?token=2", 201},
      {"DELETE", "https://api.test/any", 203},       {"DELETE", "https://api.test/other", 404},
      {"GET", "https://elsewhere.test/", 404},
  };
  for (const auto& c : cases) {
    Answers answers;
    auto call = rt.http({.method = c.method, .url = c.url}, answers.callback());
    rt.run_until_idle();
    ASSERT_EQ(answers.got.size(), 1u) << c.method << " " << c.url;
    EXPECT_EQ(answers.got[0].status, c.status) << c.method << " " << c.url;
  }
}

TEST(FakeRuntimeHttp, HandlerSeesEachRequestAndMayHoldIt) {
  FakeRuntime rt;
  int seen = 0;
  rt.on("GET", "https://api.test/time", [&](const HttpRequest& r) -> std::optional<HttpResponse> {
    ++seen;
    if (seen == 1) return std::nullopt;  // the first one hangs
    return HttpResponse{.status = 200, .body = r.url};
  });
  Answers first, second;
  auto a = rt.http({.url = "https://api.test/time"}, first.callback());
  auto b = rt.http({.url = "https://api.test/time"}, second.callback());
  rt.advance(10'000);
  EXPECT_TRUE(first.got.empty());
  ASSERT_EQ(second.got.size(), 1u);
  EXPECT_EQ(second.got[0].body, "https://api.test/time");

  auto held = rt.requests_to("https://api.test/time");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(held[0]->pending());
  EXPECT_TRUE(held[0]->fail("connection reset"));
  ASSERT_EQ(first.got.size(), 1u);
  EXPECT_EQ(first.got[0].status, 0);
  EXPECT_EQ(first.got[0].error, "connection reset");
  EXPECT_FALSE(held[0]->respond(200));  // answered once only
  EXPECT_EQ(first.got.size(), 1u);
}

struct TimeoutCase {
  const char* name;
  Millis answer_delay;  // < 0: held, never answered
  Millis timeout;
  int status;
  const char* error;
  Millis answered_at;
  Millis header_timeout = 0;
};

class FakeHttpTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(FakeHttpTimeout, AnswerOrTimeoutWhicheverComesFirstAndOnlyOnce) {
  const TimeoutCase& c = GetParam();
  FakeRuntime rt;
  if (c.answer_delay < 0) {
    rt.hold("GET", "https://api.test/slow");
  } else {
    rt.on("GET", "https://api.test/slow", 200, "ok", {}, c.answer_delay);
  }
  Answers answers;
  Millis answered_at = -1;
  auto call = rt.http({.url = "https://api.test/slow",
                       .timeout_ms = c.timeout,
                       .header_timeout_ms = c.header_timeout},
                      [&](HttpResponse r) {
                        answered_at = rt.monotonic_ms();
                        answers.got.push_back(std::move(r));
                      });
  rt.advance(60'000);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].status, c.status);
  EXPECT_EQ(answers.got[0].error, c.error);
  EXPECT_EQ(answered_at, c.answered_at);
  EXPECT_FALSE(rt.last_request()->respond(200));
}

INSTANTIATE_TEST_SUITE_P(
    FakeRuntime, FakeHttpTimeout,
    ::testing::Values(TimeoutCase{"held_request_times_out", -1, 3'000, 0, "timeout", 3'000},
                      TimeoutCase{"slow_answer_loses", 6'500, 6'000, 0, "timeout", 6'000},
                      TimeoutCase{"quick_answer_wins", 100, 5'000, 200, "", 100},
                      TimeoutCase{"no_timeout_waits", 30'000, 0, 200, "", 30'000},
                      TimeoutCase{"header_limit_comes_first", 6'500, 30'000, 0, "timeout", 2'000,
                                  2'000},
                      TimeoutCase{"header_limit_alone", -1, 0, 0, "timeout", 2'000, 2'000}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FakeRuntimeHttp, AbortAnswersOnceLaterOnTheLoop) {
  FakeRuntime rt;
  rt.hold("GET", "https://api.test/x");
  Answers answers;
  auto call = rt.http({.url = "https://api.test/x", .timeout_ms = 1'000}, answers.callback());
  call->abort();
  call->abort();
  EXPECT_TRUE(answers.got.empty());  // never from inside abort()
  EXPECT_FALSE(rt.last_request()->respond(200));
  rt.advance(5'000);  // the time-out is gone too
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].status, 0);
  EXPECT_EQ(answers.got[0].error, "aborted");
  EXPECT_EQ(rt.last_request()->state(), FakeHttpExchange::State::Aborted);
}

TEST(FakeRuntimeHttp, AbortAfterTheAnswerChangesNothing) {
  FakeRuntime rt;
  rt.on("GET", "https://api.test/x", 200);
  Answers answers;
  auto call = rt.http({.url = "https://api.test/x"}, answers.callback());
  rt.run_until_idle();
  call->abort();
  rt.run_until_idle();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].status, 200);
}

TEST(FakeRuntimeHttp, DestroyedHandleDropsTheCallback) {
  FakeRuntime rt;
  rt.on("GET", "https://api.test/x", 200, "", {}, 100);
  int calls = 0;
  auto call =
      rt.http({.url = "https://api.test/x", .timeout_ms = 50}, [&](HttpResponse) { ++calls; });
  call.reset();
  rt.advance(1'000);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(rt.last_request()->state(), FakeHttpExchange::State::Dropped);

  // Also after an abort whose answer is still queued.
  rt.hold("GET", "https://api.test/y");
  auto aborted = rt.http({.url = "https://api.test/y"}, [&](HttpResponse) { ++calls; });
  aborted->abort();
  aborted.reset();
  rt.run_until_idle();
  EXPECT_EQ(calls, 0);
}

TEST(FakeRuntimeHttp, CallbackMayDestroyItsOwnHandle) {
  FakeRuntime rt;
  rt.on("GET", "https://api.test/x", 200, "body");
  std::unique_ptr<HttpCall> call;
  std::string body;
  call = rt.http({.url = "https://api.test/x"}, [&](HttpResponse r) {
    call.reset();
    body = r.body;
  });
  rt.run_until_idle();
  EXPECT_EQ(call, nullptr);
  EXPECT_EQ(body, "body");
}

// ---------------------------------------------------------------- sockets

struct SocketLog {
  int opens = 0;
  std::vector<std::string> messages;
  std::vector<std::tuple<int, std::string, bool>> closes;
  WebSocketHandlers handlers() {
    return {.on_open = [this] { ++opens; },
            .on_message = [this](std::string_view text) { messages.emplace_back(text); },
            .on_close = [this](int code, std::string reason,
                               bool was_open) { closes.emplace_back(code, reason, was_open); }};
  }
};

TEST(FakeRuntimeSockets, ServerPlaysOpenMessagesAndClose) {
  FakeRuntime rt;
  SocketLog log;
  auto ws = rt.websocket("wss://ws.test/ws/market", log.handlers());
  ASSERT_NE(ws, nullptr);
  FakeSocketPeer* peer = rt.last_socket();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->url(), "wss://ws.test/ws/market");

  ws->send("too early");  // not open yet: dropped
  EXPECT_FALSE(peer->deliver("too early"));
  EXPECT_TRUE(peer->accept());
  EXPECT_EQ(log.opens, 1);
  EXPECT_TRUE(ws->is_open());
  ws->send(R"({"type":"market"})");
  ws->send("PING");
  EXPECT_EQ(peer->sent(), (std::vector<std::string>{R"({"type":"market"})", "PING"}));
  EXPECT_TRUE(peer->deliver("[]"));
  EXPECT_TRUE(peer->deliver("PONG"));
  EXPECT_EQ(log.messages, (std::vector<std::string>{"[]", "PONG"}));

  EXPECT_TRUE(peer->close(1001, "going away"));
  ASSERT_EQ(log.closes.size(), 1u);
  EXPECT_EQ(log.closes[0], std::make_tuple(1001, std::string("going away"), true));
  EXPECT_FALSE(ws->is_open());
  EXPECT_FALSE(peer->deliver("late"));
  EXPECT_FALSE(peer->drop());
  EXPECT_EQ(log.closes.size(), 1u);
}

struct CloseCase {
  const char* name;
  bool open_first;
  std::function<void(WebSocket&, FakeSocketPeer&)> act;
  bool via_loop;  // the client's own close completes on the loop; the server's acts at once
  std::tuple<int, std::string, bool> expected;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class FakeSocketClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(FakeSocketClose, ReportsOnCloseExactlyOnce) {
  const CloseCase& c = GetParam();
  FakeRuntime rt;
  SocketLog log;
  auto ws = rt.websocket("ws://ws.test/", log.handlers());
  FakeSocketPeer& peer = *rt.last_socket();
  if (c.open_first) peer.accept();
  c.act(*ws, peer);
  EXPECT_EQ(log.closes.empty(), c.via_loop);
  rt.run_until_idle();
  ASSERT_EQ(log.closes.size(), 1u);
  EXPECT_EQ(log.closes[0], c.expected);
  EXPECT_EQ(peer.state(), FakeSocketPeer::State::Closed);
  ws->close(1000, "again");
  rt.run_until_idle();
  EXPECT_EQ(log.closes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    FakeRuntime, FakeSocketClose,
    ::testing::Values(CloseCase{"client_close_of_open_socket_is_confirmed",
                                true,
                                [](WebSocket& ws, FakeSocketPeer&) { ws.close(4000, "book mudo"); },
                                true,
                                {4000, "book mudo", true}},
                      CloseCase{"client_close_while_connecting_fails_the_attempt",
                                false,
                                [](WebSocket& ws, FakeSocketPeer&) { ws.close(1000, ""); },
                                true,
                                {1006, "", false}},
                      CloseCase{"server_refuses",
                                false,
                                [](WebSocket&, FakeSocketPeer& peer) { peer.refuse("503"); },
                                false,
                                {1006, "503", false}},
                      CloseCase{"connection_lost_after_open",
                                true,
                                [](WebSocket&, FakeSocketPeer& peer) { peer.drop(); },
                                false,
                                {1006, "", true}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FakeRuntimeSockets, ClientCloseIsVisibleToTheServer) {
  FakeRuntime rt;
  SocketLog log;
  auto ws = rt.websocket("ws://ws.test/", log.handlers());
  rt.last_socket()->accept();
  ws->close(4000, "book mudo");
  EXPECT_FALSE(ws->is_open());
  ASSERT_TRUE(rt.last_socket()->client_close().has_value());
  EXPECT_EQ(*rt.last_socket()->client_close(), std::make_pair(4000, std::string("book mudo")));
}

TEST(FakeRuntimeSockets, DestroyedSocketCallsNoHandler) {
  FakeRuntime rt;
  SocketLog log;
  auto ws = rt.websocket("ws://ws.test/", log.handlers());
  auto peer = rt.sockets().back();
  peer->accept();
  ws->close(1000, "bye");  // confirmation queued
  ws.reset();
  rt.run_until_idle();
  EXPECT_TRUE(peer->abandoned());
  EXPECT_FALSE(peer->deliver("x"));
  EXPECT_FALSE(peer->close(1000, ""));
  EXPECT_TRUE(log.closes.empty());
  EXPECT_TRUE(log.messages.empty());
}

TEST(FakeRuntimeSockets, HandlerMayDestroyItsSocket) {
  FakeRuntime rt;
  std::unique_ptr<WebSocket> ws;
  std::string text;
  ws = rt.websocket("ws://ws.test/",
                    {.on_message = [&, tag = std::string(40, 'x')](std::string_view t) {
                      ws.reset();
                      text = std::string(t) + tag.substr(0, 1);
                    }});
  rt.last_socket()->accept();
  EXPECT_TRUE(rt.last_socket()->deliver("m"));
  EXPECT_EQ(ws, nullptr);
  EXPECT_EQ(text, "mx");
  EXPECT_FALSE(rt.last_socket()->deliver("again"));
}

TEST(FakeRuntimeSockets, AutoAcceptOpensOnTheLoopUnlessTheTestActedFirst) {
  FakeRuntime rt;
  rt.auto_accept_sockets(true, 300);
  SocketLog accepted, refused;
  auto a = rt.websocket("wss://ws.test/a", accepted.handlers());
  auto b = rt.websocket("wss://ws.test/b", refused.handlers());
  rt.sockets_to("wss://ws.test/b")[0]->refuse();
  rt.advance(299);
  EXPECT_EQ(accepted.opens, 0);
  rt.advance(1);
  EXPECT_EQ(accepted.opens, 1);
  EXPECT_EQ(refused.opens, 0);
  EXPECT_EQ(refused.closes.size(), 1u);
}

TEST(FakeRuntimeSockets, UnconstructibleUrlsGiveNoSocket) {
  FakeRuntime rt;
  rt.fail_socket_construction("wss://down.test/");
  SocketLog log;
  for (const char* url : {"https://ws.test/", "not a url", "", "wss://down.test/ws/user"}) {
    EXPECT_EQ(rt.websocket(url, log.handlers()), nullptr) << url;
  }
  EXPECT_TRUE(rt.sockets().empty());
  EXPECT_NE(rt.websocket("wss://up.test/ws/user", log.handlers()), nullptr);
  EXPECT_EQ(rt.sockets_to("wss://up.test").size(), 1u);
}

// ---------------------------------------------------------------- randomness

TEST(FakeRuntimeRandom, SeededQueuedAndInRange) {
  FakeRuntime a(7), b(7), c(8);
  std::vector<double> from_a, from_b, from_c;
  for (int i = 0; i < 100; ++i) {
    from_a.push_back(a.random());
    from_b.push_back(b.random());
    from_c.push_back(c.random());
    EXPECT_GE(from_a.back(), 0.0);
    EXPECT_LT(from_a.back(), 1.0);
  }
  EXPECT_EQ(from_a, from_b);
  EXPECT_NE(from_a, from_c);

  a.queue_random({0.0, 0.999});
  EXPECT_EQ(a.random(), 0.0);
  EXPECT_EQ(a.random(), 0.999);

  std::array<std::uint8_t, 32> x{}, y{};
  a.reseed(1);
  b.reseed(1);
  a.random_bytes(x);
  b.random_bytes(y);
  EXPECT_EQ(x, y);
  EXPECT_NE(x, (std::array<std::uint8_t, 32>{}));
}

}  // namespace
}  // namespace quorvane::runtime
