#include "relay/url.h"

#include <cstdint>

#include "crypto/hex.h"

namespace quorvane::relay {

namespace {

// Code points that the pattern's \s matches (ECMAScript white space and line terminators).
bool is_blank(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one UTF-8 sequence at `i`; malformed bytes come out as themselves, which are
// never blanks, so they cannot hide one.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len <= 1 || i + len > s.size()) {
    ++i;
    return b0;
  }
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

bool has_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (is_blank(next_code_point(s, i))) return true;
  }
  return false;
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

bool is_valid_api_base(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  constexpr std::string_view tail = "/api";
  if (url.substr(0, scheme.size()) != scheme) return false;
  if (url.size() < scheme.size() + tail.size() + 1) return false;
  if (url.substr(url.size() - tail.size()) != tail) return false;
  if (has_blank(url)) return false;
  // The host runs up to the first slash, which must be the one that starts `/api` or a
  // path before it; an empty host fails.
  const std::string_view rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  return slash != 0 && slash != std::string_view::npos && slash <= rest.size() - tail.size();
}

std::string ws_base_from_api(std::string_view api) {
  std::string out;
  if (api.substr(0, 4) == "http") {
    out = "ws";
    out.append(api.substr(4));
  } else {
    out = std::string(api);
  }
  if (out.size() >= 5 && out.compare(out.size() - 5, 5, "/api/") == 0) {
    out.resize(out.size() - 5);
  } else if (out.size() >= 4 && out.compare(out.size() - 4, 4, "/api") == 0) {
    out.resize(out.size() - 4);
  }
  return out;
}

std::string encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
                      c == '\'' || c == '(' || c == ')';
    if (keep) {
      out.push_back(ch);
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string encode_form_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, Plus plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus == Plus::space) {
      out += ' ';
      continue;
    }
    if (c == '%' && i + 2 < text.size()) {
      const int hi = crypto::hex_digit_value(text[i + 1]);
      const int lo = crypto::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

QueryParams read_query(std::string_view url) {
  QueryParams out;
  const auto q = url.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    out.emplace_back(percent_decode(pair.substr(0, eq), Plus::space),
                     eq == std::string_view::npos
                         ? std::string()
                         : percent_decode(pair.substr(eq + 1), Plus::space));
  }
  return out;
}

std::optional<std::string> first_value(const QueryParams& params, std::string_view key) {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string build_query(const QueryParams& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out.push_back('&');
    out += encode_component(key);
    out.push_back('=');
    out += encode_component(value);
  }
  return out;
}

std::string with_query(std::string_view path, const QueryParams& params) {
  std::string out(path);
  if (!params.empty()) {
    out.push_back(path.find('?') == std::string_view::npos ? '?' : '&');
    out += build_query(params);
  }
  return out;
}

std::string_view path_without_query(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace quorvane::relay
