#include "foundation/preference_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tests/temp_dir.h"

namespace quorvane::foundation {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

struct Recorder {
  std::vector<StorageEvent> events;
  StorageArea::Listener listener() {
    return [this](const StorageEvent& e) { events.push_back(e); };
  }
};

TEST(Utf16Units, CountsCodeUnitsLikeABrowser) {
  struct Case {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"quorvane_lang", 13},
      {"ação", 4},              // two-byte sequences are one unit each
      {"€", 1},                 // three bytes, one unit
      {"\xF0\x9F\x8E\xBE", 2},  // outside the basic plane: a surrogate pair
      {"a\xFF"
       "b",
       3},              // a stray byte counts once and does not derail the rest
      {"\xE2\x82", 2},  // a cut-off sequence: each byte once
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_units(c.text), c.units) << c.text;
}

TEST(PreferenceStore, WritesSurviveReopening) {
  TempDir dir;
  auto file = dir / "prefs.sqlite";
  {
    PreferenceStore store(file);
    ASSERT_EQ(store.status().mode, StoreMode::Durable) << store.status().reason;
    StorageArea w(store, "main");
    EXPECT_EQ(w.set("quorvane_lang", R"({"lang":"en"})"), SetResult::Ok);
    EXPECT_EQ(w.set("quorvane_theme", "classic"), SetResult::Ok);
    EXPECT_EQ(w.set("quorvane_theme", "elegant"), SetResult::Ok);
    EXPECT_EQ(w.set("quorvane_transport", "auto"), SetResult::Ok);
    EXPECT_TRUE(w.remove("quorvane_transport"));
  }
  PreferenceStore again(file);
  StorageArea w(again, "main");
  EXPECT_EQ(w.get("quorvane_lang"), R"({"lang":"en"})");
  EXPECT_EQ(w.get("quorvane_theme"), "elegant");
  EXPECT_EQ(w.get("quorvane_transport"), std::nullopt);
  EXPECT_EQ(w.keys()->size(), 2u);

  EXPECT_TRUE(w.clear());
  PreferenceStore cleared(file);
  EXPECT_TRUE(cleared.keys().empty());
}

