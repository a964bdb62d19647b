// Runs the real event loop in the integration tests: until a condition holds, or until a
// task has its result.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <utility>

#include "relay/tests/run_task.h"
#include "runtime/soup_runtime.h"
#include "runtime/task.h"

namespace quorvane::relay::testing {

/// Iterates the default main context until `done` or `limit_ms` pass; false on time-out.
inline bool spin_until(runtime::SoupRuntime& rt, const std::function<bool()>& done,
                       runtime::Millis limit_ms = 30'000) {
  bool late = false;
  runtime::Timer deadline = rt.set_timeout(limit_ms, [&] { late = true; });
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  return done();
}

/// Empty when the task had not finished after 30 s.
template <class T>
std::optional<T> run_on_loop(runtime::SoupRuntime& rt, runtime::Task<T> task) {
  std::optional<T> out;
  runtime::TaskScope scope;
  scope.spawn(capture_into(std::move(task), out));
  spin_until(rt, [&] { return out.has_value(); });
  return out;
}

}  // namespace quorvane::relay::testing
