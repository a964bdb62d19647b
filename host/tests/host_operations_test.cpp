#include "core/host_operations.h"

#include <map>
#include <optional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/view_context.h"
#include "bridge/protocol_ts.h"
#include "core/host_protocol.h"
#include "foundation/foundation_protocol.h"
#include "foundation/tests/recording_sink.h"
#include "ladder/ladder_protocol.h"
#include "markets/markets_protocol.h"
#include "orders/orders_protocol.h"
#include "runtime/fake_runtime.h"
#include "trading/trading_protocol.h"
#include "vault/vault.h"
#include "vault/vault_protocol.h"
#include "wallet/tests/memory_store.h"
#include "wallet/wallet_protocol.h"

namespace quorvane::host {
namespace {

using bridge::CallContext;
using bridge::CallResult;
using bridge::json;

// Records what reached the window system, so a test sees whether a refused call leaked
// through the permission set.
class RecordingWindows final : public WindowSystem {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> labels{"main", "ladder-1", "ladder-2", "other"};
  std::optional<foundation::NewWindow> created;

  Outcome record(std::string what) {
    calls.push_back(std::move(what));
    return CallResult::success();
  }
  Outcome create_window(const foundation::NewWindow& spec) override {
    created = spec;
    return record("create " + spec.label);
  }
  std::vector<std::string> window_labels() const override { return labels; }
  Outcome focus(const std::string& l) override { return record("focus " + l); }
  Outcome set_title(const std::string& l, const std::string& t) override {
    return record("title " + l + " " + t);
  }
  Outcome set_min_size(const std::string& l, foundation::WindowSize s) override {
    return record("min " + l + " " + std::to_string(int(s.width)) + "x" +
                  std::to_string(int(s.height)));
  }
  Outcome set_size(const std::string& l, foundation::WindowSize s) override {
    return record("size " + l + " " + std::to_string(int(s.width)) + "x" +
                  std::to_string(int(s.height)));
  }
  Outcome set_always_on_top(const std::string& l, bool on) override {
    return record("top " + l + (on ? " on" : " off"));
  }
  Outcome minimize(const std::string& l) override { return record("minimize " + l); }
  Outcome close(const std::string& l) override { return record("close " + l); }
  Outcome start_dragging(const std::string& l) override { return record("drag " + l); }
  Outcome inner_size(const std::string& l) override {
    calls.push_back("inner " + l);
    return CallResult::success({{"width", 280}, {"height", 820}});
  }
  Outcome outer_position(const std::string& l) override {
    calls.push_back("position " + l);
    return CallResult::success({{"x", 10}, {"y", 20}});
  }
  Outcome outer_size(const std::string& l) override {
    calls.push_back("outer " + l);
    return CallResult::success({{"width", 300}, {"height", 840}});
  }
  Outcome scale_factor(const std::string& l) override {
    calls.push_back("scale " + l);
    return CallResult::success(1);
  }
  Outcome open_in_browser(const std::string& url) override { return record("open " + url); }
  Outcome restart() override { return record("restart"); }
};

class HostOperations : public ::testing::Test {
 protected:
  HostOperations() {
    register_host_operations(table_, windows_, LinkOrigins{});
    // An own command of the program, registered beside the host operations.
    table_.add("has_signing_key", bridge::Access::Own,
               [](const CallContext&, const json&, bridge::ReplyFn reply) {
                 reply(CallResult::success(false));
               });
  }

  CallResult call(const std::string& label, const std::string& cmd, json args = json::object()) {
    std::optional<CallResult> got;
    table_.call(CallContext{label}, cmd, args, [&](CallResult r) { got = std::move(r); });
    EXPECT_TRUE(got) << cmd << " did not answer";
    return got.value_or(CallResult::failure("no answer"));
  }

