// Lower case and accent folding for the browser's keyword tests, as a script's
// toLowerCase() and a diacritics strip would give them for Latin, Greek and Cyrillic text.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::markets {

/// Lower case of UTF-8 text; every character keeps its byte length, so a byte offset in
/// the result is an offset in the original.
[[nodiscard]] std::string lower_text(std::string_view text);
/// Lower case without diacritics ("Período" → "periodo"); other characters stay.
[[nodiscard]] std::string fold_text(std::string_view text);

}  // namespace quorvane::markets
