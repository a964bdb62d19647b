// Text frames from a loopback server through SoupRuntime's socket to an on_message
// handler: the transport share of the market stream's hot path. The handler receives a
// view into libsoup's buffer, so nothing is copied on our side.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <glib.h>
#include <libsoup/soup.h>

#include "runtime/soup_runtime.h"

namespace quorvane::runtime {
namespace {

// A market-channel change message of typical size (about 400 bytes).
const std::string kFrame =
    R"({"market":"0x5f65177b394277fd294cd75650044e32ba009a95022d88a0c1d565897d72f8f1",)"
    R"("price_changes":[{"asset_id":"71321045679252212594626385532706912750332728571942532289631379312455583992563",)"
    R"("price":"0.481","size":"1520.5","side":"BUY","hash":"56621a121a47ed9333273e21c83b660cff37ae50",)"
    R"("best_bid":"0.499","best_ask":"0.501"}],"timestamp":"1757908892351","event_type":"price_change"})";

constexpr int kBurst = 2000;

struct Loopback {
  GMainContext* context = g_main_context_new();
  SoupServer* server = nullptr;
  SoupWebsocketConnection* peer = nullptr;
  std::unique_ptr<SoupRuntime> rt;
  std::unique_ptr<WebSocket> ws;
  std::size_t received = 0;
  std::size_t bytes = 0;
  bool open = false;

  Loopback() {
    g_main_context_push_thread_default(context);
    server = soup_server_new(nullptr, nullptr);
    soup_server_add_websocket_handler(
        server, "/ws", nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* c, gpointer d) {
          static_cast<Loopback*>(d)->peer = static_cast<SoupWebsocketConnection*>(g_object_ref(c));
        },
        this, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    rt = std::make_unique<SoupRuntime>(context);
    ws = rt->websocket("ws://127.0.0.1:" + std::to_string(port) + "/ws",
                       {.on_open = [this] { open = true; },
                        .on_message =
                            [this](std::string_view text) {
                              ++received;
                              bytes += text.size();
                            }});
    while (!(open && peer)) g_main_context_iteration(context, TRUE);
  }

  ~Loopback() {
    ws.reset();
    rt.reset();
    if (peer) g_object_unref(peer);
    soup_server_disconnect(server);
    g_object_unref(server);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

void BM_WebSocketTextFrames(benchmark::State& state) {
  Loopback loop;
  std::size_t total = 0;
  for (auto _ : state) {
    const std::size_t target = loop.received + kBurst;
    for (int i = 0; i < kBurst; ++i) soup_websocket_connection_send_text(loop.peer, kFrame.c_str());
    while (loop.received < target) g_main_context_iteration(loop.context, TRUE);
    total += kBurst;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
  state.counters["runtime_ws_text_frames_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
// Rated on CPU time: server and client share this one thread, so the figure is the cost of
// both ends and does not swing with other load on the machine.
BENCHMARK(BM_WebSocketTextFrames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::runtime