  RecordingWindows windows_;
  bridge::CommandTable table_;
};

TEST_F(HostOperations, PermissionSetFollowsTheCallersLabel) {
  struct Case {
    const char* label;
    const char* cmd;
    json args;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "window_set_title", {{"title", "Quorvane"}}, true},
      {"ladder-l2x-0-abc", "window_set_title", {{"title", "T"}}, true},
      {"other", "window_set_title", {{"title", "T"}}, false},
      {"other", "window_set_size", {{"width", 300}, {"height", 200}}, false},
      {"ladder", "window_focus", json::object(),
       false},  // "ladder" without the dash is not a ladder
      {"Main", "window_list", json::object(), false},
      {"", "window_close", json::object(), false},
      {"xladder-1", "window_minimize", json::object(), false},
      {"other", "open_url", {{"url", "https://polymarket.com/"}}, false},
      {"other", "app_restart", json::object(), false},
      {"other",
       "window_create",
       {{"label", "ladder-9"}, {"url", "/ladder"}, {"title", "t"}, {"width", 280}, {"height", 820}},
       false},
  };
  for (const auto& c : cases) {
    windows_.calls.clear();
    const auto r = call(c.label, c.cmd, c.args);
    EXPECT_EQ(r.ok, c.allowed) << c.label << " " << c.cmd << ": " << r.error;
    if (!c.allowed) {
      EXPECT_EQ(r.error, std::string("command ") + c.cmd +
                             " not allowed by the access-control list of window " + c.label);
      EXPECT_TRUE(windows_.calls.empty()) << "a refused call reached the window system";
    }
  }
}

TEST_F(HostOperations, OwnCommandsAnswerEveryWindow) {
  for (const char* label : {"main", "ladder-1", "other", ""}) {
    const auto r = call(label, "has_signing_key");
    EXPECT_TRUE(r.ok) << label;
    EXPECT_EQ(r.value, false);
  }
}

TEST_F(HostOperations, LadderFocusesAnotherLadderAndOperationsDefaultToTheCaller) {
  EXPECT_TRUE(call("ladder-2", "window_focus", {{"label", "ladder-1"}}).ok);
  EXPECT_TRUE(call("ladder-2", "window_set_always_on_top", {{"on", true}}).ok);
  EXPECT_TRUE(call("ladder-2", "window_set_min_size", {{"width", 150.4}, {"height", 40}}).ok);
  EXPECT_TRUE(call("main", "window_set_title", {{"title", "Quorvane — Ladder"}}).ok);
  const auto inner = call("ladder-1", "window_inner_size");
  EXPECT_EQ(inner.value, (json{{"width", 280}, {"height", 820}}));
  EXPECT_THAT(windows_.calls,
              ::testing::ElementsAre("focus ladder-1", "top ladder-2 on", "min ladder-2 150x40",
                                     "title main Quorvane — Ladder", "inner ladder-1"));
  EXPECT_EQ(call("main", "window_list").value, (json{"main", "ladder-1", "ladder-2", "other"}));
}

TEST_F(HostOperations, BadArgumentsAreRefusedBeforeTheWindowSystem) {
  const std::pair<const char*, json> cases[] = {
      {"window_set_title", json::object()},
      {"window_set_title", {{"title", 5}}},
      {"window_set_size", {{"width", 300}}},
      {"window_set_size", {{"width", -1}, {"height", 10}}},
      {"window_set_size", {{"width", 0}, {"height", 10}}},
      {"window_set_size", {{"width", 1e12}, {"height", 10}}},
      {"window_set_size", {{"width", "300"}, {"height", 10}}},
      {"window_set_min_size", {{"width", nullptr}, {"height", 10}}},
      {"window_set_always_on_top", {{"on", "yes"}}},
      {"window_focus", {{"label", 3}}},
      {"open_url", json::object()},
      {"open_url", {{"url", "https://evil.test/"}}},
      {"open_url", {{"url", "http://polymarket.com/"}}},
  };
  for (const auto& [cmd, args] : cases) {
    windows_.calls.clear();
    const auto r = call("main", cmd, args);
    EXPECT_FALSE(r.ok) << cmd << " " << args.dump();
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(windows_.calls.empty()) << cmd << " " << args.dump();
  }
  EXPECT_TRUE(call("main", "open_url", {{"url", "https://help.polymarket.com/x"}}).ok);
  EXPECT_THAT(windows_.calls, ::testing::ElementsAre("open https://help.polymarket.com/x"));
}

TEST_F(HostOperations, CreateWindowChecksItsSpecification) {
  const json good = {{"label", "ladder-kx-0-a1b"},
                     {"url", "/ladder?token=1&popup=true&title=A%20%E2%80%94%20B"},
                     {"title", "A — B · C"},
                     {"width", 280},
                     {"height", 820},
                     {"min_width", 150},
                     {"min_height", 40},
                     {"resizable", true},
                     {"decorated", false}};
  ASSERT_TRUE(call("main", "window_create", good).ok);
  ASSERT_TRUE(windows_.created);
  EXPECT_EQ(windows_.created->label, "ladder-kx-0-a1b");
  EXPECT_EQ(windows_.created->title, "A — B · C");
  EXPECT_FALSE(windows_.created->decorated);
  ASSERT_TRUE(windows_.created->min_size);
  EXPECT_EQ(windows_.created->min_size->width, 150);
  EXPECT_FALSE(windows_.created->x);

  auto with = [&](const char* key, json value) {
    json a = good;
    if (value.is_null()) {
      a.erase(key);
    } else {
      a[key] = std::move(value);
    }
    return a;
  };
  const json bad[] = {
      with("label", "ladder-1"),  // already open
      with("label", ""),
      with("label", "bad label"),
      with("label", "<script>"),
      with("url", "https://evil.test/"),
      with("url", "//evil.test/x"),
      with("url", "javascript:alert(1)"),
      with("url", "/x\ny"),
      with("url", nullptr),
      with("title", nullptr),
      with("width", nullptr),
      with("height", -5),
      with("min_width", "150"),
      with("x", "left"),
      with("decorated", 1),
  };
  for (const auto& args : bad) {
    windows_.created.reset();
    EXPECT_FALSE(call("ladder-1", "window_create", args).ok) << args.dump();
    EXPECT_FALSE(windows_.created) << args.dump();
  }
  EXPECT_TRUE(call("ladder-1", "window_create", with("x", 10.5)).ok);
  EXPECT_EQ(windows_.created->x.value_or(-1), 10.5);
}

TEST(WindowLabels, Validity) {
  for (const char* ok : {"main", "ladder-lz3k9-0-x7q", "a/b:c_d"})
    EXPECT_TRUE(valid_window_label(ok)) << ok;
  for (const char* no : {"", "a b", "é", "a.b", "a\n"}) EXPECT_FALSE(valid_window_label(no)) << no;
  EXPECT_FALSE(valid_window_label(std::string(129, 'a')));
}

// A window as the host builds it: its view's parts, the program's own commands and the
// host operations. Each command is claimed once (a second claim throws at start-up), and
// every declared command has a handler in a ladder window.
TEST(WindowCommands, AFullWindowRegistersEveryDeclaredCommandExactlyOnce) {
  runtime::FakeRuntime rt;
  wallet::testing::MemoryStore store;
  vault::Vault vault(store);
  app::Services services{rt, std::make_shared<foundation::PreferenceStore>(),
                         std::make_shared<foundation::BroadcastHub>(rt)};
  services.vault = &vault;
  foundation::testing::RecordingSink sink;
  RecordingWindows windows;

  for (const std::string url : {"/markets", "/ladder?token=1&popup=true"}) {
    app::ViewContext view(services, "main", url, sink);
    ASSERT_NO_THROW(register_host_operations(view.commands(), windows, LinkOrigins{})) << url;
    // The one command the GTK window adds itself.
    view.commands().add<protocol::cmd::CspViolation>(
        bridge::Access::View, [](const CallContext&, const json&, bridge::ReplyFn reply) {
          reply(CallResult::success());
        });
    EXPECT_THROW(register_host_operations(view.commands(), windows, LinkOrigins{}),
                 std::logic_error)
        << "registering the host operations again";
    EXPECT_THROW(vault::register_vault_commands(view.commands(), vault), std::logic_error)
        << "the vault's commands come with the view already";

    bridge::ProtocolInfo declared;
    bridge::add_commands(declared, foundation::protocol::Commands{});
    bridge::add_commands(declared, vault::protocol::Commands{});
    bridge::add_commands(declared, wallet::protocol::Commands{});
    bridge::add_commands(declared, orders::protocol::Commands{});
    // The orders panel's commands come with every window that is not a ladder window.
    bridge::add_commands(declared, orders::protocol::MarketsCommands{});
    if (url == "/markets") bridge::add_commands(declared, markets::protocol::Commands{});
    bridge::add_commands(declared, trading::protocol::Commands{});
    bridge::add_commands(declared, host::protocol::Commands{});
    if (view.ladder() != nullptr) bridge::add_commands(declared, ladder::protocol::Commands{});
    for (const auto& c : declared.commands) {
      EXPECT_TRUE(view.commands().has(c.name)) << c.name << " has no handler on " << url;
    }
  }
}

}  // namespace
}  // namespace quorvane::host
