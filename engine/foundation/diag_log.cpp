#include "foundation/diag_log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

namespace quorvane::foundation {

namespace {

constexpr std::string_view kUnserialisable = " <não serializável>";

// Whole numbers held as doubles in the form a page's JSON gives them: 10, not 10.0.
bool whole_float(const DiagData& v) {
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

bool has_whole_float(const DiagData& v) {
  if (whole_float(v)) return true;
  if (!v.is_structured()) return false;
  return std::any_of(v.begin(), v.end(), [](const DiagData& e) { return has_whole_float(e); });
}

void whole_floats_to_integers(DiagData& v) {
  if (whole_float(v)) {
    v = static_cast<std::int64_t>(v.get<double>());
  } else if (v.is_structured()) {
    for (auto& e : v) whole_floats_to_integers(e);
  }
}

std::string page_json(const DiagData& v) {
  if (!has_whole_float(v)) return v.dump();
  DiagData copy = v;
  whole_floats_to_integers(copy);
  return copy.dump();
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes come back as themselves, length 1.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  len = 1;
  if (c < 0x80) return c;
  std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (need == 1 || i + need > s.size()) return c;
  char32_t cp = c & (0x3F >> (need - 1));
  for (std::size_t k = 1; k < need; ++k) {
    if ((b(k) & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  len = need;
  return cp;
}

// What a browser's trim() removes.
bool is_blank(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

bool fee_like(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view word : {"fee", "tax", "comm", "rebate"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// The field names of an object and its fee-like fields that are not objects themselves.
// Both go into one ordered object, whose references do not survive an insertion.
DiagData describe(const DiagData& object) {
  DiagData campos = DiagData::array();
  DiagData taxa = DiagData::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    campos.push_back(it.key());
    if (fee_like(it.key()) && !it.value().is_object() && !it.value().is_array()) {
      taxa[it.key()] = it.value();
    }
  }
  DiagData out = DiagData::object();
  out["campos"] = std::move(campos);
  out["taxa"] = std::move(taxa);
  return out;
}

}  // namespace

std::string short_id(std::string_view id) {
  return std::string(id.size() > 6 ? id.substr(id.size() - 6) : id);
}

std::string iso_utc(runtime::Millis ms) {
  runtime::Millis secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int millis = static_cast<int>(ms - secs * 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];  // room for any int the compiler can imagine in each field
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

DiagLog::DiagLog(Clock clock) : clock_(std::move(clock)), start_(clock_()) {
  console_ = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
}

DiagLog::DiagLog(runtime::Runtime& rt) : DiagLog([&rt] { return rt.now_ms(); }) {}

DiagLog::Event& DiagLog::append(std::string_view tag) {
  std::size_t slot;
  if (count_ < kCapacity) {
    slot = (first_ + count_) % kCapacity;
    ++count_;
  } else {
    slot = first_;
    first_ = (first_ + 1) % kCapacity;
  }
  Event& e = events_[slot];
  e.time = clock_();
  e.tag.assign(tag);  // reuses the slot's buffer once the ring has gone round
  return e;
}

void DiagLog::log(std::string_view tag) { append(tag).data.reset(); }

void DiagLog::log(std::string_view tag, DiagData data) { append(tag).data = std::move(data); }

void DiagLog::log_shape_once(std::string_view tag, const DiagData& object,
                             std::optional<std::string_view> nested) {
  if (!object.is_object()) return;
  if (std::find(shapes_logged_.begin(), shapes_logged_.end(), tag) != shapes_logged_.end()) return;
  shapes_logged_.emplace_back(tag);

  DiagData data = describe(object);
  data["achou"] = !data["taxa"].empty();
  if (nested) {
    auto it = object.find(std::string(*nested));
    const DiagData* inner = nullptr;
    if (it != object.end()) {
      if (it->is_object()) {
        inner = &*it;
      } else if (it->is_array() && !it->empty() && it->front().is_object()) {
        inner = &it->front();
      }
    }
    if (inner != nullptr) {
      data[std::string(*nested)] = describe(*inner);
    }
  }
  log(tag, std::move(data));
}

void DiagLog::set_label(std::string_view text) {
  // Trim by code point, then keep at most 32 UTF-16 units without splitting a character.
  std::size_t begin = 0;
  std::size_t end = text.size();
  std::size_t len = 0;
  while (begin < end && is_blank(decode(text, begin, len))) begin += len;
  std::size_t last_kept = begin;
  for (std::size_t i = begin; i < end; i += len) {
    if (!is_blank(decode(text, i, len))) last_kept = i + len;
  }
  end = last_kept;

  std::size_t units = 0;
  std::size_t i = begin;
  while (i < end) {
    char32_t cp = decode(text, i, len);
    std::size_t u = cp > 0xFFFF ? 2 : 1;
    if (units + u > kLabelMax) break;
    units += u;
    i += len;
  }
  label_.assign(text.substr(begin, i - begin));
}

std::string DiagLog::text(const DiagData* snapshot) const {
  std::string out = "# diagnóstico da ladder · build ";
  out += kBuildTag;
  if (snapshot != nullptr && snapshot->is_object()) {
    auto v = snapshot->find("versao");
    if (v != snapshot->end() && v->is_string() && !v->get_ref<const std::string&>().empty()) {
      out += " · v";
      out += v->get_ref<const std::string&>();
    }
  }
  if (!label_.empty()) {
    out += " · ";
    out += label_;
  }
  out += "\n# ";
  out += iso_utc(start_);
  out += " (t=0) · ";
  out += std::to_string(count_);
  out += " eventos";
  if (snapshot != nullptr) {
    out += "\n# ";
    try {
      out += page_json(*snapshot);
    } catch (const nlohmann::json::exception&) {
      out += "<não serializável>";
    }
  }
  for (std::size_t n = 0; n < count_; ++n) {
    const Event& e = events_[(first_ + n) % kCapacity];
    std::string t = std::to_string(e.time - start_);
    out += '\n';
    if (t.size() < 7) out.append(7 - t.size(), ' ');
    out += t;
    out += "ms ";
    out += e.tag;
    if (e.data) {
      try {
        std::string json = page_json(*e.data);
        out += ' ';
        out += json;
      } catch (const nlohmann::json::exception&) {
        out += kUnserialisable;
      }
    }
  }
  return out;
}

void DiagLog::copy(const DiagData* snapshot, std::function<void(bool)> done) {
  std::string body = text(snapshot);
  auto fallback = [console = console_](const std::string& t) {
    if (console) console(t);
  };
  if (!clipboard_) {
    fallback(body);
    if (done) done(false);
    return;
  }
  std::string copy_of_text = body;
  clipboard_(std::move(body),
             [fallback, text = std::move(copy_of_text), done = std::move(done)](bool ok) {
               if (!ok) fallback(text);
               if (done) done(ok);
             });
}

void DiagLog::restart() {
  start_ = clock_();
  for (Event& e : events_) e.data.reset();
  first_ = 0;
  count_ = 0;
  label_.clear();
  shapes_logged_.clear();
}

}  // namespace quorvane::foundation
