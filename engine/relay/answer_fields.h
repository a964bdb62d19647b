// Reading the fields of an exchange or relay answer, for the resource files that turn
// answers into typed values. Every reader tolerates any JSON: a missing or odd field reads
// as absent, never as a crash.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/decimal.h"

namespace quorvane::relay::fields {

using nlohmann::json;

/// The member `name` of an object; null for a non-object or a missing member.
[[nodiscard]] const json* member(const json& object, const char* name);
/// The first member of `names` that is present and not null.
[[nodiscard]] const json* first_of(const json& object, std::initializer_list<const char*> names);
/// What `a || b` would pick in a script: present, not null, not false, not 0, not "".
[[nodiscard]] bool truthy(const json* value);
/// A string, or an integral number as its digits (ids sent as numbers); else empty.
[[nodiscard]] std::string id_text(const json* value);
/// A scalar printed as a script's String() prints it; empty for anything else.
[[nodiscard]] std::string scalar_text(const json* value);
/// A number or numeric text as an exact decimal.
[[nodiscard]] std::optional<Decimal> decimal(const json* value);
/// A number or numeric text.
[[nodiscard]] std::optional<double> number(const json* value);
/// Exactly `true`.
[[nodiscard]] bool is_true(const json* value);

/// Where an answer says why it failed, in the order read: Polymarket's `error` first (its
/// plain refusals), its order and relayer spellings `errorMsg` and `error_msg`, then the
/// generic `message` and the relay's `detail`.
inline constexpr const char* kRefusalFields[] = {"error", "errorMsg", "error_msg", "message",
                                                 "detail"};
/// The refusal text of an answer body: the first of kRefusalFields that holds a string with
/// more than blanks, as it came; empty when none does (non-strings and nested objects are
/// not read).
[[nodiscard]] std::string refusal_text(const json& body);

}  // namespace quorvane::relay::fields
