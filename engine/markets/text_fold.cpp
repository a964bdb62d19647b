#include "markets/text_fold.h"

#include <cstdint>

namespace quorvane::markets {
namespace {

// Lower case of a two-byte code point, or the code point itself.
std::uint32_t lower_2byte(std::uint32_t cp) {
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;  // Latin-1
  if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0) return cp + 1;  // Latin Extended-A
  if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
  if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
  if (cp == 0x178) return 0xFF;
  if (cp == 0x179 || cp == 0x17B || cp == 0x17D) return cp + 1;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 0x20;  // Greek
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;                 // Cyrillic
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

// The base letter of a lower-case Latin letter with a diacritic; 0 for none.
char base_letter(std::uint32_t cp) {
  if (cp >= 0xE0 && cp <= 0xE5) return 'a';
  if (cp == 0xE7) return 'c';
  if (cp >= 0xE8 && cp <= 0xEB) return 'e';
  if (cp >= 0xEC && cp <= 0xEF) return 'i';
  if (cp == 0xF1) return 'n';
  if ((cp >= 0xF2 && cp <= 0xF6) || cp == 0xF8) return 'o';
  if (cp >= 0xF9 && cp <= 0xFC) return 'u';
  if (cp == 0xFD || cp == 0xFF) return 'y';
  if (cp >= 0x100 && cp <= 0x105) return 'a';
  if (cp >= 0x106 && cp <= 0x10D) return 'c';
  if (cp >= 0x10E && cp <= 0x111) return 'd';
  if (cp >= 0x112 && cp <= 0x11B) return 'e';
  if (cp >= 0x11C && cp <= 0x123) return 'g';
  if (cp >= 0x128 && cp <= 0x131) return 'i';
  if (cp >= 0x139 && cp <= 0x142) return 'l';
  if (cp >= 0x143 && cp <= 0x148) return 'n';
  if (cp >= 0x14C && cp <= 0x151) return 'o';
  if (cp >= 0x154 && cp <= 0x159) return 'r';
  if (cp >= 0x15A && cp <= 0x161) return 's';
  if (cp >= 0x162 && cp <= 0x165) return 't';
  if (cp >= 0x168 && cp <= 0x173) return 'u';
  if (cp >= 0x179 && cp <= 0x17E) return 'z';
  return 0;
}

template <typename Emit>
void for_each_lowered(std::string_view text, Emit emit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      emit(static_cast<std::uint32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c), text.substr(i, 1));
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      const std::uint32_t cp =
          ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      emit(lower_2byte(cp), text.substr(i, 2));
      i += 2;
    } else {
      // Longer sequences (and stray bytes) have no case here: copied through as they are.
      std::size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      emit(0xFFFFFFFFu, text.substr(i, n));
      i += n;
    }
  }
}

void put_2byte(std::string& out, std::uint32_t cp) {
  out += static_cast<char>(0xC0 | (cp >> 6));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_lowered(text, [&out](std::uint32_t cp, std::string_view bytes) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      put_2byte(out, cp);
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string fold_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_lowered(text, [&out](std::uint32_t cp, std::string_view bytes) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp >= 0x300 && cp <= 0x36F) {
      // A combining mark: the letter before it already stands alone.
    } else if (const char base = base_letter(cp); base != 0) {
      out += base;
    } else if (cp < 0x800) {
      put_2byte(out, cp);
    } else {
      out += bytes;
    }
  });
  return out;
}

}  // namespace quorvane::markets
