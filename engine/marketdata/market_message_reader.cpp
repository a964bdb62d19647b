#include "marketdata/market_message_reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "crypto/hex.h"

namespace quorvane::marketdata {

namespace {

// Deeper nesting than any market message has; bounds the recursion on hostile input.
constexpr int kMaxDepth = 64;

/// A scalar JSON value as text: a string's raw inside (escapes undecoded) or a number's
/// literal. Objects, arrays, booleans are `other`.
struct Scalar {
  enum class Kind : std::uint8_t { absent, string, number, null, other } kind = Kind::absent;
  std::string_view text;
  bool escaped = false;

  [[nodiscard]] bool present() const { return kind == Kind::string || kind == Kind::number; }
};

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::uint32_t read_hex4(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = v * 16 + static_cast<std::uint32_t>(crypto::hex_digit_value(p[i]));
  return v;
}

/// Decodes the inside of a string already validated by the cursor.
void unescape(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp = read_hex4(raw.data() + i + 1);
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < raw.size() && raw[i + 1] == '\\' &&
            raw[i + 2] == 'u') {
          std::uint32_t lo = read_hex4(raw.data() + i + 3);
          if (lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
        append_utf8(out, cp);
        break;
      }
      default:
        out.push_back(e);
        break;  // \" \\ \/
    }
  }
}

/// Bytes that end a run of plain string characters: the quote, the backslash, controls.
constexpr auto kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

/// Whether 8 bytes may hold a quote, a backslash or a control byte (false positives are
/// fine: the byte loop decides).
inline bool may_stop(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t q = v ^ (ones * '"');
  const std::uint64_t b = v ^ (ones * '\\');
  return (((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v)) & highs;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  [[nodiscard]] bool at_end() {
    ws();
    return p_ == end_;
  }
  [[nodiscard]] char peek() {
    ws();
    return p_ < end_ ? *p_ : '\0';
  }
  bool consume(char c) {
    ws();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  /// At a '"': the raw inside of the string.
  bool string(std::string_view& raw, bool& escaped) {
    if (!consume('"')) return false;
    const char* start = p_;
    escaped = false;
    while (p_ < end_) {
      // Plain characters are the bulk of every message: skip them in a tight loop.
      while (end_ - p_ >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p_, 8);
        if (may_stop(v)) break;
        p_ += 8;
      }
      while (p_ < end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ >= end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (++p_ >= end_) return false;
        switch (*p_) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            ++p_;
            break;
          case 'u':
            if (end_ - p_ < 5) return false;
            for (int i = 1; i <= 4; ++i) {
              if (crypto::hex_digit_value(p_[i]) < 0) return false;
            }
            p_ += 5;
            break;
          default:
            return false;
        }
        continue;
      }
      ++p_;
    }
    return false;
  }

  bool number(std::string_view& raw) {
    ws();
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }

  bool literal(std::string_view word) {
    ws();
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool skip_value(int depth) {
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '{':
        return object(depth,
                      [this, depth](std::string_view, bool) { return skip_value(depth + 1); });
      case '[':
        return array(depth, [this, depth] { return skip_value(depth + 1); });
      case '"': {
        std::string_view raw;
        bool escaped = false;
        return string(raw, escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        std::string_view raw;
        return number(raw);
      }
    }
  }

  /// Any value, kept as text when it is a string or a number.
  bool scalar(int depth, Scalar& out) {
    switch (peek()) {
      case '"':
        out.kind = Scalar::Kind::string;
        return string(out.text, out.escaped);
      case 'n':
        out.kind = Scalar::Kind::null;
        return literal("null");
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        out.kind = Scalar::Kind::number;
        out.escaped = false;
        return number(out.text);
      default:
        out.kind = Scalar::Kind::other;
        return skip_value(depth);
    }
  }

  /// Calls on_member(key, key_escaped) with the cursor at each member's value; the
  /// callback must consume the value.
  template <typename F>
  bool object(int depth, F&& on_member) {
    if (depth > kMaxDepth || !consume('{')) return false;
    if (consume('}')) return true;
    for (;;) {
      if (peek() != '"') return false;
      std::string_view key;
      bool escaped = false;
      if (!string(key, escaped) || !consume(':')) return false;
      if (!on_member(key, escaped)) return false;
      if (consume(',')) continue;
      return consume('}');
    }
  }

  template <typename F>
  bool array(int depth, F&& on_element) {
    if (depth > kMaxDepth || !consume('[')) return false;
    if (consume(']')) return true;
    for (;;) {
      if (!on_element()) return false;
      if (consume(',')) continue;
      return consume(']');
    }
  }

 private:
  const char* p_;
  const char* end_;
};

/// The text of a scalar, decoded into `scratch` only when it has escapes.
std::string_view text_of(const Scalar& s, std::string& scratch) {
  if (!s.escaped) return s.text;
  unescape(s.text, scratch);
  return scratch;
}

std::optional<PriceKey> price_of(const Scalar& s, std::string& scratch) {
  if (!s.present()) return std::nullopt;
  return parse_price_key(text_of(s, scratch));
}

/// A size usable in a book or a trade: finite and not negative.
std::optional<double> size_of(const Scalar& s, std::string& scratch) {
  if (!s.present()) return std::nullopt;
  auto v = parse_decimal(text_of(s, scratch));
  if (!v || *v < 0.0) return std::nullopt;
  return v;
}

std::optional<double> number_of(const Scalar& s, std::string& scratch) {
  if (!s.present()) return std::nullopt;
  return parse_decimal(text_of(s, scratch));
}

bool key_is(std::string_view key, bool escaped, std::string_view name) {
  // Market messages never escape plain ASCII keys; an escaped key is treated as unknown.
  return !escaped && key == name;
}

/// Reads a list of {price, size} into the pool; entries without a usable price and size
/// are skipped. A value that is not a list is skipped and reported as such.
bool read_levels(Cursor& c, int depth, std::vector<Level>& pool, std::string& scratch,
                 bool& was_list) {
  if (c.peek() != '[') {
    was_list = false;
    return c.skip_value(depth);
  }
  was_list = true;
  return c.array(depth, [&] {
    if (c.peek() != '{') return c.skip_value(depth + 1);
    Scalar price, size;
    bool ok = c.object(depth + 1, [&](std::string_view key, bool esc) {
      if (key_is(key, esc, "price")) return c.scalar(depth + 2, price);
      if (key_is(key, esc, "size")) return c.scalar(depth + 2, size);
      return c.skip_value(depth + 2);
    });
    if (!ok) return false;
    auto k = price_of(price, scratch);
    auto s = size_of(size, scratch);
    if (k && s) pool.push_back(Level{*k, *s});
    return true;
  });
}

bool same_token(const Scalar& asset, std::string_view token, std::string& scratch) {
  return text_of(asset, scratch) == token;
}

}  // namespace

