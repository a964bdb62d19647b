// The vault against a real Secret Service: gnome-keyring-daemon on a private D-Bus session,
// and a private bus without it. Each scenario runs in a fresh child process (a death test
// in the "threadsafe" style re-executes the binary), because GLib keeps one session-bus
// connection per process; nothing touches the user's own bus or keyring.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vault/prefixed_secret_store.h"
#include "vault/secret_store.h"
#include "vault/vault.h"

extern char** environ;

namespace quorvane::vault {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kOtherKey = "0xABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
const std::string kCreds = R"({"key":"k-1","secret":"c2VjcmV0","passphrase":"p"})";

// Problems found in the child, printed on standard error for the parent's report.
struct Checks {
  int failures = 0;
  void expect(bool ok, const std::string& what) {
    if (!ok) {
      ++failures;
      std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
  }
};

pid_t spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // No other descriptor may leak: a daemon holding a pipe's write end would never see its
  // end, and one holding the test harness's pipe would keep the harness waiting.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A private session bus (no activatable services) and, on request, a keyring on it.
class PrivateSession {
 public:
  explicit PrivateSession(Checks& checks) : checks_(checks) {
    char tmpl[] = "/tmp/qv-vault-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
    checks_.expect(!dir_.empty(), "temporary directory");
    fs::create_directories(dir_ / "home" / ".local" / "share");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << (dir_ / "run").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "home" / ".config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    unsetenv("DISPLAY");  // no X11 autolaunch of some other bus

    int out[2];
    checks_.expect(pipe2(out, O_CLOEXEC) == 0, "pipe");
    bus_pid_ = spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                      "--print-address=1"},
                     -1, out[1]);
    close(out[1]);
    checks_.expect(bus_pid_ > 0, "dbus-daemon starts");
    std::string address;
    pollfd p{out[0], POLLIN, 0};
    char buf[512];
    // Bounded wait: a missing or broken dbus-daemon must not hang the test.
    while (address.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      address.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (auto nl = address.find('\n'); nl != std::string::npos) address.resize(nl);
    checks_.expect(!address.empty(), "dbus-daemon prints its address");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // This process may outlive the bus by a moment; a closed bus must not end it.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      bus_ = c;
    }
  }

