#include "gtk/view_window.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "core/host_protocol.h"
#include "core/js_string.h"
#include "core/page_scripts.h"
#include "foundation/preference_keys.h"
#include "foundation/theme.h"
#include "gtk/application.h"
#include "gtk/startup_trace.h"

namespace quorvane::host::gtk {
namespace {

constexpr std::string_view kOwnPrefix = "quorvane://app/";

bool own_address(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kOwnPrefix);
}

void add_user_script(WebKitUserContentManager* manager, std::string_view source) {
  const std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The page's background colour (the --background token of its theme).
GdkRGBA page_background(foundation::ThemeMode mode) {
  if (mode == foundation::ThemeMode::Elegant) return {2 / 255.0, 8 / 255.0, 23 / 255.0, 1.0};
  return {234 / 255.0, 237 / 255.0, 240 / 255.0, 1.0};
}

// The window shows the page's background from its first frame, before the page has
// painted anything.
void paint_background(GtkWindow* window, const GdkRGBA& colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* rgb = gdk_rgba_to_string(&colour);
  const std::string rule = std::string("window{background-color:") + rgb + ";}";
  g_free(rgb);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The desktop clipboard; handed to the clipboard manager so the text outlives the program.
void write_clipboard(std::string text, std::function<void(bool)> done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return done(false);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  done(true);
}

}  // namespace

// One page call awaiting its answer; answers exactly once, with an error when the bridge
// dropped the call (no usable id).
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::retain(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "malformed call");
    webkit_script_message_reply_unref(reply_);
  }
  void answer(const std::string& message) {
    if (std::exchange(answered_, true)) return;
    GObjectPtr<JSCValue> value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), message.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  bool answered_ = false;
};

ViewWindow::ViewWindow(Application& app, const foundation::NewWindow& spec)
    : app_(app), label_(spec.label), url_(spec.url) {
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The stored theme, for the entry document's first-paint script and the window's own
  // background until the page's first frame.
  const auto& prefs = app.services().prefs;
  const auto mode =
      foundation::first_paint_mode(prefs ? prefs->peek(foundation::keys::theme) : nullptr);
  add_user_script(content_.get(), foundation::boot_script(mode));
  add_user_script(content_.get(), link_interception_script());
  add_user_script(content_.get(), csp_violation_script());
  const std::string handler(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         handler.c_str(), nullptr);
  signals_.connect(content_.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-write-console-messages-to-stdout", TRUE, nullptr);
  if (std::getenv("QUORVANE_SOFTWARE_RENDERING") != nullptr) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  web_view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "user-content-manager",
                   content_.get(), "settings", settings, nullptr)));
  g_object_unref(settings);
  const GdkRGBA background = page_background(mode);
  webkit_web_view_set_background_color(web_view_.get(), &background);

  window_ =
      GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_application_window_new(app.gtk_application())));
  GtkWindow* w = window_.get();
  gtk_window_set_title(w, spec.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(spec.size.width)),
                              static_cast<int>(std::lround(spec.size.height)));
  gtk_window_set_resizable(w, spec.resizable);
  gtk_window_set_decorated(w, spec.decorated);
  if (spec.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_.get()),
                                static_cast<int>(std::lround(spec.min_size->width)),
                                static_cast<int>(std::lround(spec.min_size->height)));
  }
  if (spec.x && spec.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*spec.x)),
                    static_cast<int>(std::lround(*spec.y)));
  }
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(web_view_.get()));
  paint_background(w, background);

  signals_.connect(w, "destroy", G_CALLBACK(on_destroy), this);
  signals_.connect(w, "map-event", G_CALLBACK(on_map_event), this);
  signals_.connect(web_view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  signals_.connect(web_view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  signals_.connect(web_view_.get(), "create", G_CALLBACK(on_create), this);
  signals_.connect(web_view_.get(), "size-allocate", G_CALLBACK(on_size_allocate), this);
  signals_.connect(web_view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);

  // The load starts the web process, the longest step before a page can paint; the
  // engine view follows as soon as the shared services are ready, the page's calls
  // waiting for it.
  const std::string address = std::string(kOrigin) + url_;
  webkit_web_view_load_uri(web_view_.get(), address.c_str());
  startup_mark("load-started");
  if (app.views_ready()) attach_view();
}

void ViewWindow::attach_view() {
  if (view_ || destroyed_) return;
  view_ = std::make_unique<app::ViewContext>(app_.services(), label_, url_, *this);
  view_->foundation().set_clipboard(write_clipboard);
  register_host_operations(view_->commands(), app_, app_.origins());
  add_window_commands();
  app_.apply_own_commands(view_->commands());
  startup_mark("view-context");
  if (last_width_ >= 0) {
    view_->publisher().publish<protocol::topic::WindowResized>(
        {{"width", last_width_}, {"height", last_height_}});
  }
  for (auto& step : std::exchange(waiting_, {})) step();
}

ViewWindow::~ViewWindow() {
  signals_.disconnect_all();
  if (test_close_source_ != 0) g_source_remove(test_close_source_);
  // The view goes before the web view it pushes to.
  view_.reset();
  if (!destroyed_ && window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void ViewWindow::add_window_commands() {
  // Policy violations come from the page's own world; they only ever reach the log.
  view_->commands().add<host::protocol::cmd::CspViolation>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const bridge::json& args, bridge::ReplyFn reply) {
        g_warning("window %s: blocked by the content-security policy: %s (%s) %s", label_.c_str(),
                  args.value("directive", "").c_str(), args.value("blocked", "").c_str(),
                  args.value("sample", "").c_str());
        reply(bridge::CallResult::success());
      });
}

void ViewWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
  startup_mark("shown");
}

