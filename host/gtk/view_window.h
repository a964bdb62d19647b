// One window of the program: a GTK window holding a web view on the program's own origin,
// that window's engine view, and the bridge between them. Main loop only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/view_context.h"
#include "bridge/bridge.h"
#include "core/host_operations.h"
#include "gtk/gobject_ptr.h"

namespace quorvane::host::gtk {

class Application;
class PendingReply;

/// The URI scheme and host the views are served on: quorvane://app/…
inline constexpr const char* kScheme = "quorvane";
inline constexpr const char* kOrigin = "quorvane://app";

class ViewWindow final : public bridge::ViewSink {
 public:
  ViewWindow(Application& app, const foundation::NewWindow& spec);
  // Handed to GLib as signal data: never copied or moved.
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;
  ViewWindow(ViewWindow&&) = delete;
  ViewWindow& operator=(ViewWindow&&) = delete;
  ~ViewWindow() override;

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] GtkWindow* window() const { return window_.get(); }
  [[nodiscard]] WebKitWebView* web_view() const { return web_view_.get(); }
  [[nodiscard]] bool open() const { return !destroyed_; }
  /// The engine side of this window; only once attached.
  [[nodiscard]] app::ViewContext& view() { return *view_; }
  [[nodiscard]] bool attached() const { return view_ != nullptr; }
  /// Makes the window's engine view once the program's shared services are ready; page
  /// calls and the page's load that came before it are handled then, in order.
  void attach_view();

  /// Sends one push message to the page's dispatcher.
  void push(std::string message) override;

  void show();

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static gboolean on_map_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);

  void add_window_commands();
  void dispatch(const std::string& message, std::shared_ptr<PendingReply> pending);
  void page_loaded();
  void arm_test_close();
  static gboolean on_test_close(gpointer self);

  Application& app_;
  std::string label_;
  std::string url_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> web_view_;
  std::unique_ptr<app::ViewContext> view_;
  // What the page did before the engine view existed.
  std::vector<std::function<void()>> waiting_;
  int last_width_ = -1;
  int last_height_ = -1;
  bool destroyed_ = false;
  guint test_close_source_ = 0;
  // Last member: handlers go first when this object is destroyed.
  SignalGroup signals_;
};

}  // namespace quorvane::host::gtk
