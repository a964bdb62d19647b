#include <string>

#include <benchmark/benchmark.h>

#include "bridge/bridge.h"
#include "runtime/fake_runtime.h"

namespace quorvane::bridge {
namespace {

// Nanoseconds per iteration, as a headline figure.
benchmark::Counter ns_per_iteration(benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One small call from a page: parse, permission check, handler, reply text.
void BM_CallRoundTrip(benchmark::State& state) {
  CommandTable table;
  table.add("set_title", Access::Permitted,
            [](const CallContext&, const json& args, ReplyFn reply) {
              reply(CallResult::success(args.at("title")));
            });
  const std::string message =
      R"({"id":12,"cmd":"set_title","args":{"title":"Copa — Final · Sim"}})";
  const CallContext ctx{"ladder-lq3k2f-0abc"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    table.dispatch(ctx, message, [&](std::string r) { bytes += r.size(); });
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["bridge_call_ns"] = ns_per_iteration(state);
}
BENCHMARK(BM_CallRoundTrip);

struct CountingSink : ViewSink {
  std::size_t bytes = 0;
  void push(std::string message) override { bytes += message.size(); }
};

// A ladder's book topic (2 × 50 levels) published and sent once per frame.
void BM_BookTopicPush(benchmark::State& state) {
  runtime::FakeRuntime rt;
  CountingSink sink;
  TopicPublisher pub(rt, sink);
  json book = {{"bids", json::array()}, {"asks", json::array()}};
  for (int i = 0; i < 50; ++i) {
    book["bids"].push_back({{"price", 0.5 - i * 0.01}, {"size", 100 + i}});
    book["asks"].push_back({{"price", 0.51 + i * 0.01}, {"size", 200 + i}});
  }
  int seq = 0;
  for (auto _ : state) {
    book["seq"] = ++seq;
    pub.publish("book", book);
    pub.flush();
  }
  benchmark::DoNotOptimize(sink.bytes);
  state.counters["bridge_book_push_ns"] = ns_per_iteration(state);
}
BENCHMARK(BM_BookTopicPush);

}  // namespace
}  // namespace quorvane::bridge