void MarketBatch::append(const MarketBatch& other) {
  const auto level_base = static_cast<std::uint32_t>(levels.size());
  const auto message_base = static_cast<std::uint32_t>(messages.size());
  levels.insert(levels.end(), other.levels.begin(), other.levels.end());
  messages.insert(messages.end(), other.messages.begin(), other.messages.end());
  for (MarketEvent e : other.events) {
    e.bids.first += level_base;
    e.asks.first += level_base;
    e.message += message_base;
    events.push_back(e);
  }
}

bool MarketMessageReader::read_direct(std::string_view text, std::string_view token,
                                      MarketBatch& out) {
  out.clear();
  Cursor c(text);

  auto read_changes = [&](int depth, std::vector<Change>& into) {
    into.clear();
    if (c.peek() != '[') return c.skip_value(depth);
    return c.array(depth, [&] {
      if (c.peek() != '{') return c.skip_value(depth + 1);
      Scalar asset_id, asset, side, price, size;
      bool ok = c.object(depth + 1, [&](std::string_view key, bool esc) {
        if (key_is(key, esc, "asset_id")) return c.scalar(depth + 2, asset_id);
        if (key_is(key, esc, "asset")) return c.scalar(depth + 2, asset);
        if (key_is(key, esc, "side")) return c.scalar(depth + 2, side);
        if (key_is(key, esc, "price")) return c.scalar(depth + 2, price);
        if (key_is(key, esc, "size")) return c.scalar(depth + 2, size);
        return c.skip_value(depth + 2);
      });
      if (!ok) return false;
      const Scalar& id = asset_id.present() ? asset_id : asset;
      if (id.present() && !same_token(id, token, scratch_)) return true;
      if (!side.present()) return true;
      std::string_view s = text_of(side, scratch_);
      const bool buy = s == "BUY";
      if (!buy && s != "SELL") return true;
      auto k = price_of(price, scratch_);
      auto z = size_of(size, scratch_);
      if (k && z) into.push_back(Change{*k, *z, buy});
      return true;
    });
  };

  auto read_event = [&](int depth) {
    if (c.peek() != '{') return c.skip_value(depth);
    const auto mark = static_cast<std::uint32_t>(out.levels.size());
    Scalar event_type, asset_id, asset, tick_size, new_tick_size, last_trade_price, price, size;
    bool bids_list = false, asks_list = false, has_pc = false, has_changes = false;
    LevelRange bids, asks;
    bool ok = c.object(depth, [&](std::string_view key, bool esc) {
      if (esc) return c.skip_value(depth + 1);
      if (key == "event_type") return c.scalar(depth + 1, event_type);
      if (key == "asset_id") return c.scalar(depth + 1, asset_id);
      if (key == "asset") return c.scalar(depth + 1, asset);
      if (key == "bids" || key == "asks") {
        const bool is_bids = key == "bids";
        LevelRange& r = is_bids ? bids : asks;
        r.first = static_cast<std::uint32_t>(out.levels.size());
        bool was_list = false;
        if (!read_levels(c, depth + 1, out.levels, scratch_, was_list)) return false;
        r.count = static_cast<std::uint32_t>(out.levels.size()) - r.first;
        (is_bids ? bids_list : asks_list) = was_list;
        return true;
      }
      if (key == "price_changes") {
        has_pc = c.peek() == '[';
        return read_changes(depth + 1, price_changes_);
      }
      if (key == "changes") {
        has_changes = c.peek() == '[';
        return read_changes(depth + 1, changes_);
      }
      if (key == "tick_size") return c.scalar(depth + 1, tick_size);
      if (key == "new_tick_size") return c.scalar(depth + 1, new_tick_size);
      if (key == "last_trade_price") return c.scalar(depth + 1, last_trade_price);
      if (key == "price") return c.scalar(depth + 1, price);
      if (key == "size") return c.scalar(depth + 1, size);
      return c.skip_value(depth + 1);
    });
    if (!ok) return false;

    auto drop_levels = [&] { out.levels.resize(mark); };
    const Scalar& id = asset_id.present() ? asset_id : asset;
    if ((id.present() && !same_token(id, token, scratch_)) ||
        event_type.kind != Scalar::Kind::string) {
      drop_levels();
      return true;
    }
    std::string_view type = text_of(event_type, scratch_);
    MarketEvent e;
    if (type == "book") {
      // A member repeated in the object leaves only its last list in force.
      e.kind = EventKind::orderbook_snapshot;
      e.has_bids = bids_list;
      e.has_asks = asks_list;
      e.bids = bids_list ? bids : LevelRange{};
      e.asks = asks_list ? asks : LevelRange{};
      e.tick_size = number_of(tick_size, scratch_);
      e.last_trade_price = number_of(last_trade_price, scratch_);
      out.events.push_back(e);
      return true;
    }
    drop_levels();
    if (type == "price_change") {
      const std::vector<Change>* list = has_pc        ? &price_changes_
                                        : has_changes ? &changes_
                                                      : nullptr;
      if (!list || list->empty()) return true;
      e.kind = EventKind::orderbook_delta;
      e.has_bids = e.has_asks = true;
      e.bids.first = static_cast<std::uint32_t>(out.levels.size());
      for (const Change& ch : *list) {
        if (ch.buy) out.levels.push_back(Level{ch.key, ch.size});
      }
      e.bids.count = static_cast<std::uint32_t>(out.levels.size()) - e.bids.first;
      e.asks.first = static_cast<std::uint32_t>(out.levels.size());
      for (const Change& ch : *list) {
        if (!ch.buy) out.levels.push_back(Level{ch.key, ch.size});
      }
      e.asks.count = static_cast<std::uint32_t>(out.levels.size()) - e.asks.first;
      out.events.push_back(e);
    } else if (type == "last_trade_price") {
      e.kind = EventKind::trade;
      e.price = price_of(price, scratch_);
      e.size = size_of(size, scratch_);
      out.events.push_back(e);
    } else if (type == "tick_size_change") {
      const Scalar& t = new_tick_size.present() ? new_tick_size : tick_size;
      if (!t.present()) return true;
      e.kind = EventKind::tick_size_change;
      e.tick_size = number_of(t, scratch_);
      out.events.push_back(e);
    }
    return true;
  };

  bool ok = false;
  if (c.peek() == '[') {
    ok = c.array(0, [&] { return read_event(1); });
  } else {
    ok = read_event(0);
  }
  if (!ok || !c.at_end()) {
    out.clear();
    return false;
  }
  return true;
}

