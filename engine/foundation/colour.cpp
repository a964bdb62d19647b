#include "foundation/colour.h"

#include <algorithm>
#include <charconv>

namespace quorvane::foundation {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_hex_colour(std::string_view s) {
  if ((s.size() != 4 && s.size() != 7) || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), is_hex);
}

std::optional<double> brightness(std::string_view colour) {
  if (!is_hex_colour(colour)) return std::nullopt;
  std::string hex(colour.substr(1));
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  int rgb[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, rgb[i], 16);
  }
  return (299.0 * rgb[0] + 587.0 * rgb[1] + 114.0 * rgb[2]) / 1000.0;
}

bool is_dark_colour(std::string_view colour) {
  auto b = brightness(colour);
  return b && *b <= 140;
}

std::optional<std::string> contrast_ink(std::string_view colour) {
  auto b = brightness(colour);
  if (!b) return std::nullopt;
  return *b > 140 ? "#0d0d0d" : "#f2f2f2";
}

std::string css_mix(std::string_view a, double percent, std::string_view b) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, percent);
  std::string p = ec == std::errc() ? std::string(buf, end) : "0";
  std::string out = "color-mix(in srgb, ";
  out.append(a).append(" ").append(p).append("%, ").append(b).append(")");
  return out;
}

}  // namespace quorvane::foundation