void ViewWindow::push(std::string message) {
  if (destroyed_ || !web_view_) return;
  const std::string script =
      "window.__quorvane&&window.__quorvane.dispatch(" + js_string_literal(message) + ")";
  webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void ViewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  self->destroyed_ = true;
  self->app_.window_destroyed(self->label_);
}

gboolean ViewWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  // The bridge belongs to the program's own pages only.
  if (self->destroyed_ || !own_address(webkit_web_view_get_uri(self->web_view_.get()))) {
    webkit_script_message_reply_return_error_message(reply, "not a view of this program");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  const std::string message(text);
  g_free(text);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (self->view_) {
    self->dispatch(message, std::move(pending));
  } else {
    self->waiting_.emplace_back([self, message, pending] { self->dispatch(message, pending); });
  }
  return TRUE;
}

void ViewWindow::dispatch(const std::string& message, std::shared_ptr<PendingReply> pending) {
  view_->commands().dispatch(view_->call_context(), message,
                             [pending](std::string answer) { pending->answer(answer); });
}

void ViewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) startup_mark("load-committed");
  if (event != WEBKIT_LOAD_FINISHED || self->destroyed_) return;
  startup_mark("load-finished");
  g_info("window %s loaded %s", self->label_.c_str(),
         webkit_web_view_get_uri(self->web_view_.get()));
  if (self->view_) {
    self->page_loaded();
  } else {
    self->waiting_.emplace_back([self] { self->page_loaded(); });
  }
}

void ViewWindow::page_loaded() {
  // A fresh page holds no state: the view sends every topic again.
  view_->start();
  arm_test_close();
}

// For the smoke test only: closes the main window a while after its page loaded, as a
// user would, so the test sees the process end on its own.
void ViewWindow::arm_test_close() {
  const char* after = std::getenv("QUORVANE_TEST_CLOSE_MAIN_AFTER_MS");
  if (after == nullptr || label_ != "main" || test_close_source_ != 0) return;
  const long ms = std::strtol(after, nullptr, 10);
  if (ms <= 0) return;
  test_close_source_ = g_timeout_add(static_cast<guint>(ms), on_test_close, this);
}

gboolean ViewWindow::on_test_close(gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  self->test_close_source_ = 0;
  g_info("closing window %s", self->label_.c_str());
  if (!self->destroyed_) gtk_window_close(self->window_.get());
  return G_SOURCE_REMOVE;
}

gboolean ViewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A window with the bridge never shows anything but the program's own pages; links out
  // go through open_url and its policy.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_address(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    g_info("refused navigation to %s", uri != nullptr ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* ViewWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean ViewWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  g_debug("window %s visible at %" G_GINT64_FORMAT, self->label_.c_str(), g_get_real_time() / 1000);
  return FALSE;
}

void ViewWindow::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  if (self->destroyed_) return;
  if (allocation->width == self->last_width_ && allocation->height == self->last_height_) return;
  self->last_width_ = allocation->width;
  self->last_height_ = allocation->height;
  if (self->view_)
    self->view_->publisher().publish<protocol::topic::WindowResized>(
        {{"width", allocation->width}, {"height", allocation->height}});
}

void ViewWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
  auto* self = static_cast<ViewWindow*>(data);
  g_warning("window %s: web process ended (%d); reloading", self->label_.c_str(),
            static_cast<int>(reason));
  webkit_web_view_reload(self->web_view_.get());
}

}  // namespace quorvane::host::gtk
