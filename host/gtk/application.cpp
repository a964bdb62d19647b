#include "gtk/application.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "core/csp.h"
#include "core/identity.h"
#include "core/view_serving.h"
#include "gtk/startup_trace.h"
#include "ladder/ladder_records_view.h"
#include "ladder/ladder_view.h"
#ifdef QV_TEST_CONTROL
#include "gtk/test_control.h"
#endif

namespace quorvane::host::gtk {
namespace {

using bridge::CallResult;
using bridge::json;

CallResult no_window(const std::string& label) {
  return CallResult::failure("no open window labelled " + label);
}

// The window's frame on the screen, decorations included; none while it is not shown.
std::optional<GdkRectangle> frame_of(ViewWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window()));
  if (gdk == nullptr) return std::nullopt;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

int px(double logical) { return static_cast<int>(std::lround(logical)); }

}  // namespace

Application::Application(app::Services& services, LinkOrigins origins, const AssetTable& assets)
    : services_(services), origins_(std::move(origins)), assets_(assets) {
  // No single-instance guard: a second start is a second process with its own windows.
  app_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(std::string(kAppId).c_str(), G_APPLICATION_NON_UNIQUE));
  signals_.connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
  signals_.connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
}

Application::~Application() {
  signals_.disconnect_all();
  // A blocked secret-store call holds the end of the process until it returns.
  if (background_.joinable()) background_.join();
  if (!views_ready_ && background_source_ != 0) g_source_remove(background_source_);
  if (reap_source_ != 0) g_source_remove(reap_source_);
  if (close_all_source_ != 0) g_source_remove(close_all_source_);
  windows_.clear();
  closed_.clear();
}

int Application::run(int argc, char** argv) {
  argv_.assign(argv, argv + argc);
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  return exit_status_ != 0 ? exit_status_ : status;
}

void Application::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  startup_mark("gtk-startup");
  self->background_ = std::thread([self] {
    for (const auto& step : self->background_steps_) step();
    self->background_source_ = g_idle_add(on_background_done, self);
  });
  // Views are served from the executable on a secure origin of their own.
  self->web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(self->web_context_.get(), kScheme, on_scheme_request, self,
                                         nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(self->web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
#ifdef QV_TEST_CONTROL
  self->test_control_ = TestControl::from_environment(*self);
#endif

  startup_mark("web-context");
  for (const auto& step : self->setup_steps_) {
    if (!step()) {
      g_critical("start-up failed in the set-up step");
      self->exit_status_ = 1;
      g_application_quit(G_APPLICATION(self->app_.get()));
      return;
    }
  }
}

gboolean Application::on_background_done(gpointer data) {
  auto* self = static_cast<Application*>(data);
  self->background_.join();
  for (const auto& step : self->ready_steps_) step();
  self->views_ready_ = true;
  startup_mark("views-ready");
  // Calls that waited run now and may open or close windows.
  for (const auto& label : self->window_labels()) {
    if (auto* window = self->find_open(label)) window->attach_view();
  }
  self->open_test_ladder();
  return G_SOURCE_REMOVE;
}

void Application::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  startup_mark("activate");
  if (self->exit_status_ != 0 || self->find_open(std::string(kMainWindow.label)) != nullptr) return;
  foundation::NewWindow spec;
  spec.label = kMainWindow.label;
  spec.url = kMainWindow.url;
  // For the scripts that measure a page of the main window (the markets list): its first
  // address, a view path only.
  if (const char* url = std::getenv("QUORVANE_TEST_MAIN_URL");
      url != nullptr && std::string_view(url).starts_with('/') && valid_view_url(url)) {
    spec.url = url;
  }
  spec.title = kMainWindow.title;
  spec.size = {static_cast<double>(kMainWindow.width), static_cast<double>(kMainWindow.height)};
  spec.min_size = foundation::WindowSize{static_cast<double>(kMainWindow.min_width),
                                         static_cast<double>(kMainWindow.min_height)};
  const auto created = self->create_window(spec);
  if (!created.ok) {
    g_critical("cannot open the main window: %s", created.error.c_str());
    self->exit_status_ = 1;
    return;
  }
  if (self->views_ready_) self->open_test_ladder();
}

// For the scripts that drive a ladder window (screenshots, paint measurement, the ladder
// window test) only: the ladder link in QUORVANE_TEST_OPEN_LADDER is opened from the main
// window the way a trader's click opens it, twice, as a double click would; the second
// open must find the window the first one made.
void Application::open_test_ladder() {
  const char* link = std::getenv("QUORVANE_TEST_OPEN_LADDER");
  if (link == nullptr || !std::string_view(link).starts_with("/ladder?") || !valid_view_url(link))
    return;
  auto* main = find_open(std::string(kMainWindow.label));
  if (main == nullptr || !main->attached()) return;
  const ladder::LadderLink parsed = ladder::parse_ladder_link(link);
  auto& windows = main->view().ladder_records().windows();
  for (int i = 0; i < 2; ++i) {
    const auto answer = windows.open(link, parsed.token, parsed.title);
    g_info("test ladder open: %s", answer.action.c_str());
  }
}

void Application::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Application*>(data)->serve(request);
}

