// The persisted key/value store of strings shared by every window of the process, with
// a quota like a browser's local storage and storage notifications to the other windows.
//
// Durable: one SQLite database in WAL mode; every successful set is committed before it
// returns, so it survives a crash of the process. All rows are mirrored in memory, so a
// get never touches the disk.
//
// When the file cannot be used:
//  - a damaged file (not a database, or corrupt pages) is renamed aside to
//    "<file>.corrupt-<ms>" (never overwritten or deleted), the rows that could still be
//    read are copied into a fresh database, and the program carries on;
//  - when no database can be opened or written at all (locked by another process,
//    unwritable directory, failed rename), the store keeps working in memory for the
//    session with whatever it could read, leaves the file untouched, and says why in
//    status(); nothing is written to that file until the next start.
//
// The rows are read once at open, so writes by a second process on the same file are
// not seen before the next start (last writer wins per key, as between windows).
//
// Not thread-safe: use it from the event loop's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quorvane::foundation {

/// Size of a text as a browser counts it: UTF-16 code units. Invalid UTF-8 bytes count
/// one unit each.
[[nodiscard]] std::size_t utf16_units(std::string_view utf8);

/// What a storage notification says: the key (none when the store was cleared) and the
/// values before and after (none when absent).
struct StorageEvent {
  std::optional<std::string> key;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
};

enum class SetResult {
  Ok,
  QuotaExceeded,  ///< the store would exceed its quota; nothing changed
  Failed,         ///< the database refused the write; nothing changed
};

struct StoreOptions {
  /// Bytes of UTF-16 (2 per code unit) of all keys and values together.
  std::size_t quota_bytes = 5 * 1024 * 1024;
  /// How long a write waits for another process's lock before it fails. Short: the
  /// writer is the event loop, and a store that stays locked is treated as failing.
  int busy_timeout_ms = 250;
};

enum class StoreMode {
  Durable,     ///< backed by the database file
  Recovered,   ///< the file was damaged: set aside, readable rows carried over
  MemoryOnly,  ///< nothing durable this session (see reason())
};

struct StoreStatus {
  StoreMode mode = StoreMode::MemoryOnly;
  std::filesystem::path file;
  /// Why the store is not plainly durable (empty when it is).
  std::string reason;
  /// Where a damaged file was moved to (Recovered only).
  std::filesystem::path set_aside;
};

class PreferenceStore;

/// One window's handle on the store: its writes notify every other window's handle.
/// Destroying it stops its notifications. Must not outlive the store.
class StorageArea {
 public:
  using Listener = std::function<void(const StorageEvent&)>;

  StorageArea(PreferenceStore& store, std::string window, Listener on_storage = {});
  ~StorageArea();
  StorageArea(const StorageArea&) = delete;
  StorageArea& operator=(const StorageArea&) = delete;

  [[nodiscard]] const std::string& window() const { return window_; }

  /// Absent gives nothing. O(log n), no disk access.
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
  /// The stored text without copying; valid until the next change of the store.
  [[nodiscard]] const std::string* peek(std::string_view key) const;
  [[nodiscard]] SetResult set(std::string_view key, std::string_view value);
  /// True when the key is absent afterwards.
  bool remove(std::string_view key);
  bool clear();
  [[nodiscard]] std::optional<std::vector<std::string>> keys() const;

  void set_listener(Listener on_storage) { listener_ = std::move(on_storage); }

  [[nodiscard]] PreferenceStore& store() { return store_; }
  [[nodiscard]] const PreferenceStore& store() const { return store_; }

 private:
  friend class PreferenceStore;
  PreferenceStore& store_;
  std::string window_;
  Listener listener_;
  // Lets a deferred notification find out that its window went away meanwhile.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PreferenceStore {
 public:
  /// `$XDG_DATA_HOME/quorvane/preferences.sqlite`, or `~/.local/share/quorvane/…`.
  [[nodiscard]] static std::filesystem::path default_file();

  /// Opens or creates the database; never fails (see the header comment).
  explicit PreferenceStore(std::filesystem::path file, StoreOptions options = {});
  /// A store that lives in memory only (for development hosts and tests).
  PreferenceStore();
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  [[nodiscard]] const StoreStatus& status() const { return status_; }

  /// Operations on behalf of `origin` (its notification is skipped; nullptr notifies all).
  [[nodiscard]] const std::string* peek(std::string_view key) const;
  [[nodiscard]] SetResult set(std::string_view key, std::string_view value,
                              const StorageArea* origin);
  bool remove(std::string_view key, const StorageArea* origin);
  bool clear(const StorageArea* origin);
  [[nodiscard]] std::vector<std::string> keys() const;

  /// UTF-16 bytes of all keys and values, as counted against the quota.
  [[nodiscard]] std::size_t used_bytes() const { return used_units_ * 2; }
  [[nodiscard]] std::size_t quota_bytes() const { return options_.quota_bytes; }
  /// Bumped on every change; lets readers skip work when nothing moved.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  /// Storage notifications are delivered through this (default: at once, in the writer's
  /// call). The host may pass a poster to its main loop so listeners run after the write.
  void set_dispatcher(std::function<void(std::function<void()>)> dispatch) {
    dispatch_ = std::move(dispatch);
  }

 private:
  friend class StorageArea;

  void open_file();
  bool open_database(std::string& why);
  bool load_rows(std::map<std::string, std::string, std::less<>>& out, std::string& why);
  void salvage_rows(std::map<std::string, std::string, std::less<>>& out);
  void recover(std::string why);
  void close_database();
  bool prepare_statements(std::string& why);
  void fall_back_to_memory(std::string why);
  bool write_row(std::string_view key, std::string_view value);
  bool delete_row(std::string_view key);
  bool delete_all();
  void notify(const StorageArea* origin, StorageEvent event);

  std::filesystem::path file_;
  StoreOptions options_;
  StoreStatus status_;
  sqlite3* db_ = nullptr;
  struct Statements;
  std::unique_ptr<Statements> stmts_;
  int last_rc_ = 0;
  std::map<std::string, std::string, std::less<>> rows_;
  std::size_t used_units_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<StorageArea*> areas_;
  std::function<void(std::function<void()>)> dispatch_;
};

}  // namespace quorvane::foundation
