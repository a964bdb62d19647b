#include "foundation/preference_store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvane::foundation {

namespace {

std::size_t units_of(std::string_view key, std::string_view value) {
  return utf16_units(key) + utf16_units(value);
}

bool is_damage(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string sqlite_text(sqlite3* db, int rc) {
  std::string text = sqlite3_errstr(rc);
  if (db != nullptr) {
    const char* msg = sqlite3_errmsg(db);
    if (msg != nullptr && text != msg) text += std::string(": ") + msg;
  }
  return text;
}

long long wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void warn(const std::string& text) {
  std::fprintf(stderr, "quorvane: preferences: %s\n", text.c_str());
}

}  // namespace

std::size_t utf16_units(std::string_view s) {
  std::size_t units = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC2 && c < 0xE0) {
      len = 2;
    }
    bool valid = len == 1 ? c < 0x80 : i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      units += 1;
      i += 1;
      continue;
    }
    units += len == 4 ? 2 : 1;  // outside the basic plane: a surrogate pair
    i += len;
  }
  return units;
}

struct PreferenceStore::Statements {
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* erase = nullptr;
  sqlite3_stmt* erase_all = nullptr;
  ~Statements() {
    sqlite3_finalize(upsert);
    sqlite3_finalize(erase);
    sqlite3_finalize(erase_all);
  }
};

// ---------------------------------------------------------------------------------------
// StorageArea

StorageArea::StorageArea(PreferenceStore& store, std::string window, Listener on_storage)
    : store_(store), window_(std::move(window)), listener_(std::move(on_storage)) {
  store_.areas_.push_back(this);
}

StorageArea::~StorageArea() {
  *alive_ = false;
  std::erase(store_.areas_, this);
}

std::optional<std::string> StorageArea::get(std::string_view key) const {
  if (const std::string* v = store_.peek(key)) return *v;
  return std::nullopt;
}

const std::string* StorageArea::peek(std::string_view key) const { return store_.peek(key); }

SetResult StorageArea::set(std::string_view key, std::string_view value) {
  return store_.set(key, value, this);
}

bool StorageArea::remove(std::string_view key) { return store_.remove(key, this); }

bool StorageArea::clear() { return store_.clear(this); }

std::optional<std::vector<std::string>> StorageArea::keys() const { return store_.keys(); }

// ---------------------------------------------------------------------------------------
// PreferenceStore

std::filesystem::path PreferenceStore::default_file() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string dir = home != nullptr ? home : "";
    if (dir.empty()) {
      // No HOME (a service or a stripped environment): the account's own home, never a
      // shared folder where another user could plant the file.
      std::vector<char> buf(16384);
      passwd pw{};
      passwd* found = nullptr;
      if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
          found->pw_dir != nullptr) {
        dir = found->pw_dir;
      }
    }
    if (dir.empty() || dir[0] != '/') return {};
    base = std::filesystem::path(dir) / ".local" / "share";
  }
  return base / "quorvane" / "preferences.sqlite";
}

PreferenceStore::PreferenceStore() {
  status_ = {StoreMode::MemoryOnly, {}, "in memory by request", {}};
}

PreferenceStore::PreferenceStore(std::filesystem::path file, StoreOptions options)
    : file_(std::move(file)), options_(options) {
  status_.file = file_;
  open_file();
}

PreferenceStore::~PreferenceStore() { close_database(); }

void PreferenceStore::open_file() {
  if (file_.empty()) {
    fall_back_to_memory("no home folder to keep preferences in");
    return;
  }
  std::error_code ec;
  auto dir = file_.parent_path();
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
  }

  std::string why;
  std::map<std::string, std::string, std::less<>> rows;
  if (open_database(why) && load_rows(rows, why)) {
    rows_ = std::move(rows);
    status_.mode = StoreMode::Durable;
  } else if (is_damage(last_rc_)) {
    rows_ = std::move(rows);
    if (db_ != nullptr) salvage_rows(rows_);
    recover(why);
  } else {
    rows_ = std::move(rows);
    fall_back_to_memory(why);
  }
  used_units_ = 0;
  for (const auto& [k, v] : rows_) used_units_ += units_of(k, v);
}

bool PreferenceStore::open_database(std::string& why) {
  int rc =
      sqlite3_open_v2(file_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    last_rc_ = rc;
    why = "cannot open " + file_.string() + ": " + sqlite_text(db_, rc);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, options_.busy_timeout_ms);
  // WAL keeps readers and the writer apart; NORMAL sync is durable across a crash of the
  // process (only a power cut may lose the last commits).
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"
      " WITHOUT ROWID;";
  rc = sqlite3_exec(db_, setup, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    last_rc_ = rc;
    why = "cannot use " + file_.string() + ": " + sqlite_text(db_, rc);
    return false;
  }
  return prepare_statements(why);
}

bool PreferenceStore::prepare_statements(std::string& why) {
  stmts_ = std::make_unique<Statements>();
  struct {
    const char* sql;
    sqlite3_stmt** out;
  } list[] = {
      {"INSERT INTO prefs(key, value) VALUES(?1, ?2)"
       " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
       &stmts_->upsert},
      {"DELETE FROM prefs WHERE key = ?1", &stmts_->erase},
      {"DELETE FROM prefs", &stmts_->erase_all},
  };
  for (auto& item : list) {
    int rc = sqlite3_prepare_v3(db_, item.sql, -1, SQLITE_PREPARE_PERSISTENT, item.out, nullptr);
    if (rc != SQLITE_OK) {
      last_rc_ = rc;
      why = "cannot prepare statements on " + file_.string() + ": " + sqlite_text(db_, rc);
      return false;
    }
  }
  return true;
}

