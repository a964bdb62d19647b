#include "devhost.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "foundation/preference_store.h"
#include "runtime/fake_runtime.h"

namespace quorvane::devhost {
namespace {

using json = nlohmann::json;

TEST(DevHostHelpers, PageLabels) {
  struct Case {
    std::string view, name, label;
  };
  const std::vector<Case> cases = {
      {"/", "", "main"},
      {"/settings", "", "main"},
      {"/markets?x=1", "ladder-abc", "ladder-abc"},  // a ladder window opened by name
      {"/ladder?token=1&popup=true", "", "ladder-dev-7"},
      {"/ladder", "main", "ladder-dev-7"},
      {"/ladder?token=1", "ladder-lq3k2f-0abc", "ladder-lq3k2f-0abc"},
      {"/ladderx", "", "main"},
      {"/", "ladder-", "main"},
      {"/", "ladder-A B", "main"},  // only the characters our labels use
      {"/", "ladder-" + std::string(80, 'a'), "main"},
      {"/", "other", "main"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(label_for_page(c.view, c.name, 7), c.label) << c.view << " " << c.name;
}

TEST(DevHostHelpers, CookiesAndSecrets) {
  EXPECT_EQ(cookie_value("qv_devhost=abc", "qv_devhost"), "abc");
  EXPECT_EQ(cookie_value("a=1; qv_devhost=abc; b=2", "qv_devhost"), "abc");
  EXPECT_EQ(cookie_value("xqv_devhost=abc", "qv_devhost"), std::nullopt);
  EXPECT_EQ(cookie_value("qv_devhostx=abc;qv_devhost=", "qv_devhost"), "");
  EXPECT_EQ(cookie_value("", "qv_devhost"), std::nullopt);
  EXPECT_EQ(cookie_value(";;=;", "qv_devhost"), std::nullopt);
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "ab"));
  EXPECT_FALSE(same_secret("", "a"));
}

// A real server and a real libsoup client on one GLib main context.
struct DevHostServer : ::testing::Test {
  runtime::FakeRuntime rt;
  app::Services services{rt, std::make_shared<foundation::PreferenceStore>(),
                         std::make_shared<foundation::BroadcastHub>(rt)};
  DevHost host{services, 0, "0123456789abcdef"};
  SoupSession* session = soup_session_new();

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host.listen(error)) << error;
  }
  void TearDown() override { g_object_unref(session); }

  template <typename Pred>
  bool spin(Pred done) {
    const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done()) {
      if (g_get_monotonic_time() > until) return false;
      g_main_context_iteration(nullptr, FALSE);
      rt.run_until_idle();
    }
    return true;
  }

  struct Answer {
    unsigned status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
  };

  Answer request(const std::string& method, const std::string& path,
                 const std::string& cookie = {}) {
    SoupMessage* msg = soup_message_new(method.c_str(), (host.origin() + path).c_str());
    if (!cookie.empty())
      soup_message_headers_replace(soup_message_get_request_headers(msg), "Cookie", cookie.c_str());
    struct State {
      bool done = false;
      GBytes* body = nullptr;
    } state;
    soup_session_send_and_read_async(
        session, msg, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          auto* s = static_cast<State*>(p);
          s->body = soup_session_send_and_read_finish(SOUP_SESSION(src), res, nullptr);
          s->done = true;
        },
        &state);
    EXPECT_TRUE(spin([&] { return state.done; }));
    Answer a;
    a.status = soup_message_get_status(msg);
    if (state.body) {
      gsize n = 0;
      const auto* d = static_cast<const char*>(g_bytes_get_data(state.body, &n));
      a.body.assign(d, n);
      g_bytes_unref(state.body);
    }
    soup_message_headers_foreach(
        soup_message_get_response_headers(msg),
        [](const char* name, const char* value, gpointer p) {
          static_cast<Answer*>(p)->headers[name] = value;
        },
        &a);
    g_object_unref(msg);
    return a;
  }

  // Opens a bridge socket; nullptr when the handshake is refused.
  SoupWebsocketConnection* open_socket(const std::string& query, const std::string& origin,
                                       const std::string& cookie) {
    SoupMessage* msg = soup_message_new("GET", (host.origin() + "/bridge" + query).c_str());
    if (!cookie.empty())
      soup_message_headers_replace(soup_message_get_request_headers(msg), "Cookie", cookie.c_str());
    struct State {
      bool done = false;
      SoupWebsocketConnection* conn = nullptr;
    } state;
    soup_session_websocket_connect_async(
        session, msg, origin.empty() ? nullptr : origin.c_str(), nullptr, G_PRIORITY_DEFAULT,
        nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          auto* s = static_cast<State*>(p);
          s->conn = soup_session_websocket_connect_finish(SOUP_SESSION(src), res, nullptr);
          s->done = true;
        },
        &state);
    EXPECT_TRUE(spin([&] { return state.done; }));
    g_object_unref(msg);
    return state.conn;
  }

  std::string cookie() const { return std::string(kCookieName) + "=" + host.token(); }
};

