// Descriptions of the values that cross the bridge, made from plain C++ types so that one
// declaration gives JSON conversion, a check of hand-built JSON and the TypeScript type.
//
//   struct Point { double x = 0; std::optional<std::string> label; };
//   QV_SCHEMA(Point, x, label)
//
// Mapping: bool → boolean; numbers → number; std::string → string; json → unknown;
// Nothing → null; std::vector<T> → T[]; std::map<std::string, T> → Record<string, T>;
// Nullable<T> → T | null; OneOf<"a", "b"> → 'a' | 'b'; a std::optional member is a field
// that may be left out; a QV_SCHEMA struct is an interface of the same name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::bridge::schema {

using json = nlohmann::json;

/// A string usable as a template argument.
template <std::size_t N>
struct Name {
  char text[N]{};
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit on purpose
  [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

enum class Kind { Unknown, Null, Bool, Number, String, Literals, Array, Record, Nullable, Object };

struct Type;
using TypeFn = const Type& (*)();

struct Field {
  std::string_view name;
  TypeFn type;
  bool optional = false;  ///< may be left out
};

struct Type {
  Kind kind = Kind::Unknown;
  std::string_view name;                   ///< Object: the interface name
  std::vector<std::string_view> literals;  ///< Literals
  TypeFn item = nullptr;                   ///< Array, Record, Nullable
  std::vector<Field> fields;               ///< Object
};

/// The value `null` (a command without arguments or without an answer).
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
inline void to_json(json& j, const Nothing&) { j = nullptr; }
inline void from_json(const json&, Nothing&) {}

/// A value that is always present but may be null.
template <class T>
struct Nullable : std::optional<T> {
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
};
template <class T>
void to_json(json& j, const Nullable<T>& v) {
  j = v ? json(*v) : json(nullptr);
}
template <class T>
void from_json(const json& j, Nullable<T>& v) {
  if (j.is_null()) {
    v.reset();
  } else {
    v.emplace(j.get<T>());
  }
}

/// One of a few fixed texts.
template <Name... Values>
struct OneOf {
  std::string value;
  [[nodiscard]] static bool allows(std::string_view v) { return ((v == Values.view()) || ...); }
  friend bool operator==(const OneOf&, const OneOf&) = default;
};
template <Name... Values>
void to_json(json& j, const OneOf<Values...>& v) {
  j = v.value;
}
template <Name... Values>
void from_json(const json& j, OneOf<Values...>& v) {
  auto text = j.get<std::string>();
  if (!OneOf<Values...>::allows(text)) throw json::other_error::create(501, "not one of", &j);
  v.value = std::move(text);
}

template <class T, class = void>
struct Describe;

/// The description of T, built once.
template <class T>
[[nodiscard]] const Type& type_of() {
  static const Type type = Describe<T>::make();
  return type;
}

template <>
struct Describe<bool> {
  static Type make() { return {Kind::Bool}; }
};
template <class T>
struct Describe<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static Type make() { return {Kind::Number}; }
};
template <>
struct Describe<std::string> {
  static Type make() { return {Kind::String}; }
};
template <>
struct Describe<json> {
  static Type make() { return {Kind::Unknown}; }
};
template <>
struct Describe<Nothing> {
  static Type make() { return {Kind::Null}; }
};
template <class T>
struct Describe<std::vector<T>> {
  static Type make() { return {Kind::Array, {}, {}, &type_of<T>}; }
};
template <class T>
struct Describe<std::map<std::string, T>> {
  static Type make() { return {Kind::Record, {}, {}, &type_of<T>}; }
};
template <class T>
struct Describe<Nullable<T>> {
  static Type make() { return {Kind::Nullable, {}, {}, &type_of<T>}; }
};
template <Name... Values>
struct Describe<OneOf<Values...>> {
  static Type make() { return {Kind::Literals, {}, {Values.view()...}}; }
};
// Structs declared with QV_SCHEMA.
template <class T>
struct Describe<T, std::void_t<decltype(qv_schema_fields(static_cast<const T*>(nullptr)))>> {
  static Type make() {
    const T* tag = nullptr;
    return {Kind::Object, qv_schema_name(tag), {}, nullptr, qv_schema_fields(tag)};
  }
};

template <class M>
struct Member {
  using type = M;
  static constexpr bool optional = false;
};
template <class M>
struct Member<std::optional<M>> {
  using type = M;
  static constexpr bool optional = true;
};

template <class S, class M>
[[nodiscard]] Field field(std::string_view name, M S::*) {
  return {name, &type_of<typename Member<M>::type>, Member<M>::optional};
}

template <class M>
void put(json& j, const char* name, const M& v) {
  j[name] = v;
}
template <class M>
void put(json& j, const char* name, const std::optional<M>& v) {
  if (v) j[name] = *v;
}
template <class M>
void get(const json& j, const char* name, M& v) {
  j.at(name).get_to(v);
}
template <class M>
void get(const json& j, const char* name, std::optional<M>& v) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) {
    v.reset();
  } else {
    v = it->template get<M>();
  }
}

/// Empty when `value` has the shape `type` describes, else where and why it differs.
/// Linear in the size of `value`.
[[nodiscard]] std::string mismatch(const Type& type, const json& value);

}  // namespace quorvane::bridge::schema

#define QV_SCHEMA_FIELD_(f) ::quorvane::bridge::schema::field(#f, &Self::f),
#define QV_SCHEMA_PUT_(f) ::quorvane::bridge::schema::put(j, #f, v.f);
#define QV_SCHEMA_GET_(f) ::quorvane::bridge::schema::get(j, #f, v.f);

/// Declares a struct's fields (in the struct's namespace, after it): conversion to and from
/// JSON (missing required fields and wrong types throw json errors) and its description.
#define QV_SCHEMA(T, ...)                                                                         \
  [[maybe_unused]] inline std::string_view qv_schema_name(const T*) { return #T; }                \
  [[maybe_unused]] inline const std::vector<::quorvane::bridge::schema::Field>& qv_schema_fields( \
      const T*) {                                                                                 \
    using Self = T;                                                                               \
    static const std::vector<::quorvane::bridge::schema::Field> fields{                           \
        NLOHMANN_JSON_PASTE(QV_SCHEMA_FIELD_, __VA_ARGS__)};                                      \
    return fields;                                                                                \
  }                                                                                               \
  [[maybe_unused]] inline void to_json(::nlohmann::json& j, const T& v) {                         \
    j = ::nlohmann::json::object();                                                               \
    NLOHMANN_JSON_PASTE(QV_SCHEMA_PUT_, __VA_ARGS__)                                              \
  }                                                                                               \
  [[maybe_unused]] inline void from_json(const ::nlohmann::json& j, T& v) {                       \
    NLOHMANN_JSON_PASTE(QV_SCHEMA_GET_, __VA_ARGS__)                                              \
  }
