#include "runtime/soup_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <glib.h>
#include <libsoup/soup.h>
#include <openssl/rand.h>

namespace quorvane::runtime {

namespace {

// A payload above this is refused by the transport (it closes the socket) instead of
// growing memory without bound; large order-book snapshots stay far below it.
constexpr guint64 kMaxIncomingPayload = 64ull * 1024 * 1024;

// libsoup starts async work on the thread-default context, and answers there.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    if (context_) g_main_context_push_thread_default(context_);
  }
  ~ContextScope() {
    if (context_) g_main_context_pop_thread_default(context_);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

// Benchmarks only (QUORVANE_WIRE_PROBE set): when a request's body has been written to its
// socket, one line on stderr with the wall-clock time, so a gesture can be timed to the wire.
// A relayed call names the path it carries (the envelope's last "path"), so an order can be
// told from the reads that travel the same way; `queued` is when the engine handed it over.
const bool kWireProbe = std::getenv("QUORVANE_WIRE_PROBE") != nullptr;

std::string carried_path(const std::string& body) {
  constexpr std::string_view key = "\"path\":\"";
  const auto at = body.rfind(key);
  if (at == std::string::npos) return {};
  const auto from = at + key.size();
  const auto end = body.find('"', from);
  if (end == std::string::npos || end - from > 200) return {};
  return body.substr(from, end - from);
}

struct WireProbe {
  std::string carries;
  double queued;
};

double wall_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

void on_wrote_body(SoupMessage* message, gpointer data) {
  const double at = wall_ms();
  const auto* probe = static_cast<const WireProbe*>(data);
  GUri* uri = soup_message_get_uri(message);
  std::fprintf(stderr,
               "wire_probe {\"method\":\"%s\",\"path\":\"%s\",\"carries\":\"%s\",\"queued\":%.3f,"
               "\"at\":%.3f}\n",
               soup_message_get_method(message), uri ? g_uri_get_path(uri) : "",
               probe->carries.c_str(), probe->queued, at);
}

guint clamp_ms(Millis ms) {
  return static_cast<guint>(std::clamp<Millis>(ms, 0, std::numeric_limits<guint>::max()));
}

// Runs `fn` once on the context's next iteration, never from the caller's stack.
void post(GMainContext* context, std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

// ---------------------------------------------------------------- timers

struct TimerState {
  std::function<void()> fn;
  bool repeat = false;
  bool done = false;  // fired (one-shot) or cancelled
  bool running = false;
};

gboolean on_timer(gpointer data) {
  // A local reference: the callback may cancel the timer and drop the handle's one.
  std::shared_ptr<TimerState> state = *static_cast<std::shared_ptr<TimerState>*>(data);
  if (state->done) return G_SOURCE_REMOVE;
  if (!state->repeat) state->done = true;
  state->running = true;
  state->fn();
  state->running = false;
  if (state->done) {
    state->fn = nullptr;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

class TimerSlot final : public Timer::Slot {
 public:
  TimerSlot(std::shared_ptr<TimerState> state, GSource* source)
      : state_(std::move(state)), source_(source) {}
  ~TimerSlot() override { cancel(); }
  TimerSlot(const TimerSlot&) = delete;
  TimerSlot& operator=(const TimerSlot&) = delete;

  void cancel() noexcept override {
    state_->done = true;
    if (!state_->running) state_->fn = nullptr;
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
      source_ = nullptr;
    }
  }
  [[nodiscard]] bool pending() const noexcept override { return !state_->done; }

 private:
  std::shared_ptr<TimerState> state_;
  GSource* source_;
};

Timer make_timer(GMainContext* context, Millis ms, std::function<void()> fn, bool repeat) {
  auto state = std::make_shared<TimerState>();
  state->fn = std::move(fn);
  state->repeat = repeat;
  GSource* source = g_timeout_source_new(clamp_ms(ms));
  g_source_set_callback(source, on_timer, new std::shared_ptr<TimerState>(state),
                        [](gpointer p) { delete static_cast<std::shared_ptr<TimerState>*>(p); });
  g_source_attach(source, context);
  return Timer(std::make_unique<TimerSlot>(std::move(state), source));
}

// ---------------------------------------------------------------- HTTP

HttpResponse no_answer(std::string error) {
  HttpResponse response;
  response.error = std::move(error);
  return response;
}

struct HttpState {
  GMainContext* context = nullptr;
  std::shared_ptr<bool> runtime_alive;
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  HttpCallback callback;
  Timer timeout;
  Timer header_timeout;
  gulong headers_signal = 0;
  bool finished = false;  // answered, timed out, aborted or dropped: later news is ignored
  // Streaming only: the hooks, the body so far and the stream it is read from.
  HttpStreamHooks hooks;
  HttpResponse head;
  GInputStream* stream = nullptr;

  ~HttpState() {
    if (message && headers_signal) g_signal_handler_disconnect(message, headers_signal);
    if (context) g_main_context_unref(context);
    if (stream) g_object_unref(stream);
    if (cancellable) g_object_unref(cancellable);
    if (message) g_object_unref(message);
  }

  void deliver(HttpResponse response) {
    auto callback_now = std::move(callback);
    callback = nullptr;
    if (callback_now) callback_now(std::move(response));
  }

  // Ends the exchange without an answer from the server.
  void end_without_answer(std::string error) {
    if (finished) return;
    finished = true;
    timeout.cancel();
    header_timeout.cancel();
    if (cancellable) g_cancellable_cancel(cancellable);
    if (*runtime_alive) deliver(no_answer(std::move(error)));
  }
};

void on_http_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<HttpState>> holder(
      static_cast<std::shared_ptr<HttpState>*>(data));
  std::shared_ptr<HttpState> state = *holder;
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  if (state->finished || !*state->runtime_alive) {
    if (body) g_bytes_unref(body);
    if (error) g_error_free(error);
    return;
  }
  state->finished = true;
  state->timeout.cancel();
  state->header_timeout.cancel();
  HttpResponse response;
  if (!body) {
    response.error = error ? error->message : "no answer";
    g_clear_error(&error);
    state->deliver(std::move(response));
    return;
  }
  response.status = static_cast<int>(soup_message_get_status(state->message));
  if (const char* reason = soup_message_get_reason_phrase(state->message)) response.reason = reason;
  soup_message_headers_foreach(
      soup_message_get_response_headers(state->message),
      [](const char* name, const char* value, gpointer out) {
        static_cast<Headers*>(out)->emplace_back(name, value);
      },
      &response.headers);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
  if (bytes) response.body.assign(bytes, size);
  g_bytes_unref(body);
  state->deliver(std::move(response));
}

// Streaming: the body is read piece by piece so each can be reported as it arrives.
constexpr gsize kStreamPiece = 64 * 1024;

void read_next(std::shared_ptr<HttpState> state);

void on_piece(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<HttpState>> holder(
      static_cast<std::shared_ptr<HttpState>*>(data));
  std::shared_ptr<HttpState> state = *holder;
  GError* error = nullptr;
  GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (state->finished || !*state->runtime_alive) {
    if (piece) g_bytes_unref(piece);
    g_clear_error(&error);
    return;
  }
  if (!piece) {
    state->finished = true;
    state->timeout.cancel();
    state->deliver(no_answer(error ? error->message : "the answer was cut off"));
    g_clear_error(&error);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(piece, &size));
  if (size == 0) {
    g_bytes_unref(piece);
    state->finished = true;
    state->timeout.cancel();
    state->deliver(std::move(state->head));
    return;
  }
  state->head.body.append(bytes, size);
  if (state->hooks.on_piece) state->hooks.on_piece(std::string_view(bytes, size));
  g_bytes_unref(piece);
  if (!state->finished) read_next(std::move(state));
}

void read_next(std::shared_ptr<HttpState> state) {
  ContextScope scope(state->context);
  g_input_stream_read_bytes_async(state->stream, kStreamPiece, G_PRIORITY_DEFAULT,
                                  state->cancellable, on_piece,
                                  new std::shared_ptr<HttpState>(state));
}

void on_stream_open(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<HttpState>> holder(
      static_cast<std::shared_ptr<HttpState>*>(data));
  std::shared_ptr<HttpState> state = *holder;
  GError* error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (state->finished || !*state->runtime_alive) {
    if (stream) g_object_unref(stream);
    g_clear_error(&error);
    return;
  }
  state->header_timeout.cancel();
  if (!stream) {
    state->finished = true;
    state->timeout.cancel();
    state->deliver(no_answer(error ? error->message : "no answer"));
    g_clear_error(&error);
    return;
  }
  state->stream = stream;
  HttpResponse& head = state->head;
  head.status = static_cast<int>(soup_message_get_status(state->message));
  if (const char* reason = soup_message_get_reason_phrase(state->message)) head.reason = reason;
  soup_message_headers_foreach(
      soup_message_get_response_headers(state->message),
      [](const char* name, const char* value, gpointer out) {
        static_cast<Headers*>(out)->emplace_back(name, value);
      },
      &head.headers);
  if (state->hooks.on_head) state->hooks.on_head(head);
  if (!state->finished) read_next(std::move(state));
}

class SoupHttpCall final : public HttpCall {
 public:
  explicit SoupHttpCall(std::shared_ptr<HttpState> state) : state_(std::move(state)) {}
  ~SoupHttpCall() override {
    state_->callback = nullptr;
    if (!state_->finished) {
      state_->finished = true;
      state_->timeout.cancel();
      state_->header_timeout.cancel();
      if (state_->cancellable) g_cancellable_cancel(state_->cancellable);
    }
  }
  SoupHttpCall(const SoupHttpCall&) = delete;
  SoupHttpCall& operator=(const SoupHttpCall&) = delete;

  void abort() override {
    if (state_->finished) return;
    state_->finished = true;
    state_->timeout.cancel();
    state_->header_timeout.cancel();
    if (state_->cancellable) g_cancellable_cancel(state_->cancellable);
    // Answered on the loop, so abort() never re-enters its caller.
    post(state_->context, [weak = std::weak_ptr<HttpState>(state_)] {
      auto state = weak.lock();
      if (state && *state->runtime_alive) state->deliver(no_answer("aborted"));
    });
  }

 private:
  std::shared_ptr<HttpState> state_;
};

// ---------------------------------------------------------------- WebSocket

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

struct SocketState : std::enable_shared_from_this<SocketState> {
  enum class Phase { Connecting, Open, Closing, Closed };

  GMainContext* context = nullptr;
  WebSocketHandlers handlers;
  SoupWebsocketConnection* connection = nullptr;
  GCancellable* cancellable = nullptr;
  Phase phase = Phase::Connecting;
  bool owned = true;  // the client still holds its handle
  bool opened = false;
  int dispatching = 0;
  gulong message_signal = 0;
  gulong closed_signal = 0;

  ~SocketState() {
    detach();
    if (context) g_main_context_unref(context);
    if (connection) g_object_unref(connection);
    if (cancellable) g_object_unref(cancellable);
  }

  void detach() {
    if (connection && message_signal) g_signal_handler_disconnect(connection, message_signal);
    if (connection && closed_signal) g_signal_handler_disconnect(connection, closed_signal);
    message_signal = closed_signal = 0;
  }

  // Handlers may own things; they go once nobody can be called back, but never while one
  // of them still runs.
  void release_handlers_if_idle() {
    if ((!owned || phase == Phase::Closed) && dispatching == 0) handlers = {};
  }

  struct Dispatch {
    explicit Dispatch(SocketState& s) : state(s) { ++state.dispatching; }
    ~Dispatch() {
      --state.dispatching;
      state.release_handlers_if_idle();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    SocketState& state;
  };

  void report_close(int code, std::string reason, bool was_open) {
    if (phase == Phase::Closed) return;
    phase = Phase::Closed;
    detach();
    if (!owned) return;
    auto keep = shared_from_this();
    Dispatch d(*this);
    if (handlers.on_close) handlers.on_close(code, std::move(reason), was_open);
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* raw = static_cast<SocketState*>(data);
    if (type != SOUP_WEBSOCKET_DATA_TEXT || !raw->owned || raw->phase != Phase::Open) return;
    auto keep = raw->shared_from_this();
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    Dispatch d(*raw);
    // Straight from the transport's buffer: no copy on the hot path.
    if (raw->handlers.on_message)
      raw->handlers.on_message(std::string_view(bytes ? bytes : "", size));
  }

  static void on_closed(SoupWebsocketConnection* connection, gpointer data) {
    auto* raw = static_cast<SocketState*>(data);
    auto keep = raw->shared_from_this();
    int code = soup_websocket_connection_get_close_code(connection);
    // No close frame at all: the connection was lost.
    if (code == 0) code = SOUP_WEBSOCKET_CLOSE_ABNORMAL;
    const char* reason = soup_websocket_connection_get_close_data(connection);
    raw->report_close(code, reason ? reason : "", raw->opened);
  }

  static void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<SocketState>> holder(
        static_cast<std::shared_ptr<SocketState>*>(data));
    std::shared_ptr<SocketState> state = *holder;
    GError* error = nullptr;
    SoupWebsocketConnection* connection =
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
    if (!state->owned || state->phase != Phase::Connecting) {
      // Abandoned or closed while connecting; that close was already reported.
      if (connection) {
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(connection);
      }
      g_clear_error(&error);
      return;
    }
    if (!connection) {
      std::string message = error ? error->message : "connection failed";
      g_clear_error(&error);
      state->report_close(SOUP_WEBSOCKET_CLOSE_ABNORMAL, std::move(message), false);
      return;
    }
    state->connection = connection;
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxIncomingPayload);
    state->message_signal =
        g_signal_connect(connection, "message", G_CALLBACK(on_message), state.get());
    state->closed_signal =
        g_signal_connect(connection, "closed", G_CALLBACK(on_closed), state.get());
    state->phase = Phase::Open;
    state->opened = true;
    Dispatch d(*state);
    if (state->handlers.on_open) state->handlers.on_open();
  }
};

class SoupWebSocket final : public WebSocket {
 public:
  explicit SoupWebSocket(std::shared_ptr<SocketState> state) : state_(std::move(state)) {}
  SoupWebSocket(const SoupWebSocket&) = delete;
  SoupWebSocket& operator=(const SoupWebSocket&) = delete;

  ~SoupWebSocket() override {
    state_->owned = false;
    state_->detach();
    if (state_->cancellable) g_cancellable_cancel(state_->cancellable);
    if (state_->connection && state_->phase != SocketState::Phase::Closed) {
      // Closed from the loop: this may run inside one of the connection's own signals.
      post(state_->context,
           [connection = static_cast<SoupWebsocketConnection*>(g_object_ref(state_->connection))] {
             if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN) {
               soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY,
                                               nullptr);
             }
             g_object_unref(connection);
           });
    }
    state_->phase = SocketState::Phase::Closed;
    state_->release_handlers_if_idle();
  }

