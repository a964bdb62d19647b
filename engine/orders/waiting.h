// Waiting on the event loop: a value that arrives once (with an optional time limit), and
// several tasks run side by side. A waiter is always resumed from the loop, never from
// inside the call that delivers the value, so the deliverer's frame is never cut short.
#pragma once

#include <coroutine>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::orders {

/// A value set once; any number of coroutines wait for it.
template <class T>
class OneShot {
 public:
  class Awaiter;

  [[nodiscard]] bool ready() const { return value_.has_value(); }
  [[nodiscard]] const std::optional<T>& value() const { return value_; }

  /// The first value wins; later ones are ignored.
  void set(T value) {
    if (value_) return;
    value_.emplace(std::move(value));
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (Awaiter* w : waiters) w->fire();
  }

  /// `co_await OneShot<T>::wait(shot, rt, limit)`: the value, or nothing when `limit`
  /// (milliseconds) passed first.
  [[nodiscard]] static Awaiter wait(std::shared_ptr<OneShot> shot, runtime::Runtime& rt,
                                    std::optional<runtime::Millis> limit = std::nullopt) {
    return Awaiter(std::move(shot), rt, limit);
  }

  class Awaiter {
   public:
    Awaiter(std::shared_ptr<OneShot> shot, runtime::Runtime& rt,
            std::optional<runtime::Millis> limit)
        : shot_(std::move(shot)), rt_(rt), limit_(limit) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    ~Awaiter() { shot_->waiters_.remove(this); }

    bool await_ready() const noexcept { return shot_->ready() || (limit_ && *limit_ <= 0); }
    void await_suspend(std::coroutine_handle<> handle) {
      handle_ = handle;
      shot_->waiters_.push_back(this);
      if (limit_) {
        limit_timer_ = rt_.set_timeout(*limit_, [this] {
          shot_->waiters_.remove(this);
          handle_.resume();
        });
      }
    }
    std::optional<T> await_resume() { return shot_->value_; }

   private:
    friend class OneShot;
    void fire() {
      limit_timer_.cancel();
      wake_ = rt_.set_timeout(0, [this] { handle_.resume(); });
    }

    std::shared_ptr<OneShot> shot_;
    runtime::Runtime& rt_;
    std::optional<runtime::Millis> limit_;
    std::coroutine_handle<> handle_;
    runtime::Timer limit_timer_;
    runtime::Timer wake_;
  };

 private:
  std::optional<T> value_;
  std::list<Awaiter*> waiters_;
};

namespace waiting_detail {

template <class T>
struct Gathering {
  std::vector<std::optional<T>> results;
  std::size_t left = 0;
  std::shared_ptr<OneShot<bool>> all_done = std::make_shared<OneShot<bool>>();
};

template <class T>
runtime::Task<void> gather_one(runtime::Task<T> task, std::shared_ptr<Gathering<T>> state,
                               std::size_t index) {
  state->results[index].emplace(co_await std::move(task));
  if (--state->left == 0) state->all_done->set(true);
}

}  // namespace waiting_detail

/// Runs every task at once; the results in the tasks' order once all have ended.
/// Destroying the waiting frame destroys the tasks still running.
template <class T>
runtime::Task<std::vector<T>> gather(runtime::Runtime& rt, std::vector<runtime::Task<T>> tasks) {
  auto state = std::make_shared<waiting_detail::Gathering<T>>();
  state->results.resize(tasks.size());
  state->left = tasks.size();
  std::vector<runtime::Task<void>> running;
  running.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    running.push_back(waiting_detail::gather_one<T>(std::move(tasks[i]), state, i));
  }
  if (!running.empty()) {
    for (auto& r : running) r.start();
    if (state->left > 0) (void)co_await OneShot<bool>::wait(state->all_done, rt);
  }
  std::vector<T> out;
  out.reserve(state->results.size());
  for (auto& r : state->results) out.push_back(std::move(*r));
  co_return out;
}

}  // namespace quorvane::orders
