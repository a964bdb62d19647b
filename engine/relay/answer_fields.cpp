#include "relay/answer_fields.h"

#include <cmath>

#include "foundation/text.h"

namespace quorvane::relay::fields {

using foundation::script_string;

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const json* first_of(const json& object, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const json* v = member(object, name);
    if (v && !v->is_null()) return v;
  }
  return nullptr;
}

bool truthy(const json* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) {
    const double d = v->get<double>();
    return d != 0 && !std::isnan(d);
  }
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  return true;
}

std::string id_text(const json* v) {
  if (v == nullptr) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer() || v->is_number_unsigned()) return v->dump();
  return {};
}

std::string scalar_text(const json* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string() || v->is_number() || v->is_boolean()) return script_string(v);
  return {};
}

std::optional<Decimal> decimal(const json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer() || v->is_number_unsigned()) {
    return Decimal::parse(v->dump());
  }
  if (v->is_number()) return Decimal::from_double(v->get<double>());
  if (v->is_string()) return Decimal::parse(v->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> number(const json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) {
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (v->is_string()) {
    const auto d = Decimal::parse(v->get_ref<const std::string&>());
    if (d) return d->to_double();
  }
  return std::nullopt;
}

bool is_true(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

std::string refusal_text(const json& body) {
  for (const char* name : kRefusalFields) {
    const json* v = member(body, name);
    if (v && v->is_string() &&
        v->get_ref<const std::string&>().find_first_not_of(" \t\r\n") != std::string::npos) {
      return v->get<std::string>();
    }
  }
  return {};
}

}  // namespace quorvane::relay::fields
