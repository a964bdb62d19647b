// Coroutines for the engine's sequential flows (connect wallet, submit with retries, ...),
// so they read top to bottom instead of as nested callbacks:
//
//   Task<bool> Submitter::submit(Order order) {
//     for (int attempt = 0; attempt < 3; ++attempt) {
//       const HttpRequest request = request_for(order);
//       HttpResponse answer = co_await fetch(rt_, request);
//       if (answer.status == 200) co_return true;
//       co_await sleep(rt_, 500);
//     }
//     co_return false;
//   }
//   ...
//   scope_.spawn(run_submit(order));   // scope_ is a TaskScope member of the Submitter
//
// Rules:
// - A Task is lazy: nothing runs until it is co_awaited, handed to TaskScope::spawn, or
//   start()ed as a member; each of these runs it at once up to its first suspension.
// - Liveness: a Task owns its coroutine frame, and the frame owns the Timer or HttpCall
//   of the await it is suspended in. Destroying the Task (or the TaskScope holding it)
//   therefore cancels that timer or drops that request, so nothing ever resumes a dead
//   frame. An object that owns its flows (TaskScope member, or Task members) can be
//   destroyed at any time between two callbacks.
// - A flow must not destroy its own owner (or its own Task) while it runs: post that to
//   the loop (a zero-delay timer) instead.
// - Write coroutines as member or free functions: their parameters are copied into the
//   frame. A capturing lambda that is itself a coroutine dangles once the lambda is gone.
// - g++ 12 miscompiles a braced-init-list temporary of an aggregate inside a co_await
//   expression (`co_await f({.url = u})` frees memory it does not own). Build such values
//   in a named local first; fetch() refuses temporaries so the common case cannot slip.
// - Exceptions are bugs here (expected failures are values). One thrown inside a task
//   propagates to the task awaiting it; one that leaves a task run by a TaskScope calls
//   std::terminate.
// - Single-threaded: everything runs on the Runtime's loop.
#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/runtime.h"

namespace quorvane::runtime {

class TaskScope;

template <class T = void>
class Task;

namespace task_detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;
  bool started = false;
  // Set while a TaskScope owns the task; it reaps the task once it finishes.
  TaskScope* scope = nullptr;
  std::list<Task<void>>::iterator scope_slot;

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <class Promise>
struct FinalAwaiter {
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept;
  void await_resume() noexcept {}
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
};

void reap(TaskScope& scope, std::list<Task<void>>::iterator slot) noexcept;

}  // namespace task_detail

/// A lazily started coroutine producing a T. Move-only; destroying it destroys the frame
/// (and so cancels whatever the frame was waiting for).
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) noexcept : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  /// True when there is a frame (not default-constructed, moved from or reset).
  [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(handle_); }
  /// True once the coroutine ran to its end.
  [[nodiscard]] bool done() const noexcept { return handle_ && handle_.done(); }
  /// Runs a task that its owner keeps as a member (rather than in a TaskScope) up to its
  /// first suspension. The frame stays until the Task is destroyed or reset; done() tells
  /// whether it finished. Only for tasks that are never co_awaited.
  void start() {
    if (handle_ && !handle_.promise().started) {
      handle_.promise().started = true;
      handle_.resume();
    }
  }
  /// Destroys the frame, cancelling whatever it waits for.
  void reset() noexcept {
    if (auto handle = std::exchange(handle_, {})) handle.destroy();
  }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() const noexcept { return !handle || handle.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().continuation = awaiting;
        handle.promise().started = true;
        return handle;  // start the child; it resumes us when it ends
      }
      T await_resume() {
        auto& promise = handle.promise();
        if (promise.exception) std::rethrow_exception(promise.exception);
        if constexpr (!std::is_void_v<T>) return std::move(*promise.value);
      }
    };
    return Awaiter{handle_};
  }

 private:
  friend class TaskScope;
  Handle handle_;
};

/// Runs detached flows for the object that holds it as a member. Destroying the scope
/// (or cancel_all) destroys every unfinished flow; finished flows are freed as they end.
class TaskScope {
 public:
  TaskScope() = default;
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
  ~TaskScope() { cancel_all(); }

  /// Starts the task now; it runs until its first suspension before spawn returns.
  void spawn(Task<void> task) {
    if (!task.valid() || task.handle_.promise().started) return;
    auto slot = tasks_.insert(tasks_.end(), std::move(task));
    auto& promise = slot->handle_.promise();
    promise.scope = this;
    promise.scope_slot = slot;
    promise.started = true;
    slot->handle_.resume();
  }

  /// Destroys every unfinished flow.
  void cancel_all() noexcept {
    // Taken out first so a flow whose destruction spawns or cancels sees a clean scope.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    tasks.clear();
  }

  /// Flows started and not yet finished.
  [[nodiscard]] std::size_t active() const noexcept { return tasks_.size(); }

 private:
  friend void task_detail::reap(TaskScope&, std::list<Task<void>>::iterator) noexcept;
  std::list<Task<void>> tasks_;
};

namespace task_detail {

inline void reap(TaskScope& scope, std::list<Task<void>>::iterator slot) noexcept {
  scope.tasks_.erase(slot);
}

template <class Promise>
std::coroutine_handle<> FinalAwaiter<Promise>::await_suspend(
    std::coroutine_handle<Promise> handle) noexcept {
  auto& promise = handle.promise();
  if (promise.continuation) return promise.continuation;
  if (promise.exception) std::terminate();  // a detached flow threw: a bug
  if (TaskScope* scope = promise.scope) {
    // Frees this very frame; nothing of it may be touched afterwards.
    reap(*scope, promise.scope_slot);
  }
  return std::noop_coroutine();
}

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace task_detail

/// `co_await sleep(rt, ms)`: resumes after `ms` on the runtime's clock. Even 0 yields to
/// the loop once. Destroying the suspended frame cancels the timer.
class [[nodiscard]] SleepAwaiter {
 public:
  SleepAwaiter(Runtime& rt, Millis ms) noexcept : rt_(rt), ms_(ms) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    timer_ = rt_.set_timeout(ms_, [handle] { handle.resume(); });
  }
  void await_resume() noexcept {}

 private:
  Runtime& rt_;
  Millis ms_;
  Timer timer_;
};

[[nodiscard]] inline SleepAwaiter sleep(Runtime& rt, Millis ms) noexcept { return {rt, ms}; }

/// `HttpResponse r = co_await fetch(rt, request)`: the answer, or status 0 with the reason
/// (time-out, transport failure). Destroying the suspended frame drops the request.
class [[nodiscard]] FetchAwaiter {
 public:
  FetchAwaiter(Runtime& rt, HttpRequest request) noexcept : rt_(rt), request_(std::move(request)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // Runtimes never answer from inside http(), so the resume always comes from the loop.
    call_ = rt_.http(std::move(request_), [this, handle](HttpResponse response) {
      response_ = std::move(response);
      handle.resume();
    });
  }
  HttpResponse await_resume() noexcept { return std::move(response_); }

 private:
  Runtime& rt_;
  HttpRequest request_;
  std::unique_ptr<HttpCall> call_;
  HttpResponse response_;
};

/// Takes a named request on purpose: see the note on braced temporaries above.
[[nodiscard]] inline FetchAwaiter fetch(Runtime& rt, const HttpRequest& request) {
  return {rt, request};
}
FetchAwaiter fetch(Runtime& rt, HttpRequest&& request) = delete;

}  // namespace quorvane::runtime