  void send(std::string_view text) override {
    if (state_->phase != SocketState::Phase::Open || !state_->connection) return;
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    soup_websocket_connection_send_message(state_->connection, SOUP_WEBSOCKET_DATA_TEXT, bytes);
    g_bytes_unref(bytes);
  }

  void close(int code, std::string_view reason) override {
    using Phase = SocketState::Phase;
    if (state_->phase == Phase::Connecting) {
      state_->phase = Phase::Closing;
      g_cancellable_cancel(state_->cancellable);
      post(state_->context, [weak = std::weak_ptr<SocketState>(state_)] {
        if (auto state = weak.lock()) state->report_close(SOUP_WEBSOCKET_CLOSE_ABNORMAL, {}, false);
      });
      return;
    }
    if (state_->phase != Phase::Open) return;
    state_->phase = Phase::Closing;
    const std::string text(reason);
    // The "closed" signal that ends the handshake comes from the loop.
    soup_websocket_connection_close(state_->connection, static_cast<gushort>(code),
                                    text.empty() ? nullptr : text.c_str());
  }

  [[nodiscard]] bool is_open() const override { return state_->phase == SocketState::Phase::Open; }

 private:
  std::shared_ptr<SocketState> state_;
};

}  // namespace

// ---------------------------------------------------------------- runtime

