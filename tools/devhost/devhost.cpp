#include "devhost.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <libsoup/soup.h>
#include <openssl/rand.h>

#include "app/view_context.h"
#include "bridge/bridge.h"
#include "core/asset_table.h"
#include "core/csp.h"
#include "core/view_serving.h"
#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/theme.h"

namespace quorvane::devhost {

namespace {

// Owns one GObject reference.
template <typename T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* p) : p_(p) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }
  void reset(T* p = nullptr) {
    if (auto* old = std::exchange(p_, p)) g_object_unref(old);
  }
  [[nodiscard]] T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string_view header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return v ? std::string_view(v) : std::string_view();
}

const char* query_value(GHashTable* query, const char* key) {
  return query ? static_cast<const char*>(g_hash_table_lookup(query, key)) : nullptr;
}

void answer_text(SoupServerMessage* msg, unsigned status, std::string_view text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

}  // namespace

std::string label_for_page(std::string_view view_path, std::string_view window_name,
                           std::uint64_t serial) {
  if (window_name.starts_with("ladder-") && window_name.size() > 7) {
    bool clean = window_name.size() <= 64;
    for (char c : window_name) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      clean = clean && ok;
    }
    if (clean) return std::string(window_name);
  }
  const std::string_view path = view_path.substr(0, view_path.find_first_of("?#"));
  if (path == "/ladder" || path == "/ladder/") return "ladder-dev-" + std::to_string(serial);
  return "main";
}

