#include "foundation/text.h"

#include <cctype>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace quorvane::foundation {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string cut_utf16(std::string_view text, std::size_t units) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t len = 1;
    std::size_t cost = 1;
    if (b >= 0xF0 && b < 0xF8) {
      len = 4;
      cost = 2;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3;
    } else if (b >= 0xC0 && b < 0xE0) {
      len = 2;
    }
    if (i + len > text.size()) len = text.size() - i;  // a truncated sequence: keep its bytes
    if (used + cost > units) break;
    used += cost;
    i += len;
  }
  return std::string(text.substr(0, i));
}

std::string script_string(const nlohmann::json* value) {
  if (value == nullptr) return "undefined";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_null()) return "null";
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number_integer() || value->is_number_unsigned()) return value->dump();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e21) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", d);
      return buf;
    }
    return value->dump();
  }
  return value->dump();
}

LogFn log_into(DiagLog& log) {
  return [&log](std::string_view tag, DiagData data) { log.log(tag, std::move(data)); };
}

bool parse_number(std::string_view text, double& out) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

namespace {

// Byte length of the white space starting at `begin`; 0 when there is none.
std::size_t space_at(std::string_view t, std::size_t begin) {
  static constexpr std::string_view kSpaces[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                 "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                                 "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
                                                 "\u202F", "\u205F", "\u3000", "\uFEFF"};
  const std::string_view rest = t.substr(begin);
  if (!rest.empty() && (rest[0] == ' ' || (rest[0] >= '\t' && rest[0] <= '\r'))) return 1;
  for (std::string_view s : kSpaces) {
    if (rest.starts_with(s)) return s.size();
  }
  return 0;
}

// Byte length of the white space that ends the text; 0 when there is none.
std::size_t space_before(std::string_view t) {
  for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n) {
    if (space_at(t, t.size() - n) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at(text, 0)) text.remove_prefix(n);
  while (std::size_t n = space_before(text)) text.remove_suffix(n);
  return text;
}

}  // namespace quorvane::foundation