SoupRuntime::SoupRuntime(GMainContext* context, std::string user_agent)
    : context_(context ? g_main_context_ref(context) : nullptr),
      alive_(std::make_shared<bool>(true)) {
  ContextScope scope(context_);
  if (user_agent.empty()) user_agent = std::string("Quorvane/") + QV_VERSION;
  session_ = soup_session_new_with_options("user-agent", user_agent.c_str(), "max-conns-per-host",
                                           6, nullptr);
}

SoupRuntime::~SoupRuntime() {
  *alive_ = false;
  soup_session_abort(session_);
  g_object_unref(session_);
  if (context_) g_main_context_unref(context_);
}

Millis SoupRuntime::now_ms() const { return g_get_real_time() / 1000; }
Millis SoupRuntime::monotonic_ms() const { return g_get_monotonic_time() / 1000; }

Timer SoupRuntime::set_timeout(Millis delay, std::function<void()> fn) {
  return make_timer(context_, delay, std::move(fn), false);
}

Timer SoupRuntime::set_interval(Millis period, std::function<void()> fn) {
  return make_timer(context_, std::max<Millis>(period, 1), std::move(fn), true);
}

std::unique_ptr<HttpCall> SoupRuntime::http(HttpRequest request, HttpCallback callback) {
  return http_stream(std::move(request), {}, std::move(callback));
}

