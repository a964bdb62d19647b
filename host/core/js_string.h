// The one way text enters a script the host evaluates in a view.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::host {

/// A double-quoted JavaScript string literal whose value is `text`. Everything outside
/// printable ASCII is escaped (\uXXXX), so the literal can end neither the string nor a
/// line, nor an enclosing <script>; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string js_string_literal(std::string_view text);

}  // namespace quorvane::host
