// Failures of remote calls as values. A Polymarket failure keeps the HTTP status (0 when
// nothing answered) so that a route can tell a blocked or unreachable path from a refusal;
// a relay failure's message is the relay's `detail` text (its status is kept as well).
#pragma once

#include <string>

#include "runtime/value_or.h"

namespace quorvane::relay {

struct ApiError {
  /// HTTP status, or 0 when the request did not complete.
  int status = 0;
  std::string message;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
class [[nodiscard]] ApiResult : public runtime::ValueOr<T, ApiError> {
 public:
  using runtime::ValueOr<T, ApiError>::ValueOr;

  /// Only valid when !ok().
  [[nodiscard]] const ApiError& error() const& { return this->failure(); }
  [[nodiscard]] int status() const { return this->ok() ? 200 : error().status; }
};

}  // namespace quorvane::relay
