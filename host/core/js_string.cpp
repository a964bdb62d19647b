#include "core/js_string.h"

#include <cstdint>

#include <glib.h>

namespace quorvane::host {
namespace {

void append_unit(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '\'' || c < 0x20 || c == 0x7f) {
        append_unit(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    gunichar cp = g_utf8_get_char_validated(p, end - p);
    if (cp == static_cast<gunichar>(-1) || cp == static_cast<gunichar>(-2)) {
      append_unit(out, 0xfffd);
      ++p;  // resynchronise on the next byte
      continue;
    }
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      append_unit(out, 0xd800 + (v >> 10));
      append_unit(out, 0xdc00 + (v & 0x3ff));
    } else {
      append_unit(out, cp);
    }
    p = g_utf8_next_char(p);
  }
  out += '"';
  return out;
}

}  // namespace quorvane::host