TEST(PreferenceStore, DefaultFileFollowsXdgDataHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  std::string saved = old_xdg ? old_xdg : "";
  setenv("XDG_DATA_HOME", "/data/x", 1);
  EXPECT_EQ(PreferenceStore::default_file(), "/data/x/quorvane/preferences.sqlite");
  unsetenv("XDG_DATA_HOME");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  EXPECT_EQ(PreferenceStore::default_file(),
            std::filesystem::path(home) / ".local/share/quorvane/preferences.sqlite");
  // Without HOME the account's own home is used, never a shared folder.
  unsetenv("HOME");
  const std::filesystem::path without_home = PreferenceStore::default_file();
  EXPECT_TRUE(without_home.empty() || without_home.is_absolute());
  EXPECT_NE(without_home, "/tmp/.local/share/quorvane/preferences.sqlite");
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  if (old_xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(PreferenceStore, NoFileToKeepThemInKeepsPreferencesInMemory) {
  PreferenceStore store{std::filesystem::path{}};
  EXPECT_EQ(store.status().mode, StoreMode::MemoryOnly);
  StorageArea w(store, "main", nullptr);
  EXPECT_EQ(w.set("quorvane_lang", R"({"lang":"en"})"), SetResult::Ok);
  EXPECT_EQ(w.get("quorvane_lang"), R"({"lang":"en"})");
}

TEST(PreferenceStore, AWriteNotifiesEveryOtherWindowButNotTheWriter) {
  PreferenceStore store;
  Recorder a, b, c;
  StorageArea main(store, "main", a.listener());
  StorageArea ladder1(store, "ladder-1", b.listener());
  StorageArea ladder2(store, "ladder-2", c.listener());

  ASSERT_EQ(main.set("quorvane_lang", "1"), SetResult::Ok);
  ASSERT_EQ(main.set("quorvane_lang", "2"), SetResult::Ok);
  ASSERT_EQ(main.set("quorvane_lang", "2"), SetResult::Ok);  // unchanged: no notification
  ASSERT_TRUE(ladder1.remove("quorvane_lang"));
  ASSERT_TRUE(ladder2.remove("absent"));  // nothing removed: no notification
  ASSERT_EQ(ladder2.set("k", "v"), SetResult::Ok);
  ASSERT_TRUE(ladder2.clear());

  EXPECT_TRUE(a.events.size() == 3);
  ASSERT_EQ(b.events.size(), 4u);
  EXPECT_EQ(b.events[0].key, "quorvane_lang");
  EXPECT_EQ(b.events[0].old_value, std::nullopt);
  EXPECT_EQ(b.events[0].new_value, "1");
  EXPECT_EQ(b.events[1].old_value, "1");
  EXPECT_EQ(b.events[1].new_value, "2");
  ASSERT_EQ(c.events.size(), 3u);
  EXPECT_EQ(c.events[2].key, "quorvane_lang");
  EXPECT_EQ(c.events[2].old_value, "2");
  EXPECT_EQ(c.events[2].new_value, std::nullopt);
  // A clear names no key.
  ASSERT_EQ(a.events.size(), 3u);
  EXPECT_EQ(a.events[2].key, std::nullopt);
  EXPECT_EQ(b.events[3].key, std::nullopt);
}

TEST(PreferenceStore, AWindowClosedWhileBeingNotifiedIsNotCalled) {
  PreferenceStore store;
  Recorder late;
  std::unique_ptr<StorageArea> victim;
  StorageArea closer(store, "ladder-1", [&](const StorageEvent&) { victim.reset(); });
  victim = std::make_unique<StorageArea>(store, "ladder-2", late.listener());
  StorageArea writer(store, "main");
  ASSERT_EQ(writer.set("k", "v"), SetResult::Ok);
  EXPECT_EQ(victim, nullptr);
  EXPECT_TRUE(late.events.empty());
}

TEST(PreferenceStore, DeferredNotificationsSkipWindowsGoneMeanwhile) {
  PreferenceStore store;
  std::vector<std::function<void()>> queue;
  store.set_dispatcher([&](std::function<void()> fn) { queue.push_back(std::move(fn)); });
  Recorder kept, dropped;
  StorageArea a(store, "main");
  StorageArea b(store, "ladder-1", kept.listener());
  auto c = std::make_unique<StorageArea>(store, "ladder-2", dropped.listener());
  ASSERT_EQ(a.set("k", "v"), SetResult::Ok);
  EXPECT_TRUE(kept.events.empty());  // nothing runs inside the write
  c.reset();
  for (auto& fn : queue) fn();
  EXPECT_EQ(kept.events.size(), 1u);
  EXPECT_TRUE(dropped.events.empty());
}

TEST(PreferenceStore, QuotaCountsUtf16OfKeysAndValues) {
  TempDir dir;
  // 40 bytes = 20 code units.
  PreferenceStore store(dir / "p.sqlite", StoreOptions{.quota_bytes = 40});
  StorageArea w(store, "main");
  ASSERT_EQ(w.set("k", "123456789"), SetResult::Ok);  // 10 units
  EXPECT_EQ(store.used_bytes(), 20u);
  EXPECT_EQ(w.set("j", "çççççççççç"), SetResult::QuotaExceeded);  // 11 more units
  EXPECT_EQ(w.get("j"), std::nullopt);
  EXPECT_EQ(w.set("j", "ççççççççç"), SetResult::Ok);  // exactly 20 units
  EXPECT_EQ(store.used_bytes(), 40u);
  // Replacing counts the difference, not the sum.
  EXPECT_EQ(w.set("k", "987654321"), SetResult::Ok);
  EXPECT_EQ(w.set("k", "9876543210"), SetResult::QuotaExceeded);
  EXPECT_EQ(w.get("k"), "987654321");
  EXPECT_TRUE(w.remove("j"));
  EXPECT_EQ(w.set("k", "9876543210"), SetResult::Ok);

  // The refused write never reached the file either.
  PreferenceStore again(dir / "p.sqlite", StoreOptions{.quota_bytes = 40});
  EXPECT_EQ(again.peek("k") ? *again.peek("k") : "", "9876543210");
}

TEST(PreferenceStore, DefaultQuotaIsFiveMebibytesOfUtf16) {
  TempDir dir;
  PreferenceStore store(dir / "p.sqlite");
  StorageArea w(store, "main");
  const std::size_t units = 5 * 1024 * 1024 / 2;
  std::string big(units - 3, 'x');
  EXPECT_EQ(w.set("big", big), SetResult::Ok);
  EXPECT_EQ(w.set("a", ""), SetResult::QuotaExceeded);
  EXPECT_EQ(w.set("big", big + "y"), SetResult::QuotaExceeded);
  EXPECT_EQ(w.get("big")->size(), big.size());
}

TEST(PreferenceStore, GarbageFileIsSetAsideAndTheStoreStartsFresh) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text", "this is not a database at all, just some words\n"},
      {"binary", std::string(9000, '\xA5')},
      {"header-only", std::string("SQLite format 3\0", 16) + std::string(84, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto file = dir / "prefs.sqlite";
    write_bytes(file, c.bytes);
    {
      PreferenceStore store(file);
      EXPECT_NE(store.status().mode, StoreMode::Durable);
      StorageArea w(store, "main");
      EXPECT_EQ(w.set("quorvane_theme", "classic"), SetResult::Ok);
      if (store.status().mode == StoreMode::Recovered) {
        EXPECT_EQ(read_bytes(store.status().set_aside), c.bytes);
      }
    }
    // Whatever happened, the damaged bytes still exist somewhere and a restart works.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (read_bytes(entry.path()) == c.bytes) kept = true;
    }
    EXPECT_TRUE(kept);
    PreferenceStore again(file);
    EXPECT_EQ(again.status().mode, StoreMode::Durable) << again.status().reason;
    ASSERT_NE(again.peek("quorvane_theme"), nullptr);
    EXPECT_EQ(*again.peek("quorvane_theme"), "classic");
  }
}

TEST(PreferenceStore, DamagedDatabaseKeepsTheRowsItCanStillRead) {
  struct Case {
    const char* name;
    void (*damage)(const std::filesystem::path&);
    std::size_t at_least;  // rows that must come across, the new one included
  } cases[] = {
      {"truncated to a third",
       [](const std::filesystem::path& f) {
         std::filesystem::resize_file(f, std::filesystem::file_size(f) / 3);
       },
       1},
      {"a page overwritten with garbage",
       [](const std::filesystem::path& f) {
         std::string bytes = read_bytes(f);
         std::fill(bytes.end() - 3 * 4096, bytes.end() - 2 * 4096, '\xFF');
         write_bytes(f, bytes);
       },
       300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto file = dir / "prefs.sqlite";
    {
      PreferenceStore store(file);
      StorageArea w(store, "main");
      ASSERT_EQ(w.set("quorvane_lang", R"({"lang":"en"})"), SetResult::Ok);
      for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(w.set("quorvane_vol_" + std::to_string(1000 + i), std::string(500, 'v')),
                  SetResult::Ok);
      }
    }
    ASSERT_GT(std::filesystem::file_size(file), 100'000u);
    c.damage(file);
    std::string damaged = read_bytes(file);
    {
      PreferenceStore store(file);
      EXPECT_EQ(store.status().mode, StoreMode::Recovered) << store.status().reason;
      EXPECT_EQ(read_bytes(store.status().set_aside), damaged);
      StorageArea w(store, "main");
      EXPECT_EQ(w.set("quorvane_theme", "classic"), SetResult::Ok);
    }
    PreferenceStore again(file);
    EXPECT_EQ(again.status().mode, StoreMode::Durable) << again.status().reason;
    ASSERT_NE(again.peek("quorvane_theme"), nullptr);
    EXPECT_GE(again.keys().size(), c.at_least);
    if (c.at_least > 1) {
      ASSERT_NE(again.peek("quorvane_lang"), nullptr);
      EXPECT_EQ(*again.peek("quorvane_lang"), R"({"lang":"en"})");
    }
  }
}

TEST(PreferenceStore, AWriteLockHeldElsewhereFailsWritesButKeepsReads) {
  TempDir dir;
  auto file = dir / "prefs.sqlite";
  {
    PreferenceStore seed(file);
    StorageArea w(seed, "main");
    ASSERT_EQ(w.set("quorvane_theme", "classic"), SetResult::Ok);
  }
  PreferenceStore store(file, StoreOptions{.busy_timeout_ms = 20});
  ASSERT_EQ(store.status().mode, StoreMode::Durable);
  StorageArea w(store, "main");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(w.set("quorvane_theme", "elegant"), SetResult::Failed);
  EXPECT_EQ(w.get("quorvane_theme"), "classic");
  EXPECT_FALSE(w.remove("quorvane_theme"));
  EXPECT_EQ(w.get("quorvane_theme"), "classic");

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(w.set("quorvane_theme", "elegant"), SetResult::Ok);
  EXPECT_EQ(w.get("quorvane_theme"), "elegant");
}

TEST(PreferenceStore, AFileLockedExclusivelyElsewhereIsLeftAloneForTheSession) {
  TempDir dir;
  auto file = dir / "prefs.sqlite";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "PRAGMA locking_mode=EXCLUSIVE;"
                         "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                         "INSERT INTO prefs VALUES('quorvane_theme','elegant');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    PreferenceStore store(file, StoreOptions{.busy_timeout_ms = 20});
    EXPECT_EQ(store.status().mode, StoreMode::MemoryOnly);
    EXPECT_FALSE(store.status().reason.empty());
    StorageArea w(store, "main");
    EXPECT_EQ(w.set("quorvane_lang", R"({"lang":"en"})"), SetResult::Ok);
    EXPECT_EQ(w.get("quorvane_lang"), R"({"lang":"en"})");
  }
  // The other owner's data is untouched.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT group_concat(key) FROM prefs", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "quorvane_theme");
  sqlite3_finalize(stmt);
  sqlite3_close(other);
}

TEST(PreferenceStore, AnUnusableDirectoryGivesAWorkingSessionInMemory) {
  TempDir dir;
  write_bytes(dir / "not-a-dir", "x");
  PreferenceStore store(dir / "not-a-dir" / "prefs.sqlite");
  EXPECT_EQ(store.status().mode, StoreMode::MemoryOnly);
  StorageArea w(store, "main");
  EXPECT_EQ(w.set("quorvane_theme", "classic"), SetResult::Ok);
  EXPECT_EQ(w.get("quorvane_theme"), "classic");
}

TEST(PreferenceStore, ASaveSurvivesTheProcessBeingKilled) {
  TempDir dir;
  auto file = dir / "prefs.sqlite";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PreferenceStore store(file);
    StorageArea w(store, "main");
    bool ok = w.set("quorvane_lang", R"({"lang":"en"})") == SetResult::Ok;
    if (ok) raise(SIGKILL);  // no destructor, no checkpoint, no close
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  PreferenceStore store(file);
  EXPECT_EQ(store.status().mode, StoreMode::Durable) << store.status().reason;
  ASSERT_NE(store.peek("quorvane_lang"), nullptr);
  EXPECT_EQ(*store.peek("quorvane_lang"), R"({"lang":"en"})");
}

}  // namespace
}  // namespace quorvane::foundation