void Application::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin_slash = std::string(kOrigin) + "/";
  if (uri == nullptr || !std::string_view(uri).starts_with(origin_slash)) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The path as written in the address, escapes and all: serving decodes it once.
  std::string_view path = std::string_view(uri).substr(origin_slash.size() - 1);
  g_debug("serving %s at %" G_GINT64_FORMAT, uri, g_get_real_time() / 1000);
  auto answer = serve_view(assets_, path, fresh_nonce(),
                           [](const std::string& line) { g_debug("%s", line.c_str()); });
  if (!answer) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "this build holds no views");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(answer->body));
  const auto size = static_cast<gint64>(body->size());
  // The bytes own the body; the stream holds the bytes as long as WebKit reads.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
  if (answer->csp)
    soup_message_headers_append(headers, "Content-Security-Policy", answer->csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void Application::apply_own_commands(bridge::CommandTable& table) const {
  for (const auto& registrar : own_commands_) registrar(table);
}

void Application::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  closed_.push_back(std::move(it->second));
  windows_.erase(it);
  if (reap_source_ == 0) reap_source_ = g_idle_add(on_reap, this);
}

gboolean Application::on_reap(gpointer data) {
  auto* self = static_cast<Application*>(data);
  self->reap_source_ = 0;
  self->closed_.clear();
  return G_SOURCE_REMOVE;
}

ViewWindow* Application::find_open(const std::string& label) const {
  auto it = windows_.find(label);
  return it != windows_.end() && it->second->open() ? it->second.get() : nullptr;
}

CallResult Application::create_window(const foundation::NewWindow& spec) {
  if (windows_.contains(spec.label))
    return CallResult::failure("a window labelled " + spec.label + " already exists");
  auto window = std::make_unique<ViewWindow>(*this, spec);
  ViewWindow* raw = window.get();
  windows_.emplace(spec.label, std::move(window));
  raw->show();
  return CallResult::success();
}

std::vector<std::string> Application::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) {
    if (window->open()) labels.push_back(label);
  }
  return labels;
}

CallResult Application::focus(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  gtk_window_present(w->window());
  return CallResult::success();
}

CallResult Application::set_title(const std::string& label, const std::string& title) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  gtk_window_set_title(w->window(), title.c_str());
  return CallResult::success();
}

CallResult Application::set_min_size(const std::string& label, foundation::WindowSize size) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  // On the web view, so the minimum is of the inner size.
  gtk_widget_set_size_request(GTK_WIDGET(w->web_view()), px(size.width), px(size.height));
  return CallResult::success();
}

CallResult Application::set_size(const std::string& label, foundation::WindowSize size) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  gtk_window_resize(w->window(), px(size.width), px(size.height));
  return CallResult::success();
}

CallResult Application::set_always_on_top(const std::string& label, bool on) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  gtk_window_set_keep_above(w->window(), on);
  return CallResult::success();
}

CallResult Application::minimize(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  gtk_window_iconify(w->window());
  return CallResult::success();
}

CallResult Application::close(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  gtk_window_close(w->window());
  return CallResult::success();
}

CallResult Application::start_dragging(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window()));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return CallResult::failure("no pointer to drag with");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(w->window(), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  return CallResult::success();
}

CallResult Application::inner_size(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  GtkWidget* view = GTK_WIDGET(w->web_view());
  return CallResult::success({{"width", gtk_widget_get_allocated_width(view)},
                              {"height", gtk_widget_get_allocated_height(view)}});
}

CallResult Application::outer_position(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  const auto frame = frame_of(*w);
  if (!frame) return CallResult::failure("window " + label + " is not shown");
  return CallResult::success({{"x", frame->x}, {"y", frame->y}});
}

CallResult Application::outer_size(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  const auto frame = frame_of(*w);
  if (!frame) return CallResult::failure("window " + label + " is not shown");
  return CallResult::success({{"width", frame->width}, {"height", frame->height}});
}

CallResult Application::scale_factor(const std::string& label) {
  auto* w = find_open(label);
  if (w == nullptr) return no_window(label);
  return CallResult::success(gtk_widget_get_scale_factor(GTK_WIDGET(w->window())));
}

CallResult Application::open_in_browser(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "no browser opened";
    g_clear_error(&error);
    return CallResult::failure(text);
  }
  return CallResult::success();
}

CallResult Application::restart() {
  // The same image again: the AppImage when running from one, else this executable.
  const char* appimage = std::getenv("APPIMAGE");
  std::string program;
  if (appimage != nullptr && *appimage != '\0') {
    program = appimage;
  } else {
    char* self = g_file_read_link("/proc/self/exe", nullptr);
    if (self == nullptr) return CallResult::failure("cannot find this program to start it again");
    program = self;
    g_free(self);
  }
  std::vector<char*> args;
  args.push_back(program.data());
  for (std::size_t i = 1; i < argv_.size(); ++i) args.push_back(argv_[i].data());
  args.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    std::string text = error->message;
    g_clear_error(&error);
    return CallResult::failure(text);
  }
  // Every window closes, after this call has answered; the process ends once they have.
  if (close_all_source_ == 0) close_all_source_ = g_idle_add(on_close_all, this);
  return CallResult::success();
}

gboolean Application::on_close_all(gpointer data) {
  auto* self = static_cast<Application*>(data);
  self->close_all_source_ = 0;
  for (const auto& label : self->window_labels()) self->close(label);
  return G_SOURCE_REMOVE;
}

}  // namespace quorvane::host::gtk
