#include "bridge/schema.h"

#include <algorithm>

namespace quorvane::bridge::schema {

namespace {

std::string check(const Type& type, const json& value, const std::string& at) {
  auto wrong = [&](std::string_view expected) {
    return (at.empty() ? std::string("value") : at) + ": expected " + std::string(expected) +
           ", got " + value.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 80);
  };
  switch (type.kind) {
    case Kind::Unknown:
      return {};
    case Kind::Null:
      return value.is_null() ? std::string() : wrong("null");
    case Kind::Bool:
      return value.is_boolean() ? std::string() : wrong("boolean");
    case Kind::Number:
      return value.is_number() ? std::string() : wrong("number");
    case Kind::String:
      return value.is_string() ? std::string() : wrong("string");
    case Kind::Literals:
      if (value.is_string() &&
          std::ranges::find(type.literals, value.get_ref<const std::string&>()) !=
              type.literals.end()) {
        return {};
      }
      return wrong("one of the declared texts");
    case Kind::Nullable:
      return value.is_null() ? std::string() : check(type.item(), value, at);
    case Kind::Array: {
      if (!value.is_array()) return wrong("array");
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto why = check(type.item(), value[i], at + "[" + std::to_string(i) + "]");
        if (!why.empty()) return why;
      }
      return {};
    }
    case Kind::Record: {
      if (!value.is_object()) return wrong("object");
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto why = check(type.item(), it.value(), at + "." + it.key());
        if (!why.empty()) return why;
      }
      return {};
    }
    case Kind::Object: {
      if (!value.is_object()) return wrong(type.name);
      for (const Field& f : type.fields) {
        auto it = value.find(f.name);
        if (it == value.end()) {
          if (f.optional) continue;
          return at + "." + std::string(f.name) + ": missing";
        }
        auto why = check(f.type(), *it, at + "." + std::string(f.name));
        if (!why.empty()) return why;
      }
      for (auto it = value.begin(); it != value.end(); ++it) {
        const bool declared = std::ranges::any_of(
            type.fields, [&](const Field& f) { return f.name == std::string_view(it.key()); });
        if (!declared) return at + "." + it.key() + ": not declared in " + std::string(type.name);
      }
      return {};
    }
  }
  return {};
}

}  // namespace

std::string mismatch(const Type& type, const json& value) { return check(type, value, ""); }

}  // namespace quorvane::bridge::schema
