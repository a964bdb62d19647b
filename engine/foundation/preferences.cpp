#include "foundation/preferences.h"

#include <cmath>
#include <vector>

#include "foundation/preference_keys.h"

namespace quorvane::foundation {

namespace {

// Deeper values are not ours; refusing them keeps recursive walks off the stack's edge.
constexpr int kMaxDepth = 256;

bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

long long kb_rounded(std::size_t bytes) { return static_cast<long long>((bytes + 512) / 1024); }

}  // namespace

std::optional<json> parse_stored(const std::string* text) {
  if (text == nullptr || too_deep(*text)) return std::nullopt;
  json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

Preferences::Preferences(PreferenceStore& store, std::string window, Clock now)
    : area_(store, std::move(window)), now_(std::move(now)) {
  area_.set_listener([this](const StorageEvent& event) {
    deliver(PrefChange{PrefChange::Cause::Storage, event.key, event.new_value});
  });
}

Preferences::Preferences(PreferenceStore& store, std::string window, runtime::Runtime& rt)
    : Preferences(store, std::move(window), [&rt] { return rt.now_ms(); }) {}

Preferences::~Preferences() { *alive_ = false; }

bool Preferences::quota_aware_write(std::string_view key, std::string_view text) {
  if (area_.set(key, text) == SetResult::Ok) return true;
  runtime::Millis now = now_();
  if (last_purge_ && now - *last_purge_ < kPurgeGuardMs) return false;
  cache_purge(now);
  return area_.set(key, text) == SetResult::Ok;
}

PurgeResult Preferences::cache_purge(runtime::Millis now) {
  last_purge_ = now;
  PurgeResult result;
  auto all = area_.keys();
  if (!all) return result;

  struct Marked {
    std::string key;
    std::size_t bytes;
  };
  std::vector<Marked> marked;
  for (const std::string& key : *all) {
    for (const keys::CachedPrefix& cached : keys::kCachedPrefixes) {
      if (!std::string_view(key).starts_with(cached.prefix)) continue;
      const std::string* text = area_.peek(key);
      if (text == nullptr) break;
      bool expired = true;
      if (auto value = parse_stored(text); value && value->is_object()) {
        auto it = value->find(std::string(cached.time_field));
        if (it != value->end() && it->is_number()) {
          double t = it->get<double>();
          expired = !std::isfinite(t) ||
                    static_cast<double>(now) - t >= static_cast<double>(cached.lifetime_ms);
        }
      }
      if (expired) marked.push_back({key, (utf16_units(key) + utf16_units(*text)) * 2});
      break;
    }
  }

  std::size_t freed = 0;
  for (const Marked& m : marked) {
    if (!area_.remove(m.key)) break;  // a failing store ends the purge with what was counted
    ++result.removidas;
    freed += m.bytes;
  }
  result.kbLiberados = kb_rounded(freed);
  return result;
}

std::optional<long long> Preferences::usage_kb() const {
  return kb_rounded(area_.store().used_bytes());
}

void Preferences::start_view() {
  if (view_started_) return;
  view_started_ = true;
  cache_purge(now_());
}

void Preferences::focus() {
  deliver(PrefChange{PrefChange::Cause::Focus, std::nullopt, std::nullopt});
}

void Preferences::fire_saved(std::string_view key) {
  deliver(PrefChange{PrefChange::Cause::Saved, std::string(key), std::nullopt});
}

Subscription Preferences::listen(Listener listener) {
  std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return Subscription([this, id, alive = alive_] {
    if (*alive) listeners_.erase(id);
  });
}

void Preferences::deliver(const PrefChange& change) {
  // Listeners may subscribe or unsubscribe while being told; walk a snapshot of ids.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  auto alive = alive_;
  for (std::uint64_t id : ids) {
    if (!*alive) return;
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    auto fn = it->second;  // the listener may remove itself while running
    fn(change);
  }
}

PrefSpec<json> json_spec(std::string_view key, std::function<json(const json*)> normalise) {
  return PrefSpec<json>{key, std::move(normalise), [](const json& v) { return v; }};
}

}  // namespace quorvane::foundation
