#include "runtime/soup_runtime.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "runtime/task.h"

namespace quorvane::runtime {
namespace {

// A real HTTP and WebSocket server on 127.0.0.1 (random port), served from the same main
// context as the runtime under test.
class LocalServer {
 public:
  LocalServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, "/echo", on_echo, this, nullptr);
    soup_server_add_handler(server_, "/slow", on_slow, this, nullptr);
    soup_server_add_handler(server_, "/trickle", on_trickle, this, nullptr);
    soup_server_add_websocket_handler(server_, "/ws", nullptr, nullptr, on_socket, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "listen: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LocalServer() {
    for (auto* connection : sockets_) {
      g_signal_handlers_disconnect_by_data(connection, this);
      g_object_unref(connection);
    }
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] std::string ws(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + path;
  }

  int slow_requests = 0;
  std::vector<std::string> socket_messages;
  std::optional<std::pair<int, std::string>> socket_close;

 private:
  // Answers with the method and body, echoes each request header as X-Echo-<name>, and
  // takes the status from ?status=.
  static void on_echo(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                      gpointer) {
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer data) {
          soup_message_headers_append(static_cast<SoupMessageHeaders*>(data),
                                      (std::string("X-Echo-") + name).c_str(), value);
        },
        out);
    SoupMessageBody* in = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(in);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string body = std::string(soup_server_message_get_method(msg)) + "\n" +
                       std::string(data ? data : "", size);
    g_bytes_unref(bytes);
    const char* status =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "status")) : nullptr;
    if (status) {
      soup_server_message_set_status(msg, std::stoi(status), "Custom Reason");
    } else {
      soup_server_message_set_status(msg, 200, nullptr);
    }
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
  }

  // Never answers.
  static void on_slow(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                      gpointer self) {
    ++static_cast<LocalServer*>(self)->slow_requests;
    soup_server_message_pause(msg);
  }

  // Sends the headers and a first chunk at once, the rest of the body 300 ms later.
  static void on_trickle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                      SOUP_ENCODING_CHUNKED);
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC,
                             "first,", 6);
    GSource* later = g_timeout_source_new(300);
    g_source_set_callback(
        later,
        [](gpointer data) -> gboolean {
          auto* held = static_cast<SoupServerMessage*>(data);
          SoupMessageBody* body = soup_server_message_get_response_body(held);
          soup_message_body_append(body, SOUP_MEMORY_STATIC, "last", 4);
          soup_message_body_complete(body);
          soup_server_message_unpause(held);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(msg), g_object_unref);
    g_source_attach(later, g_main_context_get_thread_default());
    g_source_unref(later);
  }

  static void on_socket(SoupServer*, SoupServerMessage*, const char*,
                        SoupWebsocketConnection* connection, gpointer data) {
    auto* self = static_cast<LocalServer*>(data);
    self->sockets_.push_back(static_cast<SoupWebsocketConnection*>(g_object_ref(connection)));
    g_signal_connect(connection, "message", G_CALLBACK(on_socket_message), self);
    g_signal_connect(connection, "closed", G_CALLBACK(on_socket_closed), self);
  }

  static void on_socket_message(SoupWebsocketConnection* connection, gint, GBytes* message,
                                gpointer data) {
    auto* self = static_cast<LocalServer*>(data);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    std::string text(bytes ? bytes : "", size);
    self->socket_messages.push_back(text);
    if (text == "server-close") {
      soup_websocket_connection_close(connection, 4001, "server says bye");
    } else {
      soup_websocket_connection_send_text(connection, ("echo:" + text).c_str());
    }
  }

  static void on_socket_closed(SoupWebsocketConnection* connection, gpointer data) {
    const char* reason = soup_websocket_connection_get_close_data(connection);
    static_cast<LocalServer*>(data)->socket_close.emplace(
        soup_websocket_connection_get_close_code(connection), reason ? reason : "");
  }

  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::vector<SoupWebsocketConnection*> sockets_;
};

class SoupRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    server_ = std::make_unique<LocalServer>();
    rt_ = std::make_unique<SoupRuntime>(context_);
  }
  void TearDown() override {
    rt_.reset();
    server_.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Iterates the loop until `done` holds; an overall guard keeps a broken build from
  // hanging the suite.
  bool run_until(const std::function<bool()>& done) {
    bool expired = false;
    GSource* guard = g_timeout_source_new(15'000);
    g_source_set_callback(
        guard,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(guard, context_);
    while (!done() && !expired) g_main_context_iteration(context_, TRUE);
    g_source_destroy(guard);
    g_source_unref(guard);
    return done();
  }

  // Lets the loop turn for a while so that anything already queued has run.
  void settle(guint ms = 50) {
    bool ticked = false;
    GSource* tick = g_timeout_source_new(ms);
    g_source_set_callback(
        tick,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &ticked, nullptr);
    g_source_attach(tick, context_);
    run_until([&] { return ticked; });
    g_source_destroy(tick);
    g_source_unref(tick);
  }

  HttpResponse fetch_now(HttpRequest request) {
    std::optional<HttpResponse> got;
    auto call = rt_->http(std::move(request), [&](HttpResponse r) { got = std::move(r); });
    EXPECT_TRUE(run_until([&] { return got.has_value(); }));
    return got.value_or(HttpResponse{});
  }

  GMainContext* context_ = nullptr;
  std::unique_ptr<LocalServer> server_;
  std::unique_ptr<SoupRuntime> rt_;
};

// ---------------------------------------------------------------- HTTP

TEST_F(SoupRuntimeTest, GetCarriesHeadersAndReturnsStatusReasonHeadersAndBody) {
  const HttpResponse r = fetch_now(
      {.url = server_->http("/echo?x=1"), .headers = {{"X-Custom", "abc"}, {"Accept", "*/*"}}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, "OK");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body, "GET\n");
  ASSERT_NE(r.header("x-echo-x-custom"), nullptr);
  EXPECT_EQ(*r.header("x-echo-x-custom"), "abc");
  ASSERT_NE(r.header("Content-Type"), nullptr);
  EXPECT_EQ(*r.header("Content-Type"), "text/plain");
  ASSERT_NE(r.header("X-Echo-User-Agent"), nullptr);
  EXPECT_EQ(r.header("X-Echo-User-Agent")->rfind("Quorvane/", 0), 0u);
  // Without no_store the request asks nothing special of caches.
  EXPECT_EQ(r.header("X-Echo-Cache-Control"), nullptr);
}

TEST_F(SoupRuntimeTest, PostSendsBodyAndContentType) {
  const HttpResponse r = fetch_now({.method = "POST",
                                    .url = server_->http("/echo"),
                                    .headers = {{"Content-Type", "application/json"}},
                                    .body = R"({"side":"BUY","size":"10"})"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST\n{\"side\":\"BUY\",\"size\":\"10\"}");
  ASSERT_NE(r.header("X-Echo-Content-Type"), nullptr);
  EXPECT_EQ(*r.header("X-Echo-Content-Type"), "application/json");
}

TEST_F(SoupRuntimeTest, ErrorStatusIsAnAnswerNotAFailure) {
  const HttpResponse r = fetch_now({.method = "DELETE", .url = server_->http("/echo?status=425")});
  EXPECT_EQ(r.status, 425);
  EXPECT_EQ(r.reason, "Custom Reason");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body, "DELETE\n");
}

TEST_F(SoupRuntimeTest, NoStoreAsksEveryCacheToStayOut) {
  const HttpResponse r = fetch_now({.url = server_->http("/echo"), .no_store = true});
  ASSERT_NE(r.header("X-Echo-Cache-Control"), nullptr);
  EXPECT_EQ(*r.header("X-Echo-Cache-Control"), "no-store");
  ASSERT_NE(r.header("X-Echo-Pragma"), nullptr);
  EXPECT_EQ(*r.header("X-Echo-Pragma"), "no-cache");
}

TEST_F(SoupRuntimeTest, TimeoutAnswersStatusZeroOnce) {
  int calls = 0;
  HttpResponse got;
  auto call = rt_->http({.url = server_->http("/slow"), .timeout_ms = 200}, [&](HttpResponse r) {
    ++calls;
    got = std::move(r);
  });
  ASSERT_TRUE(run_until([&] { return calls > 0; }));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.error, "timeout");
  settle();
  EXPECT_EQ(calls, 1);  // the cancelled transfer reports nothing more
}

TEST_F(SoupRuntimeTest, HeaderTimeoutOnlyCountsUntilTheHeadersCame) {
  struct Case {
    const char* path;
    int status;
    const char* error;
    const char* body;
  };
  for (const Case& c : {Case{"/slow", 0, "timeout", ""}, Case{"/trickle", 200, "", "first,last"}}) {
    HttpResponse r = fetch_now({.url = server_->http(c.path), .header_timeout_ms = 150});
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(SoupRuntimeTest, StreamedBodyArrivesPieceByPieceAfterTheHead) {
  struct Case {
    const char* path;
    std::vector<std::string> pieces;
    bool has_length;
  };
  for (const Case& c :
       {Case{"/trickle", {"first,", "last"}, false}, Case{"/echo", {"GET\n"}, true}}) {
    std::vector<std::string> seen;
    std::optional<HttpResponse> got;
    HttpStreamHooks hooks;
    hooks.on_head = [&](const HttpResponse& head) {
      EXPECT_EQ(head.status, 200) << c.path;
      EXPECT_TRUE(head.body.empty());
      EXPECT_EQ(head.header("Content-Length") != nullptr, c.has_length) << c.path;
      seen.push_back("head");
    };
    hooks.on_piece = [&](std::string_view piece) { seen.emplace_back(piece); };
    auto call = rt_->http_stream({.url = server_->http(c.path)}, std::move(hooks),
                                 [&](HttpResponse r) { got = std::move(r); });
    ASSERT_TRUE(run_until([&] { return got.has_value(); })) << c.path;
    std::vector<std::string> expected{"head"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(seen, expected) << c.path;
    EXPECT_EQ(got->status, 200);
    std::string whole;
    for (const auto& piece : c.pieces) whole += piece;
    EXPECT_EQ(got->body, whole);
  }
}

TEST_F(SoupRuntimeTest, StreamDroppedFromItsPieceCallsNothingMore) {
  int answers = 0;
  int pieces = 0;
  std::unique_ptr<HttpCall> call;
  HttpStreamHooks hooks;
  hooks.on_piece = [&](std::string_view) {
    ++pieces;
    call.reset();
  };
  call = rt_->http_stream({.url = server_->http("/trickle")}, std::move(hooks),
                          [&](HttpResponse) { ++answers; });
  ASSERT_TRUE(run_until([&] { return pieces > 0; }));
  settle(500);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(answers, 0);
}

TEST_F(SoupRuntimeTest, AbortAnswersAbortedFromTheLoop) {
  int calls = 0;
  HttpResponse got;
  auto call = rt_->http({.url = server_->http("/slow"), .timeout_ms = 5'000}, [&](HttpResponse r) {
    ++calls;
    got = std::move(r);
  });
  ASSERT_TRUE(run_until([&] { return server_->slow_requests == 1; }));
  call->abort();
  EXPECT_EQ(calls, 0);  // never from inside abort()
  ASSERT_TRUE(run_until([&] { return calls > 0; }));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.error, "aborted");
  call->abort();
  settle();
  EXPECT_EQ(calls, 1);
}

TEST_F(SoupRuntimeTest, DestroyedHandleNeverCallsBack) {
  int calls = 0;
  // Dropped before the loop ever turned, and dropped while the server holds it.
  auto quick = rt_->http({.url = server_->http("/echo")}, [&](HttpResponse) { ++calls; });
  quick.reset();
  auto slow = rt_->http({.url = server_->http("/slow"), .timeout_ms = 5'000},
                        [&](HttpResponse) { ++calls; });
  ASSERT_TRUE(run_until([&] { return server_->slow_requests == 1; }));
  slow.reset();
  settle(200);
  EXPECT_EQ(calls, 0);
}

TEST_F(SoupRuntimeTest, CallbackMayDestroyItsOwnHandle) {
  std::unique_ptr<HttpCall> call;
  std::string body;
  call = rt_->http({.url = server_->http("/echo")}, [&](HttpResponse r) {
    call.reset();
    body = r.body;
  });
  ASSERT_TRUE(run_until([&] { return !body.empty(); }));
  EXPECT_EQ(call, nullptr);
}

TEST_F(SoupRuntimeTest, NothingAnswersGivesStatusZeroWithTheTransportsMessage) {
  std::string closed_port_url;
  {
    LocalServer gone;
    closed_port_url = gone.http("/echo");
  }
  struct Case {
    const char* name;
    std::string url;
  };
  for (const Case& c :
       {Case{"connection refused", closed_port_url}, Case{"unparsable URL", "http://[::1"},
        Case{"not HTTP at all", "mailto:someone@example.com"}}) {
    std::optional<HttpResponse> got;
    auto call = rt_->http({.url = c.url}, [&](HttpResponse r) { got = std::move(r); });
    EXPECT_FALSE(got.has_value()) << c.name;  // never from inside http()
    ASSERT_TRUE(run_until([&] { return got.has_value(); })) << c.name;
    EXPECT_EQ(got->status, 0) << c.name;
    EXPECT_FALSE(got->error.empty()) << c.name;
    EXPECT_NE(got->error, "timeout") << c.name;
  }
}

Task<void> probe(Runtime& rt, std::string url, std::vector<std::string>& log) {
  const HttpRequest request{.url = url, .timeout_ms = 5'000};
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const HttpResponse answer = co_await fetch(rt, request);
    log.push_back(std::to_string(attempt) + ":" + std::to_string(answer.status));
    co_await sleep(rt, 10);
  }
}

TEST_F(SoupRuntimeTest, TaskFlowRunsOnTheRealLoop) {
  std::vector<std::string> log;
  TaskScope scope;
  scope.spawn(probe(*rt_, server_->http("/echo"), log));
  ASSERT_TRUE(run_until([&] { return scope.active() == 0; }));
  EXPECT_EQ(log, (std::vector<std::string>{"1:200", "2:200"}));
}

TEST_F(SoupRuntimeTest, TaskScopeDestroyedMidFetchDropsTheRequest) {
  std::vector<std::string> log;
  {
    TaskScope scope;
    scope.spawn(probe(*rt_, server_->http("/slow"), log));
    ASSERT_TRUE(run_until([&] { return server_->slow_requests == 1; }));
  }
  settle();
  EXPECT_TRUE(log.empty());
}

TEST_F(SoupRuntimeTest, HandlesMayOutliveTheRuntime) {
  int calls = 0;
  bool opened = false;
  auto ws = rt_->websocket(server_->ws("/ws"), {.on_open = [&] { opened = true; }});
  ASSERT_TRUE(run_until([&] { return opened; }));
  auto call =
      rt_->http({.url = server_->http("/slow"), .timeout_ms = 200}, [&](HttpResponse) { ++calls; });
  Timer timer = rt_->set_timeout(10'000, [&] { ++calls; });
  rt_.reset();
  settle(400);  // past the request's time-out
  EXPECT_EQ(calls, 0);
  call.reset();
  ws.reset();
  timer.cancel();
  settle();
  EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------- timers

TEST_F(SoupRuntimeTest, TimersFireAndCancellationFromACallbackHolds) {
  // Created in due order: GLib runs timers that are overdue together in creation order,
  // so the outcome does not depend on how busy the machine is.
  std::vector<std::string> fired;
  Timer cancelled;
  Timer early = rt_->set_timeout(0, [&] {
    fired.push_back("early");
    cancelled.cancel();
  });
  cancelled = rt_->set_timeout(30, [&] { fired.push_back("cancelled"); });
  Timer late = rt_->set_timeout(60, [&] { fired.push_back("late"); });
  EXPECT_TRUE(late.armed());
  ASSERT_TRUE(run_until([&] { return !late.armed(); }));
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
  EXPECT_FALSE(early.armed());
  EXPECT_FALSE(cancelled.armed());
}

TEST_F(SoupRuntimeTest, IntervalRepeatsUntilItCancelsItself) {
  int ticks = 0;
  Timer interval;
  interval = rt_->set_interval(5, [&] {
    if (++ticks == 3) interval.cancel();
  });
  ASSERT_TRUE(run_until([&] { return !interval.armed(); }));
  settle();
  EXPECT_EQ(ticks, 3);
}

TEST_F(SoupRuntimeTest, TimerCallbackMayDestroyItsOwnHandle) {
  auto timer = std::make_unique<Timer>();
  bool ran = false;
  *timer = rt_->set_timeout(1, [&, tag = std::string(64, 't')] {
    timer.reset();
    ran = !tag.empty();
  });
  ASSERT_TRUE(run_until([&] { return ran; }));
}

// ---------------------------------------------------------------- WebSocket

struct SocketLog {
  int opens = 0;
  std::vector<std::string> messages;
  std::vector<std::tuple<int, std::string, bool>> closes;
  WebSocketHandlers handlers() {
    return {.on_open = [this] { ++opens; },
            .on_message = [this](std::string_view text) { messages.emplace_back(text); },
            .on_close = [this](int code, std::string reason,
                               bool was_open) { closes.emplace_back(code, reason, was_open); }};
  }
};

TEST_F(SoupRuntimeTest, SocketEchoAndClientCloseReachTheServer) {
  SocketLog log;
  auto ws = rt_->websocket(server_->ws("/ws"), log.handlers());
  ASSERT_NE(ws, nullptr);
  EXPECT_FALSE(ws->is_open());
  ASSERT_TRUE(run_until([&] { return log.opens == 1; }));
  EXPECT_TRUE(ws->is_open());
  ws->send(R"({"assets_ids":["1"],"type":"market"})");
  ws->send("PING");
  ASSERT_TRUE(run_until([&] { return log.messages.size() == 2; }));
  EXPECT_EQ(log.messages, (std::vector<std::string>{R"(echo:{"assets_ids":["1"],"type":"market"})",
                                                    "echo:PING"}));
  ws->close(4000, "book mudo");
  EXPECT_FALSE(ws->is_open());
  EXPECT_TRUE(log.closes.empty());  // never from inside close()
  ASSERT_TRUE(run_until([&] { return !log.closes.empty() && server_->socket_close; }));
  EXPECT_EQ(*server_->socket_close, std::make_pair(4000, std::string("book mudo")));
  ASSERT_EQ(log.closes.size(), 1u);
  EXPECT_EQ(std::get<0>(log.closes[0]), 4000);
  EXPECT_TRUE(std::get<2>(log.closes[0]));
  settle();
  EXPECT_EQ(log.closes.size(), 1u);
}

TEST_F(SoupRuntimeTest, ServerCloseArrivesWithCodeAndReason) {
  SocketLog log;
  auto ws = rt_->websocket(server_->ws("/ws"), log.handlers());
  ASSERT_TRUE(run_until([&] { return log.opens == 1; }));
  ws->send("server-close");
  ASSERT_TRUE(run_until([&] { return !log.closes.empty(); }));
  EXPECT_EQ(log.closes[0], std::make_tuple(4001, std::string("server says bye"), true));
  EXPECT_FALSE(ws->is_open());
  ws->send("after close");  // ignored, no crash
  ws->close(1000, "again");
  settle();
  EXPECT_EQ(log.closes.size(), 1u);
}

TEST_F(SoupRuntimeTest, SocketThatNeverConnectsReportsCloseWithoutOpen) {
  std::string closed_port_url;
  {
    LocalServer gone;
    closed_port_url = gone.ws("/ws");
  }
  struct Case {
    const char* name;
    std::string url;
  };
  for (const Case& c : {Case{"connection refused", closed_port_url},
                        Case{"no socket endpoint there", server_->ws("/echo")}}) {
    SocketLog log;
    auto ws = rt_->websocket(c.url, log.handlers());
    ASSERT_NE(ws, nullptr) << c.name;
    ASSERT_TRUE(run_until([&] { return !log.closes.empty(); })) << c.name;
    EXPECT_EQ(log.opens, 0) << c.name;
    EXPECT_EQ(std::get<0>(log.closes[0]), 1006) << c.name;
    EXPECT_FALSE(std::get<2>(log.closes[0])) << c.name;
  }
}

TEST_F(SoupRuntimeTest, CloseWhileConnectingAbandonsTheAttempt) {
  SocketLog log;
  auto ws = rt_->websocket(server_->ws("/ws"), log.handlers());
  ws->close(1000, "");
  EXPECT_TRUE(log.closes.empty());
  ASSERT_TRUE(run_until([&] { return !log.closes.empty(); }));
  settle();
  EXPECT_EQ(log.opens, 0);
  ASSERT_EQ(log.closes.size(), 1u);
  EXPECT_EQ(log.closes[0], std::make_tuple(1006, std::string(), false));
}

TEST_F(SoupRuntimeTest, DestroyedSocketCallsNoHandlerAndLetsTheServerKnow) {
  SocketLog log;
  auto ws = rt_->websocket(server_->ws("/ws"), log.handlers());
  ASSERT_TRUE(run_until([&] { return log.opens == 1; }));
  ws->send("last words");
  ws.reset();
  ASSERT_TRUE(run_until([&] { return server_->socket_close.has_value(); }));
  EXPECT_EQ(server_->socket_close->first, 1001);
  settle();
  EXPECT_TRUE(log.messages.empty());
  EXPECT_TRUE(log.closes.empty());
}

TEST_F(SoupRuntimeTest, HandlerMayDestroyItsSocket) {
  std::unique_ptr<WebSocket> ws;
  std::string got;
  bool opened = false;
  ws = rt_->websocket(server_->ws("/ws"),
                      {.on_open = [&] { opened = true; },
                       .on_message =
                           [&, tag = std::string(64, 'm')](std::string_view text) {
                             ws.reset();
                             got = std::string(text) + tag.substr(0, 1);
                           }});
  ASSERT_TRUE(run_until([&] { return opened; }));
  ws->send("x");
  ASSERT_TRUE(run_until([&] { return !got.empty(); }));
  EXPECT_EQ(got, "echo:xm");
  EXPECT_EQ(ws, nullptr);
}

TEST_F(SoupRuntimeTest, UnconstructibleSocketUrlsGiveNothing) {
  SocketLog log;
  for (const char* url : {"http://127.0.0.1/ws", "", "ws://[::1", "wss//missing-colon"}) {
    EXPECT_EQ(rt_->websocket(url, log.handlers()), nullptr) << url;
  }
}

// ---------------------------------------------------------------- clocks and randomness

TEST_F(SoupRuntimeTest, ClocksAndRandomness) {
  EXPECT_GT(rt_->now_ms(), 1'600'000'000'000);  // a real date, in milliseconds
  const Millis a = rt_->monotonic_ms();
  EXPECT_GE(rt_->monotonic_ms(), a);

  std::array<std::uint8_t, 32> x{}, y{};
  rt_->random_bytes(x);
  rt_->random_bytes(y);
  EXPECT_NE(x, y);
  for (int i = 0; i < 1000; ++i) {
    const double r = rt_->random();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
}

}  // namespace
}  // namespace quorvane::runtime
