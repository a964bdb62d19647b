#include "update/version.h"

#include <charconv>

namespace quorvane::update {

namespace {

bool digits_only(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric field: digits without a leading zero, within range.
std::optional<unsigned long> number(std::string_view s) {
  if (!digits_only(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
             std::string_view::npos;
}

// Numeric identifiers compare as numbers and precede alphanumeric ones, which compare as
// ASCII text.
int compare_identifiers(const std::string& a, const std::string& b) {
  bool an = digits_only(a), bn = digits_only(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
  }
  if (an != bn) return an ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  Version v{*major, *minor, *patch, {}};
  if (!pre.empty()) {
    for (auto part : split(pre, '.')) {
      if (!identifier(part) || (digits_only(part) && !number(part))) return std::nullopt;
      v.pre.emplace_back(part);
    }
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A release follows its own pre-releases.
  if (a.pre.empty() || b.pre.empty())
    return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifiers(a.pre[i], b.pre[i])) return c;
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

bool is_newer(std::string_view manifest, std::string_view running) {
  auto offered = parse_version(manifest);
  auto current = parse_version(running);
  return offered && current && compare(*offered, *current) > 0;
}

}  // namespace quorvane::update
