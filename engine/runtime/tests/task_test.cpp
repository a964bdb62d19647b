#include "runtime/task.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/fake_runtime.h"

namespace quorvane::runtime {
namespace {

// A flow as the engine writes them: fetch, back off, retry, all top to bottom.
class Submitter {
 public:
  Submitter(Runtime& rt, std::vector<std::string>& log) : rt_(rt), log_(log) {}

  void start(std::string url) { scope_.spawn(run(std::move(url))); }
  [[nodiscard]] std::size_t active() const { return scope_.active(); }

 private:
  Task<int> attempt(std::string url) {
    const HttpRequest request{.method = "POST", .url = url, .timeout_ms = 1'000};
    HttpResponse answer = co_await fetch(rt_, request);
    log_.push_back("answer " + std::to_string(answer.status) + answer.error + " at " +
                   std::to_string(rt_.monotonic_ms()));
    co_return answer.status;
  }

  Task<void> run(std::string url) {
    for (int n = 0; n < 3; ++n) {
      if (co_await attempt(url) == 200) {
        log_.push_back("done");
        co_return;
      }
      co_await sleep(rt_, 500 * (n + 1));
    }
    log_.push_back("gave up");
  }

  Runtime& rt_;
  std::vector<std::string>& log_;
  TaskScope scope_;
};

TEST(Task, SequentialFlowRetriesWithBackOffOnTheVirtualClock) {
  FakeRuntime rt;
  int calls = 0;
  rt.on("POST", "https://clob.test/order", [&](const HttpRequest&) -> std::optional<HttpResponse> {
    ++calls;
    if (calls == 1) return HttpResponse{.status = 503};
    if (calls == 2) return std::nullopt;  // hangs: the time-out answers
    return HttpResponse{.status = 200};
  });
  std::vector<std::string> log;
  Submitter submitter(rt, log);
  submitter.start("https://clob.test/order");
  EXPECT_EQ(submitter.active(), 1u);
  rt.advance_until_idle();
  EXPECT_EQ(log, (std::vector<std::string>{"answer 503 at 0", "answer 0timeout at 1500",
                                           "answer 200 at 2500", "done"}));
  EXPECT_EQ(submitter.active(), 0u);  // finished flows are reaped
  const auto sent = rt.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]->sent_at(), 500);
  EXPECT_EQ(sent[2]->sent_at(), 2'500);
}

TEST(Task, GivesUpAfterTheLastAttempt) {
  FakeRuntime rt;
  rt.on("POST", "https://clob.test/order", 500);
  std::vector<std::string> log;
  Submitter submitter(rt, log);
  submitter.start("https://clob.test/order");
  rt.advance_until_idle();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "gave up");
  EXPECT_EQ(rt.requests().size(), 3u);
  EXPECT_EQ(rt.monotonic_ms(), 500 + 1000 + 1500);
}

// Destroying the owner mid-await must leave nothing that can resume the dead frame. Under
// ASan a resumed frame or a touched owner is a use-after-free.
struct LivenessCase {
  const char* name;
  Millis destroy_at;
  std::size_t timers_after;
  FakeHttpExchange::State request_state;
};

class TaskLiveness : public ::testing::TestWithParam<LivenessCase> {};

TEST_P(TaskLiveness, DestroyingTheOwnerMidAwaitCancelsEverything) {
  const LivenessCase& c = GetParam();
  FakeRuntime rt;
  rt.on("POST", "https://clob.test/order", 503, "", {}, 200);  // each answer takes 200 ms
  std::vector<std::string> log;
  auto submitter = std::make_unique<Submitter>(rt, log);
  submitter->start("https://clob.test/order");
  rt.advance(c.destroy_at);
  const auto before = log.size();
  submitter.reset();
  rt.advance(60'000);
  EXPECT_EQ(log.size(), before);
  EXPECT_EQ(rt.pending_timers(), c.timers_after);
  EXPECT_EQ(rt.last_request()->state(), c.request_state);
}

INSTANTIATE_TEST_SUITE_P(
    Task, TaskLiveness,
    ::testing::Values(
        // 0..200: awaiting the first answer; 200..700: sleeping; 700..900: second answer.
        LivenessCase{"during_fetch", 100, 0, FakeHttpExchange::State::Dropped},
        LivenessCase{"during_sleep", 300, 0, FakeHttpExchange::State::Answered},
        LivenessCase{"during_retry_fetch", 800, 0, FakeHttpExchange::State::Dropped}),
    [](const auto& tc) { return std::string(tc.param.name); });

Task<int> child_value(Runtime& rt, int v) {
  co_await sleep(rt, 10);
  co_return v * 2;
}

Task<void> thrower(Runtime& rt) {
  co_await sleep(rt, 10);
  throw std::runtime_error("bug");
}

Task<void> parent(Runtime& rt, std::vector<std::string>& log) {
  log.push_back("child gave " + std::to_string(co_await child_value(rt, 21)));
  try {
    co_await thrower(rt);
  } catch (const std::runtime_error& e) {
    log.push_back(std::string("caught ") + e.what());
  }
}

TEST(Task, ValuesAndExceptionsReachTheAwaitingTask) {
  FakeRuntime rt;
  std::vector<std::string> log;
  TaskScope scope;
  scope.spawn(parent(rt, log));
  rt.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"child gave 42", "caught bug"}));
  EXPECT_EQ(scope.active(), 0u);
}

