// Runs a task on the virtual clock until nothing is left to do, and hands back its result.
#pragma once

#include <optional>
#include <utility>

#include "runtime/fake_runtime.h"
#include "runtime/task.h"

namespace quorvane::relay::testing {

template <class T>
runtime::Task<void> capture_into(runtime::Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

/// Empty when the task had not finished after `limit_ms` of virtual time.
template <class T>
std::optional<T> run_task(runtime::FakeRuntime& rt, runtime::Task<T> task,
                          runtime::Millis limit_ms = 10 * 60 * 1000) {
  std::optional<T> out;
  runtime::TaskScope scope;
  scope.spawn(capture_into(std::move(task), out));
  rt.advance_until_idle(limit_ms);
  return out;
}

}  // namespace quorvane::relay::testing