TEST_F(DevHostServer, ServesTheViewsOnlyToWhoeverHoldsTheToken) {
  auto page = request("GET", "/?t=" + host.token());
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(page.headers["Content-Security-Policy"].find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(page.headers["Set-Cookie"], cookie() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(page.headers["Referrer-Policy"], "no-referrer");

  struct Case {
    std::string method, path, cookie;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"GET", "/", "", 403},
      {"GET", "/?t=wrong", "", 403},
      {"GET", "/?t=", "", 403},
      {"GET", "/?t=" + host.token() + "x", "", 403},
      {"GET", "/markets", "qv_devhost=0123456789abcdeX", 403},
      {"GET", "/favicon.svg", "", 403},
      {"GET", "/markets", cookie(), 200},
      {"GET", "/ladder?token=1&popup=true", cookie(), 200},
      {"GET", "/favicon.svg", cookie(), 200},
      {"HEAD", "/settings", cookie(), 200},
      {"POST", "/settings", cookie(), 405},
  };
  for (const auto& c : cases) {
    auto a = request(c.method, c.path, c.cookie);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.cookie;
    if (c.status == 403) {
      EXPECT_EQ(a.body.find("<html"), std::string::npos);
    }
  }
  auto route = request("GET", "/markets", cookie());
  // Each answer has its own nonce in the boot script; the rest is the same document.
  auto after_boot = [](const std::string& html) { return html.substr(html.find("</script>")); };
  EXPECT_EQ(after_boot(route.body), after_boot(page.body))
      << "client routes get the entry document";
  EXPECT_EQ(request("GET", "/favicon.svg", cookie()).headers["Content-Type"], "image/svg+xml");
}

TEST_F(DevHostServer, EntryDocumentCarriesTheStoredThemeForTheFirstPaint) {
  auto boot_of = [&] {
    auto page = request("GET", "/settings", cookie());
    const std::string csp = page.headers["Content-Security-Policy"];
    const auto at = csp.find("'nonce-");
    EXPECT_NE(at, std::string::npos) << csp;
    const std::string nonce = csp.substr(at + 7, csp.find('\'', at + 7) - at - 7);
    const std::string open = "<head><script nonce=\"" + nonce + "\">";
    EXPECT_NE(page.body.find(open), std::string::npos)
        << "the boot script runs under the page's nonce";
    const auto from = page.body.find("window.__quorvane_boot=");
    return page.body.substr(from, page.body.find("</script>", from) - from);
  };
  EXPECT_EQ(boot_of(), "window.__quorvane_boot={theme:\"classic\"};");
  services.prefs = std::make_shared<foundation::PreferenceStore>();
  (void)services.prefs->set("quorvane_theme", "elegant", nullptr);
  EXPECT_EQ(boot_of(), "window.__quorvane_boot={theme:\"elegant\"};");
  (void)services.prefs->set("quorvane_theme", "\"};alert(1);//", nullptr);
  EXPECT_EQ(boot_of(), "window.__quorvane_boot={theme:\"classic\"};")
      << "never the stored text itself";
}

TEST_F(DevHostServer, BridgeSocketNeedsTheTokenAndOurOrigin) {
  EXPECT_EQ(open_socket("", host.origin(), ""), nullptr) << "no cookie";
  EXPECT_EQ(open_socket("", "http://evil.example", cookie()), nullptr) << "foreign page";
  EXPECT_EQ(open_socket("", "", cookie()), nullptr) << "no origin";
  EXPECT_EQ(open_socket("", "http://localhost:" + std::to_string(host.port()), cookie()), nullptr);
  EXPECT_EQ(host.page_count(), 0u);
}

TEST_F(DevHostServer, EachPageGetsItsOwnViewAndCallsRoundTrip) {
  SoupWebsocketConnection* ladder =
      open_socket("?view=%2Fladder%3Ftoken%3D1&name=ladder-abc", host.origin(), cookie());
  SoupWebsocketConnection* main_page = open_socket("?view=%2Fsettings", host.origin(), cookie());
  ASSERT_NE(ladder, nullptr);
  ASSERT_NE(main_page, nullptr);
  EXPECT_EQ(host.page_count(), 2u);

  std::map<SoupWebsocketConnection*, std::vector<json>> received;
  auto on_message = +[](SoupWebsocketConnection* c, gint, GBytes* b, gpointer p) {
    gsize n = 0;
    const auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
    (*static_cast<std::map<SoupWebsocketConnection*, std::vector<json>>*>(p))[c].push_back(
        json::parse(std::string(d, n)));
  };
  g_signal_connect(ladder, "message", G_CALLBACK(on_message), &received);
  g_signal_connect(main_page, "message", G_CALLBACK(on_message), &received);

  soup_websocket_connection_send_text(ladder, R"({"id":1,"cmd":"window_label"})");
  soup_websocket_connection_send_text(main_page, R"({"id":1,"cmd":"window_label"})");
  soup_websocket_connection_send_text(main_page, R"({"id":2,"cmd":"app_version"})");
  soup_websocket_connection_send_text(main_page, "garbage");
  soup_websocket_connection_send_text(main_page, R"({"id":3,"cmd":"view_ready"})");
  auto answered = [&](SoupWebsocketConnection* c, int id) {
    for (const auto& m : received[c])
      if (m.value("id", -1) == id) return true;
    return false;
  };
  ASSERT_TRUE(spin([&] { return answered(ladder, 1) && answered(main_page, 3); }));

  EXPECT_EQ(received[ladder][0], json::parse(R"({"id":1,"ok":"ladder-abc"})"));
  const auto& m = received[main_page];
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[0], json::parse(R"({"id":1,"ok":"main"})"));
  EXPECT_EQ(m[1], json::parse(R"({"id":2,"ok":"0.1.25"})"));
  // view_ready pushes the whole state before it answers; "garbage" got no answer.
  const json view_push =
      json::parse(R"({"topic":"view","value":{"label":"main","url":"/settings"}})");
  EXPECT_NE(std::find(m.begin() + 2, m.end() - 1, view_push), m.end() - 1);
  for (auto it = m.begin() + 2; it != m.end() - 1; ++it) EXPECT_TRUE(it->contains("topic")) << *it;
  EXPECT_EQ(m.back(), json::parse(R"({"id":3,"ok":null})"));

  soup_websocket_connection_close(ladder, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  EXPECT_TRUE(spin([&] { return host.page_count() == 1; })) << "a closed page drops its view";
  g_object_unref(ladder);
  g_object_unref(main_page);
}

}  // namespace
}  // namespace quorvane::devhost