std::unique_ptr<HttpCall> SoupRuntime::http_stream(HttpRequest request, HttpStreamHooks hooks,
                                                   HttpCallback callback) {
  auto state = std::make_shared<HttpState>();
  // Held so a handle that outlives the runtime can still post its clean-up.
  state->context = context_ ? g_main_context_ref(context_) : nullptr;
  state->runtime_alive = alive_;
  state->callback = std::move(callback);
  state->message = soup_message_new(request.method.c_str(), request.url.c_str());
  if (!state->message) {
    state->finished = true;
    post(context_, [weak = std::weak_ptr<HttpState>(state), url = request.url] {
      if (auto s = weak.lock()) s->deliver(no_answer("invalid URL: " + url));
    });
    return std::make_unique<SoupHttpCall>(std::move(state));
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(state->message);
  for (const auto& [name, value] : request.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (request.no_store) {
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "Pragma", "no-cache");
    soup_message_disable_feature(state->message, SOUP_TYPE_CACHE);
  }
  if (!request.body.empty()) {
    GBytes* body = g_bytes_new(request.body.data(), request.body.size());
    // A null type keeps the caller's Content-Type header.
    soup_message_set_request_body_from_bytes(state->message, nullptr, body);
    g_bytes_unref(body);
  }
  if (kWireProbe) {
    g_signal_connect_data(
        state->message, "wrote-body", G_CALLBACK(on_wrote_body),
        new WireProbe{carried_path(request.body), wall_ms()},
        [](gpointer data, GClosure*) { delete static_cast<WireProbe*>(data); }, GConnectFlags{});
  }
  state->cancellable = g_cancellable_new();
  // libsoup opens a new connection for every POST unless told the request may go on an idle
  // one; a connect on the way makes an order wait for the resolver and the handshake.
  // Resending is safe: an order is signed with its own salt, so the exchange takes it once.
  soup_message_add_flags(state->message, SOUP_MESSAGE_IDEMPOTENT);
  {
    ContextScope scope(context_);
    if (hooks.on_head || hooks.on_piece) {
      state->hooks = std::move(hooks);
      soup_session_send_async(session_, state->message, G_PRIORITY_DEFAULT, state->cancellable,
                              on_stream_open, new std::shared_ptr<HttpState>(state));
    } else {
      soup_session_send_and_read_async(session_, state->message, G_PRIORITY_DEFAULT,
                                       state->cancellable, on_http_done,
                                       new std::shared_ptr<HttpState>(state));
    }
  }
  if (request.timeout_ms > 0) {
    state->timeout = set_timeout(request.timeout_ms, [weak = std::weak_ptr<HttpState>(state)] {
      if (auto s = weak.lock()) s->end_without_answer("timeout");
    });
  }
  if (request.header_timeout_ms > 0) {
    state->header_timeout =
        set_timeout(request.header_timeout_ms, [weak = std::weak_ptr<HttpState>(state)] {
          if (auto s = weak.lock()) s->end_without_answer("timeout");
        });
    // The state owns the message and disconnects in its destructor, so the raw pointer
    // never outlives it.
    state->headers_signal = g_signal_connect(
        state->message, "got-headers", G_CALLBACK(+[](SoupMessage*, gpointer data) {
          static_cast<HttpState*>(data)->header_timeout.cancel();
        }),
        state.get());
  }
  return std::make_unique<SoupHttpCall>(std::move(state));
}

std::unique_ptr<WebSocket> SoupRuntime::websocket(std::string url, WebSocketHandlers handlers) {
  // libsoup speaks the handshake over http(s) URIs.
  std::string http_url;
  if (starts_with(url, "ws://")) {
    http_url = "http://" + url.substr(5);
  } else if (starts_with(url, "wss://")) {
    http_url = "https://" + url.substr(6);
  } else {
    return nullptr;
  }
  SoupMessage* message = soup_message_new("GET", http_url.c_str());
  if (!message) return nullptr;

  auto state = std::make_shared<SocketState>();
  // Held so a handle that outlives the runtime can still post its clean-up.
  state->context = context_ ? g_main_context_ref(context_) : nullptr;
  state->handlers = std::move(handlers);
  state->cancellable = g_cancellable_new();
  {
    ContextScope scope(context_);
    soup_session_websocket_connect_async(session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         state->cancellable, SocketState::on_connected,
                                         new std::shared_ptr<SocketState>(state));
  }
  g_object_unref(message);
  return std::make_unique<SoupWebSocket>(std::move(state));
}

void SoupRuntime::random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    // Keys and nonces depend on this; carrying on with weak bytes would be worse.
    std::fputs("quorvane: the system random generator failed\n", stderr);
    std::abort();
  }
}

double SoupRuntime::random() {
  std::uint64_t bits = 0;
  random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&bits), sizeof bits));
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace quorvane::runtime
