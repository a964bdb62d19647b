#include "gtk/test_control.h"

#include <string_view>
#include <utility>

#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "bridge/bridge.h"
#include "gtk/application.h"

// Last: Xlib's macros (Bool, None, …) would break the headers above.
#include <gdk/gdkx.h>

namespace quorvane::host::gtk {
namespace {

using bridge::json;

using Answer = std::function<void(std::string)>;

std::string failure(const json& id, std::string_view error) {
  return json{{"id", id}, {"ok", false}, {"error", error}}.dump();
}

std::string success(const json& id, const json& value) {
  return json{{"id", id}, {"ok", true}, {"value", value}}.dump();
}

// One client of the socket: reads lines until it hangs up, answers each on the same
// connection. Shared by the pending read and every pending answer.
struct Client : std::enable_shared_from_this<Client> {
  TestControl* control = nullptr;
  GObjectPtr<GSocketConnection> connection;
  GObjectPtr<GDataInputStream> input;
  GCancellable* cancellable = nullptr;

  void write(const std::string& line) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    const std::string text = line + "\n";
    // Small answers to a reader that always reads: written at once.
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
  }

  void read_next() {
    auto* hold = new std::shared_ptr<Client>(shared_from_this());
    g_data_input_stream_read_line_async(input.get(), G_PRIORITY_DEFAULT, cancellable, on_line,
                                        hold);
  }

  static void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Client>> hold(static_cast<std::shared_ptr<Client>*>(data));
    GError* error = nullptr;
    gsize length = 0;
    char* line =
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
    if (line == nullptr) {  // hung up, broken, or the control is gone
      g_clear_error(&error);
      return;
    }
    const std::string text(line, length);
    g_free(line);
    std::weak_ptr<Client> weak = *hold;
    (*hold)->control->handle(text, [weak](std::string answer) {
      if (auto client = weak.lock()) client->write(answer);
    });
    (*hold)->read_next();
  }
};

// A script running in a page, until its promise settles.
struct Evaluation {
  json id;
  Answer answer;
  GObjectPtr<WebKitWebView> view;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> call(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const std::string message = error != nullptr ? error->message : "the script failed";
    g_clear_error(&error);
    if (!cancelled) call->answer(failure(call->id, message));
    return;
  }
  json out = nullptr;
  if (!jsc_value_is_undefined(value)) {
    char* text = jsc_value_to_json(value, 0);
    if (text != nullptr) {
      out = json::parse(text, nullptr, false);
      if (out.is_discarded()) out = nullptr;
      g_free(text);
    }
  }
  g_object_unref(value);
  call->answer(success(call->id, out));
}

// Where a window's page sits on the screen, for input made as a mouse makes it.
json window_entry(const std::string& label, GtkWindow* window, WebKitWebView* view) {
  const char* title = gtk_window_get_title(window);
  const char* uri = webkit_web_view_get_uri(view);
  json entry{{"label", label},
             {"title", title != nullptr ? title : ""},
             {"url", uri != nullptr ? uri : ""}};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr) {
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    int vx = 0;
    int vy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(window), 0, 0, &vx, &vy);
    entry["page"] = {{"x", ox + vx},
                     {"y", oy + vy},
                     {"width", gtk_widget_get_allocated_width(GTK_WIDGET(view))},
                     {"height", gtk_widget_get_allocated_height(GTK_WIDGET(view))}};
    if (GDK_IS_X11_WINDOW(gdk)) entry["xid"] = gdk_x11_window_get_xid(gdk);
  }
  return entry;
}

}  // namespace

std::unique_ptr<TestControl> TestControl::from_environment(Application& app) {
  const char* path = std::getenv("QUORVANE_TEST_CONTROL");
  if (path == nullptr || *path == '\0') return nullptr;
  auto control = std::make_unique<TestControl>(app, path);
  if (!control->listen()) return nullptr;
  return control;
}

TestControl::TestControl(Application& app, std::string path)
    : app_(app),
      path_(std::move(path)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

TestControl::~TestControl() {
  g_cancellable_cancel(cancellable_.get());
  if (service_) {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    g_unlink(path_.c_str());
  }
}

bool TestControl::listen() {
  // Whoever reaches the socket runs scripts in the pages: only in a directory of this
  // user's that nobody else may enter.
  char* dir = g_path_get_dirname(path_.c_str());
  GStatBuf st{};
  const bool private_dir = g_stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
                           (st.st_mode & 077) == 0;
  g_free(dir);
  if (!private_dir) {
    g_warning("test control: %s is not in a private directory; not listening", path_.c_str());
    return false;
  }
  service_ = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
  GObjectPtr<GSocketAddress> address =
      GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(path_.c_str()));
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, &error)) {
    g_warning("test control: cannot listen on %s: %s", path_.c_str(), error->message);
    g_clear_error(&error);
    service_.reset();
    return false;
  }
  g_chmod(path_.c_str(), 0600);
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_.get());
  g_info("test control listening on %s", path_.c_str());
  return true;
}

gboolean TestControl::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                  gpointer data) {
  auto* self = static_cast<TestControl*>(data);
  auto client = std::make_shared<Client>();
  client->control = self;
  client->connection = GObjectPtr<GSocketConnection>::retain(connection);
  client->input = GObjectPtr<GDataInputStream>::adopt(
      g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
  client->cancellable = self->cancellable_.get();
  client->read_next();
  return TRUE;
}

void TestControl::handle(const std::string& line, const Answer& answer) {
  const json request = json::parse(line, nullptr, false);
  if (!request.is_object()) return answer(failure(nullptr, "not a JSON object"));
  const json id = request.contains("id") ? request["id"] : json();
  const auto text = [&request](const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string op = text("op");
  if (op == "windows") {
    json list = json::array();
    for (const auto& label : app_.window_labels()) {
      if (auto* w = app_.find_open(label))
        list.push_back(window_entry(label, w->window(), w->web_view()));
    }
    return answer(success(id, list));
  }
  if (op == "eval") {
    const std::string label = text("window");
    const std::string js = text("js");
    auto* w = app_.find_open(label);
    if (w == nullptr) return answer(failure(id, "no open window labelled " + label));
    auto* call = new Evaluation{id, answer, GObjectPtr<WebKitWebView>::retain(w->web_view())};
    webkit_web_view_call_async_javascript_function(w->web_view(), js.c_str(),
                                                   static_cast<gssize>(js.size()), nullptr, nullptr,
                                                   nullptr, cancellable_.get(), on_evaluated, call);
    return;
  }
  answer(failure(id, "unknown op " + op));
}

}  // namespace quorvane::host::gtk
