#include "loop_runtime.h"

#include <memory>
#include <utility>

#include <glib.h>
#include <openssl/rand.h>

namespace quorvane::devhost {

namespace {

struct Entry {
  std::function<void()> fn;
  bool repeat = false;
  bool pending = true;
  guint source = 0;
};

class LoopSlot final : public runtime::Timer::Slot {
 public:
  explicit LoopSlot(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
  void cancel() noexcept override {
    if (std::exchange(entry_->pending, false)) g_source_remove(entry_->source);
  }
  [[nodiscard]] bool pending() const noexcept override { return entry_->pending; }

 private:
  std::shared_ptr<Entry> entry_;
};

gboolean fire(gpointer data) {
  // Hold the entry: the callback may cancel its own timer.
  std::shared_ptr<Entry> e = *static_cast<std::shared_ptr<Entry>*>(data);
  if (!e->pending) return G_SOURCE_REMOVE;
  if (!e->repeat) e->pending = false;
  e->fn();
  return e->repeat && e->pending ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

runtime::Timer schedule(runtime::Millis ms, std::function<void()> fn, bool repeat) {
  auto e = std::make_shared<Entry>();
  e->fn = std::move(fn);
  e->repeat = repeat;
  const guint interval = ms < 0 ? 0 : static_cast<guint>(ms);
  e->source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &fire, new std::shared_ptr<Entry>(e),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Entry>*>(p); });
  return runtime::Timer(std::make_unique<LoopSlot>(std::move(e)));
}

// Fails on the next turn of the loop, like a transport failure; dropping the handle
// first drops the answer.
class UnavailableCall final : public runtime::HttpCall {
 public:
  explicit UnavailableCall(runtime::HttpCallback cb)
      : cb_(std::make_shared<runtime::HttpCallback>(std::move(cb))) {
    timer_ = schedule(
        0, [cb = cb_] { answer(cb, "unavailable in the devhost"); }, false);
  }
  void abort() override {
    timer_.cancel();
    answer(cb_, "aborted");
  }

 private:
  static void answer(const std::shared_ptr<runtime::HttpCallback>& cb, const char* why) {
    if (!*cb) return;
    auto fn = std::exchange(*cb, nullptr);
    runtime::HttpResponse r;
    r.error = why;
    fn(std::move(r));
  }
  std::shared_ptr<runtime::HttpCallback> cb_;
  runtime::Timer timer_;
};

class UnavailableSocket final : public runtime::WebSocket {
 public:
  explicit UnavailableSocket(runtime::WebSocketHandlers h) {
    timer_ = schedule(
        0,
        [on_close = std::move(h.on_close)] {
          if (on_close) on_close(1006, "unavailable in the devhost", false);
        },
        false);
  }
  void send(std::string_view) override {}
  void close(int, std::string_view) override {}
  [[nodiscard]] bool is_open() const override { return false; }

 private:
  runtime::Timer timer_;
};

}  // namespace

runtime::Millis LoopRuntime::now_ms() const { return g_get_real_time() / 1000; }
runtime::Millis LoopRuntime::monotonic_ms() const { return g_get_monotonic_time() / 1000; }

runtime::Timer LoopRuntime::set_timeout(runtime::Millis delay, std::function<void()> fn) {
  return schedule(delay, std::move(fn), false);
}

runtime::Timer LoopRuntime::set_interval(runtime::Millis period, std::function<void()> fn) {
  return schedule(period < 1 ? 1 : period, std::move(fn), true);
}

std::unique_ptr<runtime::HttpCall> LoopRuntime::http(runtime::HttpRequest,
                                                     runtime::HttpCallback callback) {
  return std::make_unique<UnavailableCall>(std::move(callback));
}

std::unique_ptr<runtime::WebSocket> LoopRuntime::websocket(std::string,
                                                           runtime::WebSocketHandlers handlers) {
  return std::make_unique<UnavailableSocket>(std::move(handlers));
}

void LoopRuntime::random_bytes(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    for (auto& b : out) b = static_cast<std::uint8_t>(g_random_int());
  }
}

double LoopRuntime::random() {
  std::uint64_t v = 0;
  random_bytes({reinterpret_cast<std::uint8_t*>(&v), sizeof v});
  return static_cast<double>(v >> 11) * 0x1.0p-53;
}

}  // namespace quorvane::devhost
