// Runs the real event loop in the integration tests: until a condition holds, or until a
// task has its result.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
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

inline runtime::Task<runtime::HttpResponse> send(runtime::SoupRuntime& rt,
                                                 runtime::HttpRequest request) {
  co_return co_await runtime::fetch(rt, request);
}

/// A call to the simulator's control API (`url` is the control URL and path): the JSON
/// answer of a 200, else nothing. A null `body` sends none; `method` empty means GET
/// without a body and POST with one.
inline std::optional<nlohmann::json> simulator_call(runtime::SoupRuntime& rt, std::string url,
                                                    const nlohmann::json& body = nullptr,
                                                    std::string method = {}) {
  runtime::HttpRequest request;
  request.method = method.empty() ? (body.is_null() ? "GET" : "POST") : std::move(method);
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}};
  if (!body.is_null()) request.body = body.dump();
  request.timeout_ms = 10'000;
  auto answer = run_on_loop(rt, send(rt, std::move(request)));
  if (!answer || answer->status != 200) return std::nullopt;
  return nlohmann::json::parse(answer->body, nullptr, false);
}

}  // namespace quorvane::relay::testing