  /// With `unlock`, the daemon creates and unlocks a login keyring (the default
  /// collection); without, it has no collection to store into.
  void start_keyring(bool unlock) {
    int in[2];
    checks_.expect(pipe2(in, O_CLOEXEC) == 0, "pipe");
    std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground",
                                     "--components=secrets"};
    if (unlock) argv.push_back("--unlock");
    keyring_pid_ = spawn(argv, in[0], -1);
    close(in[0]);
    checks_.expect(keyring_pid_ > 0, "gnome-keyring-daemon starts");
    // The password of the login keyring it creates and unlocks.
    const char pass[] = "quorvane-test";
    checks_.expect(write(in[1], pass, sizeof pass - 1) == static_cast<ssize_t>(sizeof pass - 1),
                   "password written");
    close(in[1]);
    LibsecretStore store;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < deadline) {
      up = static_cast<bool>(store.open(kSigningKeyAccount));
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    checks_.expect(up, "the keyring answers on the private bus");
  }

  ~PrivateSession() {
    for (pid_t pid : {keyring_pid_, bus_pid_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  Checks& checks_;
  fs::path dir_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  GDBusConnection* bus_ = nullptr;
};

enum class Keyring { kNone, kUnlocked, kWithoutCollection };

template <class Scenario>
[[noreturn]] void run_scenario(Keyring keyring, Scenario scenario) {
  Checks checks;
  {
    PrivateSession session(checks);
    if (keyring != Keyring::kNone) session.start_keyring(keyring == Keyring::kUnlocked);
    if (checks.failures == 0) scenario(checks);
  }
  std::fflush(stderr);
  std::_Exit(checks.failures == 0 ? 0 : 1);
}

class SecretServiceVault : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SecretServiceVault, RememberedKeyAndCredentialsSurviveARestart) {
  EXPECT_EXIT(
      run_scenario(
          Keyring::kUnlocked,
          [](Checks& c) {
            LibsecretStore store;
            {
              Vault first(store);
              c.expect(first.arm_signing_key(kKey, true) == std::nullopt,
                       "arm with remember answers null");
              c.expect(first.has_persisted_signing_key(), "persisted after arming");
              c.expect(first.arm_l2_creds(kCreds, true) == std::nullopt, "credentials stored");
            }
            Vault second(store);  // the next start
            second.load();
            c.expect(second.has_signing_key(), "restart: has_signing_key");
            c.expect(second.has_persisted_signing_key(), "restart: has_persisted_signing_key");
            auto key = second.get_signing_key();
            c.expect(key && key->view() == kKey, "restart: the same key text");
            auto creds = second.get_l2_creds();
            c.expect(creds && creds->view() == kCreds, "restart: the same credentials");
          }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceVault, StoringAgainReplacesAndForgettingDeletes) {
  EXPECT_EXIT(
      run_scenario(Keyring::kUnlocked,
                   [](Checks& c) {
                     LibsecretStore store;
                     Vault v(store);
                     c.expect(v.arm_signing_key(kKey, true) == std::nullopt, "first arm");
                     c.expect(v.arm_signing_key(kOtherKey, true) == std::nullopt, "second arm");
                     {
                       Vault restarted(store);
                       restarted.load();
                       auto key = restarted.get_signing_key();
                       c.expect(key && key->view() == kOtherKey, "the last stored key wins");
                     }
                     c.expect(v.arm_signing_key(kKey, false) == std::nullopt,
                              "arm without remember");
                     c.expect(!v.has_persisted_signing_key(), "flag drops without remember");
                     c.expect(v.has_signing_key(), "still armed in memory");
                     Vault restarted(store);
                     restarted.load();
                     c.expect(!restarted.has_signing_key(), "the entry was deleted");
                     c.expect(!restarted.has_persisted_signing_key(), "nothing persisted");
                   }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceVault, ClearDeletesBothEntries) {
  EXPECT_EXIT(
      run_scenario(Keyring::kUnlocked,
                   [](Checks& c) {
                     LibsecretStore store;
                     Vault v(store);
                     c.expect(v.clear_signing_key() == std::nullopt, "clear with nothing stored");
                     c.expect(v.arm_signing_key(kKey, true) == std::nullopt, "arm");
                     c.expect(v.arm_l2_creds(kCreds, true) == std::nullopt, "credentials");
                     c.expect(v.clear_signing_key() == std::nullopt, "clear");
                     c.expect(!v.get_l2_creds().has_value(), "get_l2_creds after clear");
                     Vault restarted(store);
                     restarted.load();
                     c.expect(!restarted.has_signing_key(), "no key after clear and restart");
                     c.expect(!restarted.has_l2_creds(), "no credentials after clear and restart");
                   }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceVault, WithoutASecretServiceTheKeyIsArmedForTheSessionOnly) {
  EXPECT_EXIT(
      run_scenario(
          Keyring::kNone,
          [](Checks& c) {
            LibsecretStore store;
            Vault v(store);
            v.load();
            c.expect(!v.has_signing_key(), "nothing loads");
            auto answer = v.arm_signing_key(kKey, true);
            c.expect(answer.has_value() && !answer->empty(), "arming answers an error text");
            if (answer) std::fprintf(stderr, "store said: %s\n", answer->c_str());
            c.expect(v.has_signing_key(), "has_signing_key");
            c.expect(!v.has_persisted_signing_key(), "not persisted");
            c.expect(v.arm_l2_creds(kCreds, false) == std::nullopt, "forgetting needs no service");
            c.expect(v.clear_signing_key() == std::nullopt, "clear skips what it cannot open");
          }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceVault, AServiceThatCannotStoreAnswersItsTextAndTheKeyStaysArmed) {
  EXPECT_EXIT(run_scenario(Keyring::kWithoutCollection,
                           [](Checks& c) {
                             LibsecretStore store;
                             Vault v(store);
                             auto answer = v.arm_signing_key(kKey, true);
                             c.expect(answer.has_value() && !answer->empty(),
                                      "arming with remember answers the service's text");
                             c.expect(v.has_signing_key(), "has_signing_key");
                             c.expect(!v.has_persisted_signing_key(), "not persisted");
                             auto creds = v.arm_l2_creds(kCreds, true);
                             c.expect(creds.has_value() && !creds->empty(),
                                      "credentials refused too");
                             c.expect(v.has_l2_creds(), "credentials held for the session");
                             c.expect(v.clear_signing_key() == std::nullopt,
                                      "clear finds nothing to delete");
                           }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceVault, PracticeEntriesLiveBesideTheTradersOwnAndNeverTouchThem) {
  EXPECT_EXIT(
      run_scenario(
          Keyring::kUnlocked,
          [](Checks& c) {
            LibsecretStore store;
            PrefixedSecretStore practice_store(store, kPracticePrefix);
            Vault real(store);
            c.expect(real.arm_signing_key(kKey, true) == std::nullopt, "the trader's key");
            c.expect(real.arm_l2_creds(kCreds, true) == std::nullopt, "the trader's credentials");
            {
              Vault practice(practice_store);
              practice.load();
              c.expect(!practice.has_signing_key(), "practice does not load the trader's key");
              c.expect(!practice.has_l2_creds(), "nor the trader's credentials");
              c.expect(practice.arm_signing_key(kOtherKey, true) == std::nullopt,
                       "the practice key is kept");
              c.expect(practice.arm_l2_creds(R"({"key":"practice"})", true) == std::nullopt,
                       "practice credentials kept");
            }
            auto entry = store.open("practice-signing-key");
            auto kept = entry ? (*entry)->read().secret : std::nullopt;
            c.expect(kept && kept->view() == kOtherKey, "stored under practice-signing-key");
            {
              Vault practice(practice_store);  // the next practice start
              practice.load();
              auto key = practice.get_signing_key();
              c.expect(key && key->view() == kOtherKey, "practice finds its own key again");
              c.expect(practice.clear_signing_key() == std::nullopt, "practice forgets");
            }
            Vault restarted(store);  // the next real start
            restarted.load();
            auto key = restarted.get_signing_key();
            c.expect(key && key->view() == kKey, "the trader's key is as it was");
            auto creds = restarted.get_l2_creds();
            c.expect(creds && creds->view() == kCreds, "the trader's credentials are as they were");
          }),
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvane::vault