Task<void> immediate(int& runs) {
  ++runs;
  co_return;
}

TEST(Task, LazyUntilSpawnedAndReapedEvenWhenFinishedSynchronously) {
  int runs = 0;
  TaskScope scope;
  Task<void> t = immediate(runs);
  EXPECT_EQ(runs, 0);
  scope.spawn(std::move(t));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scope.active(), 0u);
}

Task<void> sleeper(Runtime& rt, Millis ms, int& woke) {
  co_await sleep(rt, ms);
  ++woke;
}

Task<void> nested(Runtime& rt, int& woke) {
  co_await sleeper(rt, 50, woke);
  ++woke;
}

TEST(Task, CancelAllDestroysNestedFramesAndTheirTimers) {
  FakeRuntime rt;
  int woke = 0;
  TaskScope scope;
  scope.spawn(nested(rt, woke));
  scope.spawn(sleeper(rt, 10, woke));
  EXPECT_EQ(rt.pending_timers(), 2u);
  scope.cancel_all();
  EXPECT_EQ(rt.pending_timers(), 0u);
  rt.advance(100);
  EXPECT_EQ(woke, 0);
  EXPECT_EQ(scope.active(), 0u);
}

TEST(Task, SleepZeroYieldsToTheLoopOnce) {
  FakeRuntime rt;
  int woke = 0;
  TaskScope scope;
  scope.spawn(sleeper(rt, 0, woke));
  EXPECT_EQ(woke, 0);
  rt.run_until_idle();
  EXPECT_EQ(woke, 1);
}

TEST(Task, TaskMemberStartsOnRequestAndResetDropsItsRequest) {
  FakeRuntime rt;
  rt.hold("GET", "https://api.test/time");
  struct Prober {
    Runtime& rt;
    int answers = 0;
    Task<void> flow;
    Task<void> probe() {
      const HttpRequest request{.url = "https://api.test/time"};
      (void)co_await fetch(rt, request);
      ++answers;
    }
  } prober{rt};
  prober.flow = prober.probe();
  EXPECT_TRUE(rt.requests().empty());  // lazy: creating it runs nothing
  prober.flow.start();
  prober.flow.start();  // once only
  ASSERT_EQ(rt.requests().size(), 1u);
  prober.flow.reset();
  EXPECT_EQ(rt.last_request()->state(), FakeHttpExchange::State::Dropped);
  EXPECT_FALSE(rt.last_request()->respond(200));
  EXPECT_EQ(prober.answers, 0);

  prober.flow = prober.probe();
  prober.flow.start();
  EXPECT_TRUE(rt.last_request()->respond(200));
  EXPECT_EQ(prober.answers, 1);
  EXPECT_TRUE(prober.flow.done());
}

Task<void> detached_thrower() {
  throw std::logic_error("bug in a detached flow");
  co_return;
}

TEST(TaskDeathTest, ExceptionLeavingADetachedFlowTerminates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TaskScope scope;
        scope.spawn(detached_thrower());
      },
      "");
}

}  // namespace
}  // namespace quorvane::runtime
