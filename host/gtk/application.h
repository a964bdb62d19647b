// The desktop host's application: the set of open windows keyed by label, the view
// serving on the program's own URI scheme, and the window operations views may call.
// Main loop only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/services.h"
#include "core/asset_table.h"
#include "core/host_operations.h"
#include "core/link_policy.h"
#include "gtk/gobject_ptr.h"
#include "gtk/view_window.h"

namespace quorvane::host::gtk {

/// Adds a group of the program's own commands to a window's command table.
using CommandRegistrar = std::function<void(bridge::CommandTable&)>;

class TestControl;

class Application final : public WindowSystem {
 public:
  Application(app::Services& services, LinkOrigins origins, const AssetTable& assets);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  Application(Application&&) = delete;
  Application& operator=(Application&&) = delete;
  ~Application() override;

  /// Own commands reach every window, whatever its label.
  void add_own_commands(CommandRegistrar registrar) {
    own_commands_.push_back(std::move(registrar));
  }
  /// Work for the set-up step: after the application object exists, before any window.
  /// A step that answers false ends start-up.
  void add_setup_step(std::function<bool()> step) { setup_steps_.push_back(std::move(step)); }
  /// Work that may block (the secret store) runs off the main thread, in order, from the
  /// application's start-up on, while windows and their pages load; no window's engine view exists,
  /// and so no page call is answered, before all of it has finished.
  void add_background_step(std::function<void()> step) {
    background_steps_.push_back(std::move(step));
  }
  /// Work on the main thread once the background steps have finished, before any window's
  /// engine view is made (what needs the remembered key).
  void add_ready_step(std::function<void()> step) { ready_steps_.push_back(std::move(step)); }
  /// Whether the background steps have finished: windows' engine views can be made.
  [[nodiscard]] bool views_ready() const { return views_ready_; }

  /// Runs the event loop until the last window has closed; the process's exit status.
  int run(int argc, char** argv);

  [[nodiscard]] app::Services& services() { return services_; }
  [[nodiscard]] const LinkOrigins& origins() const { return origins_; }
  [[nodiscard]] WebKitWebContext* web_context() const { return web_context_.get(); }
  [[nodiscard]] GtkApplication* gtk_application() const { return app_.get(); }
  void apply_own_commands(bridge::CommandTable& table) const;
  void window_destroyed(const std::string& label);

  // WindowSystem
  Outcome create_window(const foundation::NewWindow& spec) override;
  [[nodiscard]] std::vector<std::string> window_labels() const override;
  Outcome focus(const std::string& label) override;
  Outcome set_title(const std::string& label, const std::string& title) override;
  Outcome set_min_size(const std::string& label, foundation::WindowSize size) override;
  Outcome set_size(const std::string& label, foundation::WindowSize size) override;
  Outcome set_always_on_top(const std::string& label, bool on) override;
  Outcome minimize(const std::string& label) override;
  Outcome close(const std::string& label) override;
  Outcome start_dragging(const std::string& label) override;
  Outcome inner_size(const std::string& label) override;
  Outcome outer_position(const std::string& label) override;
  Outcome outer_size(const std::string& label) override;
  Outcome scale_factor(const std::string& label) override;
  Outcome open_in_browser(const std::string& url) override;
  Outcome restart() override;

 private:
  friend class TestControl;
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static gboolean on_background_done(gpointer self);
  void open_test_ladder();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_reap(gpointer self);
  static gboolean on_close_all(gpointer self);

  [[nodiscard]] ViewWindow* find_open(const std::string& label) const;
  void serve(WebKitURISchemeRequest* request);

  app::Services& services_;
  LinkOrigins origins_;
  const AssetTable& assets_;
  std::vector<CommandRegistrar> own_commands_;
  std::vector<std::function<bool()>> setup_steps_;
  std::vector<std::function<void()>> background_steps_;
  std::vector<std::function<void()>> ready_steps_;
  std::thread background_;
  // Written by the background thread before it ends; read after joining it.
  guint background_source_ = 0;
  bool views_ready_ = false;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<ViewWindow>, std::less<>> windows_;
  // Windows whose GTK window is gone, deleted from an idle callback rather than inside
  // their own destroy signal.
  std::vector<std::unique_ptr<ViewWindow>> closed_;
  guint reap_source_ = 0;
  guint close_all_source_ = 0;
  int exit_status_ = 0;
  std::vector<std::string> argv_;
  SignalGroup signals_;
#ifdef QV_TEST_CONTROL
  std::unique_ptr<TestControl> test_control_;
#endif
};

}  // namespace quorvane::host::gtk
