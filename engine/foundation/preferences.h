// One window's preferences: the raw store through its StorageArea, the quota-aware
// write with its purge guard, the cache purge, the usage measure, the in-window change
// events, and the typed preference (one key holding one normalised JSON value, cached
// per window and kept in step with the other windows).
//
// Everything runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/preference_store.h"
#include "runtime/runtime.h"

namespace quorvane::foundation {

using json = nlohmann::json;

/// Parses stored text; nothing when it is absent, not JSON, or nested absurdly deep.
[[nodiscard]] std::optional<json> parse_stored(const std::string* text);

struct PurgeResult {
  int removidas = 0;
  long long kbLiberados = 0;

  friend bool operator==(const PurgeResult&, const PurgeResult&) = default;
};

/// Why listeners are told to look again.
struct PrefChange {
  enum class Cause {
    Saved,    ///< a typed preference was saved in this window ("quorvane:prefs:{key}")
    Storage,  ///< another window changed the store (no key: it was cleared)
    Focus,    ///< this window gained focus
  };
  Cause cause;
  std::optional<std::string> key;
  /// Storage only: the key's new value (none when removed); a value written and removed at
  /// once reaches the listeners only this way.
  std::optional<std::string> new_value;
  /// Whether the change concerns `k` (a clear or a focus concerns every key).
  [[nodiscard]] bool concerns(std::string_view k) const { return !key || *key == k; }
};

/// Removes its listener when destroyed.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

class Preferences {
 public:
  using Clock = std::function<runtime::Millis()>;
  static constexpr runtime::Millis kPurgeGuardMs = 60'000;

  /// `window` is the window's label; `now` gives the wall clock in ms.
  Preferences(PreferenceStore& store, std::string window, Clock now);
  Preferences(PreferenceStore& store, std::string window, runtime::Runtime& rt);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  [[nodiscard]] StorageArea& raw() { return area_; }
  [[nodiscard]] const StorageArea& raw() const { return area_; }
  [[nodiscard]] runtime::Millis now() const { return now_(); }

  /// Sets the key; when that fails, purges the market caches (at most once a minute) and
  /// tries once more.
  [[nodiscard]] bool quota_aware_write(std::string_view key, std::string_view text);
  /// Removes expired or unreadable market caches.
  PurgeResult cache_purge(runtime::Millis now);
  /// Kilobytes used by the whole store (UTF-16, rounded).
  [[nodiscard]] std::optional<long long> usage_kb() const;
  /// Runs the cache purge the first time it is called (before the view's first render).
  void start_view();

  /// The window gained focus: every typed preference reads again.
  void focus();
  /// Fires "quorvane:prefs:{key}" in this window.
  void fire_saved(std::string_view key);

  using Listener = std::function<void(const PrefChange&)>;
  [[nodiscard]] Subscription listen(Listener listener);

 private:
  void deliver(const PrefChange& change);

  StorageArea area_;
  Clock now_;
  std::optional<runtime::Millis> last_purge_;
  bool view_started_ = false;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The three elements of a typed preference. `normalise` is total: from any parsed
/// value (nullptr: nothing stored) to a complete valid value.
template <class T>
struct PrefSpec {
  std::string_view key;
  std::function<T(const json* parsed)> normalise;
  std::function<json(const T&)> to_json;
  [[nodiscard]] T defaults() const { return normalise(nullptr); }
};

template <class T>
class TypedPreference {
 public:
  TypedPreference(Preferences& prefs, PrefSpec<T> spec)
      : prefs_(prefs), spec_(std::move(spec)), value_(spec_.defaults()) {}

  [[nodiscard]] std::string_view key() const { return spec_.key; }

  /// The current value. O(1) when the store did not change since the last read,
  /// otherwise one comparison of the raw text (and a parse only when it changed).
  [[nodiscard]] const T& read() {
    if (override_) return *override_;
    const StorageArea& area = prefs_.raw();
    const std::uint64_t generation = area.store().generation();
    if (loaded_ && generation == generation_) return value_;
    const std::string* raw = area.peek(spec_.key);
    generation_ = generation;
    const bool same = raw ? (raw_ && *raw_ == *raw) : !raw_;
    if (loaded_ && same) return value_;
    raw_ = raw ? std::optional<std::string>(*raw) : std::nullopt;
    loaded_ = true;
    if (!raw) {
      value_ = spec_.normalise(nullptr);
    } else if (auto parsed = parse_stored(raw)) {
      value_ = spec_.normalise(&*parsed);
    }
    // Unparseable text keeps the value cached before (the defaults at first).
    return value_;
  }

  /// Normalises and persists; when the write fails this window keeps reading the new
  /// value. Returns whether the store took it.
  bool save(const T& value) {
    json j = spec_.to_json(value);
    T v = spec_.normalise(&j);
    bool ok = prefs_.quota_aware_write(spec_.key, spec_.to_json(v).dump());
    if (ok) {
      override_.reset();
    } else {
      override_ = std::move(v);
    }
    mark_stale();
    (void)read();
    prefs_.fire_saved(spec_.key);
    return ok;
  }

  /// Merges the given fields over the current value (one level deep) and saves.
  bool update(const json& partial) {
    json merged = spec_.to_json(read());
    if (merged.is_object() && partial.is_object()) {
      for (auto it = partial.begin(); it != partial.end(); ++it) merged[it.key()] = it.value();
    }
    return save(spec_.normalise(&merged));
  }

  bool reset() { return save(spec_.defaults()); }

  void mark_stale() { loaded_ = false; }
  void drop_override() { override_.reset(); }
  [[nodiscard]] bool has_override() const { return override_.has_value(); }

  /// What a view does while it shows this preference: on a save in this window re-read;
  /// on a storage notification for this key (or a clear) drop the override, mark stale
  /// and re-read; on focus re-read. `on_value` gets the value after each of them.
  [[nodiscard]] Subscription use(std::function<void(const T&)> on_value) {
    return prefs_.listen([this, on_value = std::move(on_value)](const PrefChange& change) {
      if (!change.concerns(spec_.key)) return;
      if (change.cause == PrefChange::Cause::Storage) {
        drop_override();
        mark_stale();
      }
      on_value(read());
    });
  }

 private:
  Preferences& prefs_;
  PrefSpec<T> spec_;
  T value_;
  std::optional<std::string> raw_;
  std::optional<T> override_;
  bool loaded_ = false;
  std::uint64_t generation_ = 0;
};

/// A typed preference whose value is plain JSON (for owners without a struct of their own).
[[nodiscard]] PrefSpec<json> json_spec(std::string_view key,
                                       std::function<json(const json*)> normalise);

}  // namespace quorvane::foundation