bool PreferenceStore::load_rows(std::map<std::string, std::string, std::less<>>& out,
                                std::string& why) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM prefs", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      auto text = [&](int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        return p != nullptr
                   ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)))
                   : std::string();
      };
      out.insert_or_assign(text(0), text(1));
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) {
    last_rc_ = rc;
    why = "cannot read " + file_.string() + ": " + sqlite_text(db_, rc);
    return false;
  }
  return true;
}

void PreferenceStore::salvage_rows(std::map<std::string, std::string, std::less<>>& out) {
  // A damaged b-tree still answers a scan until it reaches a lost page: read up from the
  // first key and down from the last, keeping every row either scan reached.
  for (const char* sql : {"SELECT key, value FROM prefs ORDER BY key",
                          "SELECT key, value FROM prefs ORDER BY key DESC"}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        if (k == nullptr || v == nullptr) continue;
        out.insert_or_assign(
            std::string(k, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))),
            std::string(v, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1))));
      }
    }
    sqlite3_finalize(stmt);
  }
}

void PreferenceStore::close_database() {
  stmts_.reset();
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void PreferenceStore::recover(std::string why) {
  close_database();
  auto aside = file_;
  aside += ".corrupt-" + std::to_string(wall_ms());
  std::error_code ec;
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    fall_back_to_memory(why + "; cannot set the damaged file aside: " + ec.message());
    return;
  }
  // The journal files belong to the damaged database: keep them beside it.
  for (const char* suffix : {"-wal", "-shm"}) {
    auto from = file_;
    from += suffix;
    auto to = aside;
    to += suffix;
    std::error_code ignored;
    if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, to, ignored);
  }

  std::string again;
  if (!open_database(again)) {
    fall_back_to_memory(why + "; " + again);
    return;
  }
  bool ok = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const auto& [k, v] : rows_) {
    ok = ok && write_row(k, v);
  }
  ok = ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    fall_back_to_memory(why + "; cannot write the recovered rows");
    return;
  }
  status_.mode = StoreMode::Recovered;
  status_.reason = why;
  status_.set_aside = aside;
  warn(why + "; damaged file kept as " + aside.string() + ", " + std::to_string(rows_.size()) +
       " entries recovered");
}

void PreferenceStore::fall_back_to_memory(std::string why) {
  close_database();
  status_.mode = StoreMode::MemoryOnly;
  status_.reason = std::move(why);
  warn(status_.reason + "; keeping preferences in memory for this session");
}

bool PreferenceStore::write_row(std::string_view key, std::string_view value) {
  sqlite3_stmt* s = stmts_->upsert;
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  last_rc_ = rc;
  return rc == SQLITE_DONE;
}

bool PreferenceStore::delete_row(std::string_view key) {
  sqlite3_stmt* s = stmts_->erase;
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  last_rc_ = rc;
  return rc == SQLITE_DONE;
}

bool PreferenceStore::delete_all() {
  int rc = sqlite3_step(stmts_->erase_all);
  sqlite3_reset(stmts_->erase_all);
  last_rc_ = rc;
  return rc == SQLITE_DONE;
}

const std::string* PreferenceStore::peek(std::string_view key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : &it->second;
}

SetResult PreferenceStore::set(std::string_view key, std::string_view value,
                               const StorageArea* origin) {
  auto it = rows_.find(key);
  std::size_t old_units = it == rows_.end() ? 0 : units_of(key, it->second);
  std::size_t new_units = units_of(key, value);
  if ((used_units_ - old_units + new_units) * 2 > options_.quota_bytes) {
    return SetResult::QuotaExceeded;
  }
  if (it != rows_.end() && it->second == value) return SetResult::Ok;  // no event, like a browser
  if (db_ != nullptr && !write_row(key, value)) return SetResult::Failed;

  StorageEvent event;
  event.key = std::string(key);
  event.new_value = std::string(value);
  if (it == rows_.end()) {
    rows_.emplace(std::string(key), std::string(value));
  } else {
    event.old_value = std::move(it->second);
    it->second.assign(value);
  }
  used_units_ = used_units_ - old_units + new_units;
  ++generation_;
  notify(origin, std::move(event));
  return SetResult::Ok;
}

bool PreferenceStore::remove(std::string_view key, const StorageArea* origin) {
  auto it = rows_.find(key);
  if (it == rows_.end()) return true;
  if (db_ != nullptr && !delete_row(key)) return false;
  StorageEvent event;
  event.key = it->first;
  event.old_value = std::move(it->second);
  used_units_ -= units_of(*event.key, *event.old_value);
  rows_.erase(it);
  ++generation_;
  notify(origin, std::move(event));
  return true;
}

bool PreferenceStore::clear(const StorageArea* origin) {
  if (rows_.empty()) return true;
  if (db_ != nullptr && !delete_all()) return false;
  rows_.clear();
  used_units_ = 0;
  ++generation_;
  notify(origin, StorageEvent{});
  return true;
}

std::vector<std::string> PreferenceStore::keys() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [k, v] : rows_) out.push_back(k);
  return out;
}

void PreferenceStore::notify(const StorageArea* origin, StorageEvent event) {
  // Snapshot: a listener may open or close windows while we deliver.
  std::vector<std::pair<StorageArea*, std::shared_ptr<bool>>> targets;
  for (StorageArea* area : areas_) {
    if (area != origin) targets.emplace_back(area, area->alive_);
  }
  for (auto& [area, alive] : targets) {
    auto deliver = [area = area, alive = alive, event] {
      if (*alive && area->listener_) area->listener_(event);
    };
    if (dispatch_) {
      dispatch_(std::move(deliver));
    } else {
      deliver();
    }
  }
}

}  // namespace quorvane::foundation
