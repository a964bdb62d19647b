// A value, or the failure that stands instead of it. Expected failures (bad input, a
// refused key, a refused call) travel as values; exceptions stay for bugs. Each area names
// its own failure type and how it reads.
#pragma once

#include <utility>
#include <variant>

namespace quorvane::runtime {

template <class T, class E>
class [[nodiscard]] ValueOr {
 public:
  ValueOr(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  ValueOr(E failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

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
  [[nodiscard]] const E& failure() const& { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

}  // namespace quorvane::runtime
