// Text helpers that follow how the views count and print: lengths in UTF-16 code units,
// numbers and values printed as a script would print them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/diag_log.h"

namespace quorvane::foundation {

/// The longest prefix of at most `units` UTF-16 code units that ends on a whole code
/// point (a character outside the basic plane counts 2 and is never split).
[[nodiscard]] std::string cut_utf16(std::string_view text, std::size_t units);

/// A JSON value as text the way String(value) prints it: strings as they are, integral
/// numbers without a fraction, true/false/null; a missing value (nullptr) is "undefined".
[[nodiscard]] std::string script_string(const nlohmann::json* value);

/// `text` (UTF-8) without the white space around it, as a script's trim() takes it: blanks,
/// line ends, Unicode spaces and the byte-order mark.
[[nodiscard]] std::string_view trim(std::string_view text);

/// ASCII letters in lower or upper case (ids, hex digits, status words); other bytes stay.
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] std::string ascii_upper(std::string_view text);

/// A whole decimal number from header text (blanks around allowed); false for anything else.
[[nodiscard]] bool parse_number(std::string_view text, double& out);

/// The diagnostic log of the view: a tag and small JSON data (fields keep their order).
using LogFn = std::function<void(std::string_view tag, DiagData data)>;

/// Appends to `log`, which must outlive every user of the function.
[[nodiscard]] LogFn log_into(DiagLog& log);

}  // namespace quorvane::foundation