bool MarketMessageReader::read_relay(std::string_view text, MarketBatch& out,
                                     bool last_trade_as_trade) {
  out.clear();
  Cursor c(text);

  auto read_event = [&](int depth) {
    if (c.peek() != '{') return c.skip_value(depth);
    const auto mark = static_cast<std::uint32_t>(out.levels.size());
    Scalar type, snapshot_flag, tick_size, last_trade_price, price, size, message;
    bool snapshot = false, bids_list = false, asks_list = false;
    LevelRange bids, asks;
    bool ok = c.object(depth, [&](std::string_view key, bool esc) {
      if (esc) return c.skip_value(depth + 1);
      if (key == "type") return c.scalar(depth + 1, type);
      if (key == "snapshot") {
        snapshot = c.peek() == 't';
        return c.skip_value(depth + 1);
      }
      if (key == "bids" || key == "asks") {
        const bool is_bids = key == "bids";
        LevelRange& r = is_bids ? bids : asks;
        r.first = static_cast<std::uint32_t>(out.levels.size());
        bool was_list = false;
        if (!read_levels(c, depth + 1, out.levels, scratch_, was_list)) return false;
        r.count = static_cast<std::uint32_t>(out.levels.size()) - r.first;
        (is_bids ? bids_list : asks_list) = was_list;
        return true;
      }
      if (key == "tick_size") return c.scalar(depth + 1, tick_size);
      if (key == "last_trade_price") return c.scalar(depth + 1, last_trade_price);
      if (key == "price") return c.scalar(depth + 1, price);
      if (key == "size") return c.scalar(depth + 1, size);
      if (key == "message") return c.scalar(depth + 1, message);
      return c.skip_value(depth + 1);
    });
    if (!ok) return false;
    if (type.kind != Scalar::Kind::string) {
      out.levels.resize(mark);
      return true;
    }
    std::string_view t = text_of(type, scratch_);
    MarketEvent e;
    if (t == "orderbook_update") {
      e.kind = snapshot ? EventKind::orderbook_snapshot : EventKind::orderbook_delta;
      e.has_bids = bids_list;
      e.has_asks = asks_list;
      e.bids = bids_list ? bids : LevelRange{};
      e.asks = asks_list ? asks : LevelRange{};
      if (snapshot) {
        e.tick_size = number_of(tick_size, scratch_);
        e.last_trade_price = number_of(last_trade_price, scratch_);
      }
      out.events.push_back(e);
      return true;
    }
    out.levels.resize(mark);
    if (t == "trade" || t == "price_update" || (last_trade_as_trade && t == "last_trade_price")) {
      e.kind = EventKind::trade;
      e.price = price_of(price, scratch_);
      e.size = size_of(size, scratch_);
      out.events.push_back(e);
    } else if (t == "tick_size_change") {
      e.kind = EventKind::tick_size_change;
      e.tick_size = number_of(tick_size, scratch_);
      out.events.push_back(e);
    } else if (t == "error") {
      e.kind = EventKind::error;
      e.message = static_cast<std::uint32_t>(out.messages.size());
      out.messages.emplace_back(message.present() ? text_of(message, scratch_)
                                                  : std::string_view{});
      out.events.push_back(e);
    }
    return true;
  };

  bool ok = false;
  if (c.peek() == '{') {
    ok = c.object(0, [&](std::string_view key, bool esc) {
      if (!key_is(key, esc, "events")) return c.skip_value(1);
      // A repeated `events` member: the last one counts, as in any JSON reader.
      out.clear();
      if (c.peek() != '[') return c.skip_value(1);
      return c.array(1, [&] { return read_event(2); });
    });
  } else {
    ok = c.skip_value(0);
  }
  if (!ok || !c.at_end()) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace quorvane::marketdata
