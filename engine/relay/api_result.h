// Failures of remote calls as values. A Polymarket failure keeps the HTTP status (0 when
// nothing answered) so that a route can tell a blocked or unreachable path from a refusal;
// a relay failure's message is the relay's `detail` text (its status is kept as well).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorvane::relay {

struct ApiError {
  /// HTTP status, or 0 when the request did not complete.
  int status = 0;
  std::string message;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
class [[nodiscard]] ApiResult {
 public:
  ApiResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}         // NOLINT: implicit
  ApiResult(ApiError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] T& value() & { return std::get<0>(v_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(v_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  /// Only valid when !ok().
  [[nodiscard]] const ApiError& error() const& { return std::get<1>(v_); }
  [[nodiscard]] int status() const { return ok() ? 200 : error().status; }

 private:
  std::variant<T, ApiError> v_;
};

}  // namespace quorvane::relay