std::optional<std::string> cookie_value(std::string_view header_text, std::string_view name) {
  while (!header_text.empty()) {
    const auto end = header_text.find(';');
    std::string_view part = header_text.substr(0, end);
    header_text = end == std::string_view::npos ? std::string_view() : header_text.substr(end + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return std::nullopt;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

// One connected page: its socket and its own view.
class DevHost::Page : public bridge::ViewSink {
 public:
  Page(DevHost& host, SoupWebsocketConnection* conn, std::string label, std::string url)
      : host_(host),
        conn_(GRef<SoupWebsocketConnection>(
            static_cast<SoupWebsocketConnection*>(g_object_ref(conn)))),
        view_(host.services_, std::move(label), std::move(url), *this) {
    message_id_ = g_signal_connect(conn, "message", G_CALLBACK(&Page::on_message), this);
    closed_id_ = g_signal_connect(conn, "closed", G_CALLBACK(&Page::on_closed), this);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page() override {
    g_signal_handler_disconnect(conn_.get(), message_id_);
    g_signal_handler_disconnect(conn_.get(), closed_id_);
    if (soup_websocket_connection_get_state(conn_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(conn_.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }

  void push(std::string message) override { send(message); }

 private:
  void send(const std::string& text) {
    if (soup_websocket_connection_get_state(conn_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_text(conn_.get(), text.c_str());
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer self_ptr) {
    auto* self = static_cast<Page*>(self_ptr);
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // A reply may come after the page is gone; the token tells.
    std::weak_ptr<int> alive = self->alive_;
    self->view_.commands().dispatch(self->view_.call_context(), std::string_view(data, size),
                                    [alive, self](std::string reply) {
                                      if (alive.lock()) self->send(reply);
                                    });
  }

  static void on_closed(SoupWebsocketConnection*, gpointer self_ptr);

  DevHost& host_;
  GRef<SoupWebsocketConnection> conn_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  app::ViewContext view_;
  gulong message_id_ = 0;
  gulong closed_id_ = 0;

  friend struct DevHost::Impl;
};

struct DevHost::Impl {
  DevHost& host;
  GRef<SoupServer> server;
  // Pages closed during a signal are destroyed on the next turn of the loop.
  std::vector<std::unique_ptr<Page>> closed;
  runtime::Timer reaper;

  explicit Impl(DevHost& h) : host(h) {}

  void drop(Page* page) {
    auto it = host.pages_.find(page);
    if (it == host.pages_.end()) return;
    closed.push_back(std::move(it->second));
    host.pages_.erase(it);
    if (!reaper.armed()) reaper = host.services_.rt.set_timeout(0, [this] { closed.clear(); });
  }

  // The token proves the request comes from whoever started us; the Host header keeps
  // other sites from reaching us through a name that resolves to 127.0.0.1.
  bool authorised(SoupServerMessage* msg, GHashTable* query, bool* by_url) const {
    *by_url = false;
    const std::string_view host_header = header(msg, "Host");
    const std::string port = std::to_string(host.port_);
    if (host_header != "127.0.0.1:" + port) return false;
    if (const char* t = query_value(query, "t"); t && same_secret(t, host.token_)) {
      *by_url = true;
      return true;
    }
    auto cookie = cookie_value(header(msg, "Cookie"), kCookieName);
    return cookie && same_secret(*cookie, host.token_);
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                         gpointer self_ptr) {
    static_cast<Impl*>(self_ptr)->serve(msg, path, query);
  }

  void serve(SoupServerMessage* msg, const char* path, GHashTable* query) {
    bool by_url = false;
    if (!authorised(msg, query, &by_url)) {
      answer_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden\n");
      return;
    }
    const std::string_view method = soup_server_message_get_method(msg);
    if (method != "GET" && method != "HEAD") {
      answer_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed\n");
      return;
    }
    auto* out = soup_server_message_get_response_headers(msg);
    if (by_url) {
      const std::string cookie =
          std::string(kCookieName) + "=" + host.token_ + "; Path=/; HttpOnly; SameSite=Strict";
      soup_message_headers_append(out, "Set-Cookie", cookie.c_str());
    }
    const std::string nonce = host::fresh_nonce();
    auto answer = host::serve_view(
        host::AssetTable::embedded(), path, nonce,
        [](const std::string& line) { std::fprintf(stderr, "devhost: %s\n", line.c_str()); });
    if (!answer) {
      answer_text(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR,
                  "the views were not built into this program\n");
      return;
    }
    if (answer->csp) {
      soup_message_headers_replace(out, "Content-Security-Policy", answer->csp->c_str());
      inject_boot(answer->body, nonce);
    }
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    // The first address carries the token; it must not leak to other sites.
    soup_message_headers_replace(out, "Referrer-Policy", "no-referrer");
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(msg, answer->content_type.c_str(), SOUP_MEMORY_COPY,
                                     answer->body.data(), answer->body.size());
  }

  // What the entry document's first-paint script reads before any bridge exists: the
  // stored theme. Our own script, admitted by the page's nonce.
  void inject_boot(std::string& html, const std::string& nonce) const {
    const auto head = html.find("<head>");
    if (head == std::string::npos || nonce.empty()) return;
    const auto& prefs = host.services_.prefs;
    const auto mode =
        foundation::first_paint_mode(prefs ? prefs->peek(foundation::keys::theme) : nullptr);
    html.insert(head + 6,
                "<script nonce=\"" + nonce + "\">" + foundation::boot_script(mode) + "</script>");
  }

  // Runs before the WebSocket handshake; a status set here refuses it.
  static void on_bridge_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                                gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    bool by_url = false;
    if (!self->authorised(msg, query, &by_url) || header(msg, "Origin") != self->host.origin()) {
      answer_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden\n");
    }
  }

  static void on_socket(SoupServer*, SoupServerMessage* msg, const char*,
                        SoupWebsocketConnection* conn, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    DevHost& h = self->host;
    GUri* uri = soup_server_message_get_uri(msg);
    std::string view = "/";
    std::string name;
    if (const char* q = uri ? g_uri_get_query(uri) : nullptr) {
      if (GHashTable* params = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr)) {
        if (const char* v = query_value(params, "view"); v && v[0] == '/') view = v;
        if (const char* n = query_value(params, "name")) name = n;
        g_hash_table_unref(params);
      }
    }
    std::string label = label_for_page(view, name, h.serial_++);
    auto page = std::make_unique<Page>(h, conn, std::move(label), std::move(view));
    Page* key = page.get();
    h.pages_.emplace(key, std::move(page));
  }
};

void DevHost::Page::on_closed(SoupWebsocketConnection*, gpointer self_ptr) {
  auto* self = static_cast<Page*>(self_ptr);
  self->host_.impl_->drop(self);
}

DevHost::DevHost(app::Services& services, std::uint16_t port, std::string token)
    : services_(services),
      port_(port),
      token_(token.empty() ? random_token() : std::move(token)),
      impl_(std::make_unique<Impl>(*this)) {}

DevHost::~DevHost() {
  if (impl_->server.get()) soup_server_disconnect(impl_->server.get());
  pages_.clear();
  impl_->closed.clear();
}

bool DevHost::listen(std::string& error) {
  if (token_.empty()) {
    error = "no randomness for the access token";
    return false;
  }
  impl_->server.reset(soup_server_new("server-header", "quorvane-devhost", nullptr));
  SoupServer* server = impl_->server.get();
  soup_server_add_handler(server, nullptr, &Impl::on_request, impl_.get(), nullptr);
  soup_server_add_handler(server, "/bridge", &Impl::on_bridge_request, impl_.get(), nullptr);
  soup_server_add_websocket_handler(server, "/bridge", nullptr, nullptr, &Impl::on_socket,
                                    impl_.get(), nullptr);
  GError* err = nullptr;
  // Loopback only: nobody else on the network may reach the bridge.
  if (!soup_server_listen_local(server, port_, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
    error = err ? err->message : "cannot listen";
    if (err) g_error_free(err);
    return false;
  }
  GSList* uris = soup_server_get_uris(server);
  if (uris) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return true;
}

std::string DevHost::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DevHost::url() const { return origin() + "/?t=" + token_; }

}  // namespace quorvane::devhost
