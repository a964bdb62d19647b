// A control socket for the tests that drive the real program (test builds only): with
// QUORVANE_TEST_CONTROL=/private/dir/socket set, the program answers one JSON request per
// line on that Unix socket — the open windows, or a script run in one window's page. Main
// loop only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "gtk/gobject_ptr.h"

namespace quorvane::host::gtk {

class Application;

class TestControl {
 public:
  /// Listens when the environment names a socket in a directory only this user can enter;
  /// nothing otherwise.
  static std::unique_ptr<TestControl> from_environment(Application& app);

  TestControl(Application& app, std::string path);
  TestControl(const TestControl&) = delete;
  TestControl& operator=(const TestControl&) = delete;
  TestControl(TestControl&&) = delete;
  TestControl& operator=(TestControl&&) = delete;
  ~TestControl();

  /// One request line in, one answer line out through `answer` (now or later).
  void handle(const std::string& line, const std::function<void(std::string)>& answer);

 private:
  bool listen();
  static gboolean on_incoming(GSocketService* service, GSocketConnection* connection,
                              GObject* source, gpointer self);

  Application& app_;
  std::string path_;
  GObjectPtr<GSocketService> service_;
  // Cancelled when the control goes: pending reads and scripts then answer nothing.
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace quorvane::host::gtk
