// A value or the text of why there is none.
#pragma once

#include <string>
#include <utility>

#include "runtime/value_or.h"

namespace quorvane::crypto {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result : public runtime::ValueOr<T, Error> {
 public:
  using runtime::ValueOr<T, Error>::ValueOr;

  /// The failure's text; empty when the result holds a value.
  [[nodiscard]] const std::string& error() const {
    static const std::string none;
    return this->ok() ? none : this->failure().message;
  }
};

[[nodiscard]] inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace quorvane::crypto
