#include "markets/account_panels.h"

#include <gtest/gtest.h>

#include "foundation/broadcast_hub.h"
#include "foundation/preferences.h"
#include "foundation/tests/recording_sink.h"
#include "markets/ladder_link.h"
#include "relay/tests/client_fixture.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;
using relay::Position;
using relay::TransportMode;
using relay::testing::kData;
using relay::testing::kRelay;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFunder = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

std::string relay_url(std::string_view path) { return std::string(kRelay) + std::string(path); }
std::string positions_url() { return relay_url("/order/positions?wallet=") + kFunder; }

Position position(const json& record) {
  auto p = relay::parse_position(record);
  EXPECT_TRUE(p) << record.dump();
  return p.value_or(Position{});
}

std::vector<std::string> tokens(const std::vector<Position>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.token_id);
  return out;
}

// ---- formats and titles

TEST(PanelFormats, MoneyCentsAndPercentFollowTheLanguage) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {money_format(4, false, false), "$4.00"},
      {money_format(1, true, false), "+$1.00"},
      {money_format(0, true, false), "+$0.00"},
      {money_format(-1234.567, true, false), "-$1,234.57"},
      {money_format(-1234.567, false, true), "-$1.234,57"},
      {money_format(1234567.5, false, true), "$1.234.567,50"},
      {cents_format(0.4, false), "40.0¢"},
      {cents_format(0.555, true), "55,5¢"},
      {cents_format(0, false), "0.0¢"},
      {percent_format(25, false), "+25.00%"},
      {percent_format(-12.5, true), "-12,50%"},
      {percent_format(0, false), "0.00%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PanelFormats, LadderTitleSplitsAtTheFirstColon) {
  struct Case {
    const char* title;
    const char* outcome;
    const char* want;
  };
  const Case cases[] = {
      {"Lakers vs. Celtics: Total 210.5", "Over", "Lakers vs. Celtics — Total 210.5 · Over"},
      {"  NBA :  Game 7: Who wins?  ", "Yes", "NBA — Game 7: Who wins? · Yes"},
      {"Will it rain tomorrow?", "No", "Will it rain tomorrow? · No"},
  };
  for (const auto& c : cases) EXPECT_EQ(position_ladder_title(c.title, c.outcome), c.want);
}

// ---- sums

TEST(PositionSums, BareRecordDerivesInvestedValueAndProfit) {
  const auto split = split_positions(
      {position({{"asset", "1"}, {"size", 10}, {"avg_price", 0.4}, {"cur_price", "0.5"}})});
  const auto panel = positions_panel(split, false, false);
  ASSERT_EQ(panel.active.size(), 1u);
  EXPECT_EQ(split.totals.invested.text(), "4");
  const auto& row = panel.active[0];
  EXPECT_EQ(row.prices, "40.0¢→50.0¢");
  EXPECT_EQ(row.value, "$5.00");
  EXPECT_EQ(row.pnl, "+$1.00");
  EXPECT_EQ(row.pct, "+25.00%");
  EXPECT_TRUE(row.up);
  EXPECT_EQ(panel.total, "$5.00");
  EXPECT_EQ(panel.pnl, "+$1.00");
  EXPECT_EQ(panel.pct, "+25.00%");
}

TEST(PositionSums, SplitsOrdersAndSumsOnlyWhatIsInPlay) {
  auto rec = [](const char* token, double value, double invested, double pnl, bool redeemable) {
    return position({{"asset", token},
                     {"size", 1},
                     {"currentValue", value},
                     {"initialValue", invested},
                     {"cashPnl", pnl},
                     {"redeemable", redeemable}});
  };
  const auto split = split_positions({
      rec("a-small", 2, 3, -1, false),
      rec("a-tie-low", 5, 1, 4, false),
      rec("a-tie-high", 5, 6, -1, false),
      rec("s-dust", 0.005, 1, -0.995, true),
      rec("s-cent", 0.01, 1, -0.99, true),
      rec("s-big-loss", 0, 8, -8, true),
      rec("s-small-loss", 0, 1, -1, true),
      // "true" as text is not true: still in play.
      position({{"asset", "a-text"}, {"size", 1}, {"redeemable", "true"}}),
  });
  EXPECT_EQ(tokens(split.active),
            (std::vector<std::string>{"a-tie-high", "a-tie-low", "a-small", "a-text"}));
  EXPECT_EQ(tokens(split.settled),
            (std::vector<std::string>{"s-cent", "s-dust", "s-big-loss", "s-small-loss"}));
  EXPECT_EQ(split.to_redeem, 1u) << "a settled position worth 0.005 is not to redeem";
  EXPECT_EQ(split.totals.count, 4u);
  EXPECT_EQ(split.totals.value.text(), "12");
  EXPECT_EQ(split.totals.invested.text(), "10");
  EXPECT_EQ(split.totals.pnl.text(), "2");
  EXPECT_DOUBLE_EQ(split.totals.pct, 20);

  const auto panel = positions_panel(split, true, true);
  EXPECT_EQ(panel.toRedeem, 1);
  EXPECT_EQ(panel.settled.size(), 4u);
  EXPECT_EQ(panel.total, "$12,00");
  EXPECT_EQ(panel.active[2].pnl, "-$1,00");
  EXPECT_FALSE(panel.active[2].up);

  const auto empty = split_positions({});
  EXPECT_DOUBLE_EQ(empty.totals.pct, 0) << "nothing invested";
  EXPECT_EQ(positions_panel(empty, false, false).pct, "0.00%");
}

TEST(OrderRows, SideOddAndFill) {
  auto order = [](const char* side, const char* price) {
    return relay::parse_order(json{{"id", "0x1"},
                                   {"asset_id", "7"},
                                   {"side", side},
                                   {"price", price},
                                   {"original_size", "10"},
                                   {"size_matched", "2.5"}})
        .value();
  };
  const auto buy = order_row(order("BUY", "0.52"));
  EXPECT_EQ(buy.side.value, "back");
  EXPECT_EQ(buy.sideText, "BUY");
  EXPECT_EQ(buy.odd, "odd 1.92");
  EXPECT_EQ(buy.filled, "2.5/10");
  const auto sell = order_row(order("SELL", "0.25"));
  EXPECT_EQ(sell.side.value, "lay");
  EXPECT_EQ(sell.odd, "odd 4.00");
}

// ---- the positions read

TEST(PositionsRead, RoutedByTransportMode) {
  struct Case {
    const char* name;
    TransportMode mode;
    int data_status;
    bool ok;
    bool asked_data, asked_relay;
  };
  const Case cases[] = {
      {"indirect asks the relay only", TransportMode::indirect, 200, true, false, true},
      {"direct asks the data API", TransportMode::direct, 200, true, true, false},
      {"direct keeps a refusal", TransportMode::direct, 403, false, true, false},
      {"auto takes the data API", TransportMode::automatic, 200, true, true, false},
      {"auto falls back on 403", TransportMode::automatic, 403, true, true, true},
      {"auto falls back without an answer", TransportMode::automatic, 0, true, true, true},
      {"auto keeps a server error", TransportMode::automatic, 500, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relay::testing::Fixture f;
    f.mode = c.mode;
    // The data API's own names for size, price, cost and profit.
    f.rt.on("GET", std::string(kData) + "/v2/positions*", c.data_status,
            c.data_status == 200 ? R"({"data":[{"asset":"d1","current_size":"4",
              "current_price":"0.5","entry_cost_usdc":"1","unrealized_pnl":"1",
              "title":"From data"}]})"
                                 : "{}");
    f.rt.on("GET", positions_url(), 200, R"([{"token_id":"r1","size":"3","title":"From relay"}])");
    const auto read = f.run(read_positions(f.client, kFunder));
    ASSERT_EQ(bool(read), c.ok);
    EXPECT_EQ(f.sent_to(std::string(kData) + "/v2/positions?user=" + kFunder + "&limit=1000") > 0,
              c.asked_data);
    EXPECT_EQ(f.sent_to(positions_url()) > 0, c.asked_relay);
    if (!read) continue;
    ASSERT_EQ(read->size(), 1u);
    const Position& p = read->front();
    if (c.asked_relay) {
      EXPECT_EQ(p.token_id, "r1");
    } else {
      EXPECT_EQ(p.token_id, "d1");
      EXPECT_EQ(p.size.text(), "4");
      EXPECT_EQ(p.value.text(), "2");
      EXPECT_EQ(p.invested.text(), "1");
    }
  }
}

TEST(PositionsRead, RelayAnswerThatIsNoListIsEmpty) {
  relay::testing::Fixture f;
  f.rt.on("GET", positions_url(), 200, R"({"positions":[]})");
  const auto read = f.run(read_positions(f.client, kFunder));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
}

// ---- the part

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  foundation::BroadcastHub hub{rt};
  foundation::Preferences prefs{store, "main", rt};
  foundation::Language language{prefs};
  orders::AccountOrdersStore orders_store{rt, prefs, &hub};
  bridge::CommandTable table;
  foundation::testing::RecordingSink sink;
  bridge::TopicPublisher publisher{rt, sink};
  MarketsView assignment{table, servers, [this] {
                           auto a = wallet::trading_account(vault);
                           return a ? a->funder : std::string();
                         }};
  std::optional<AccountPanels> panels;
  json open_orders = json::array();
  std::vector<std::string> cancelled;
  int cancel_status = 200;

  Fixture() {
    // Signed calls travel in the relay's envelope; answered by method and path.
    rt.on("POST", relay_url("/clob/relay"), [this](const runtime::HttpRequest& r) {
      const json env = json::parse(r.body);
      const std::string method = env["method"], path = env["path"];
      runtime::HttpResponse out;
      out.status = 200;
      if (method == "GET" && path.starts_with("/data/orders")) {
        out.body = open_orders.dump();
      } else if (method == "GET" && path.starts_with("/balance-allowance")) {
        out.body = R"({"balance":"1234567890"})";
      } else if (method == "DELETE" && path == "/order") {
        const std::string id = json::parse(env["body"].get<std::string>())["orderID"];
        out.status = cancel_status;
        if (cancel_status == 200) {
          cancelled.push_back(id);
          json left = json::array();
          for (const auto& o : open_orders) {
            if (o["id"] != id) left.push_back(o);
          }
          open_orders = left;
          out.body = json{{"canceled", {id}}}.dump();
        } else {
          out.body = R"({"detail":"recusada"})";
        }
      } else {
        out.status = 404;
      }
      return std::optional(out);
    });
    rt.on("GET", relay_url("/nickname/") + kFunder, 200, R"({"nickname":"Zé"})");
  }

  void arm(bool with_account) {
    ASSERT_FALSE(vault.arm_signing_key(kKey, false));
    json record = {
        {"key", "api-key"}, {"secret", "c2VjcmV0LXNlY3JldC1zZWNyZXQ="}, {"passphrase", "pass"}};
    if (with_account) {
      record["funder"] = kFunder;
      record["signatureType"] = 1;
    }
    ASSERT_FALSE(vault::arm_l2_credentials(vault, record, false));
  }
  void build() {
    panels.emplace(AccountPanelsDeps{
        rt, table, publisher, wallet, client, orders_store, language, &assignment, {}});
  }
  void settle() {
    rt.advance(100);
    publisher.flush();
  }
  bridge::CallResult call(const std::string& name, const json& args = json::object()) {
    std::optional<bridge::CallResult> out;
    table.call(bridge::CallContext{"main"}, name, args,
               [&](bridge::CallResult r) { out = std::move(r); });
    settle();
    EXPECT_TRUE(out) << name << " never answered";
    return out ? *out : bridge::CallResult::failure("unanswered");
  }
  json topic(const std::string& name) { return publisher.current(name); }
};

json order_record(const std::string& id) {
  return json{{"id", id},        {"asset_id", "7"},       {"side", "BUY"},
              {"price", "0.5"},  {"original_size", "10"}, {"size_matched", "0"},
              {"status", "LIVE"}};
}

TEST(AccountPanels, RecognisesTheAccountAndShowsWalletBalanceAndOrders) {
  Fixture f;
  f.arm(true);
  f.open_orders = json::array({order_record("0xa"), order_record("0xb")});
  f.build();
  f.panels->start();
  f.settle();
  const json account = f.topic("markets_account");
  EXPECT_EQ(account["ready"], true);
  EXPECT_EQ(account["walletLabel"], "Zé") << "the nickname replaces the short address";
  EXPECT_EQ(account["balance"], "pUSD 1.234,57");
  EXPECT_EQ(account["openOrders"], 2);
  EXPECT_EQ(f.assignment.assigned_for(), kFunder);

  // Without a nickname the short address stays; amounts follow a change of language.
  Fixture g;
  g.arm(true);
  g.rt.on("GET", relay_url("/nickname/") + kFunder, 404, "{}");
  g.build();
  g.panels->start();
  g.settle();
  EXPECT_EQ(g.topic("markets_account")["walletLabel"], "0x2c75…5c23");
  ASSERT_TRUE(g.language.set("en"));
  g.settle();
  EXPECT_EQ(g.topic("markets_account")["balance"], "pUSD 1,234.57");
}

TEST(AccountPanels, AccountWithoutFunderIsDetectedOnlyWithATokenInTheList) {
  Fixture f;
  f.arm(false);
  f.rt.on("GET", relay_url("/order/account-context*"), 200,
          json{{"funder", kFunder}, {"signature_type", 2}, {"detected", true}}.dump());
  f.build();
  f.panels->start();
  f.settle();
  EXPECT_EQ(f.topic("markets_account")["ready"], false);
  EXPECT_EQ(f.sent_to(relay_url("/order/account-context")), 0u) << "no token: no detection";

  std::string first;
  f.panels->set_first_token([&] { return first; });
  first = "123";
  f.panels->recognise();
  f.settle();
  EXPECT_EQ(f.sent_to(relay_url("/order/account-context")), 1u);
  EXPECT_EQ(f.topic("markets_account")["ready"], true);
  EXPECT_EQ(f.panels->funder(), kFunder);
}

TEST(AccountPanels, WithoutAKeyNothingIsReadAndThePositionsPanelStaysEmpty) {
  Fixture f;
  f.build();
  f.panels->start();
  EXPECT_TRUE(f.call("markets_panels", {{"positions", true}}).ok);
  EXPECT_EQ(f.topic("markets_panels")["positions"], true);
  EXPECT_EQ(f.topic("markets_account")["ready"], false);
  EXPECT_TRUE(f.topic("positions_panel")["active"].empty());
  EXPECT_EQ(f.sent_to(kRelay), 0u);
}

TEST(AccountPanels, FailedPositionsReadToastsAndKeepsTheList) {
  Fixture f;
  f.arm(true);
  f.build();
  f.panels->start();
  f.settle();
  f.rt.on("GET", positions_url(), 200,
          R"([{"asset":"5","size":"10","avg_price":"0.4","cur_price":"0.5",
              "title":"Lakers vs. Celtics: Moneyline","outcome":"Lakers",
              "opposite_token_id":"6","opposite_outcome":"Celtics","condition_id":"0xc",
              "event_id":"77"}])");
  EXPECT_TRUE(f.call("markets_panels", {{"positions", true}}).ok);
  EXPECT_EQ(f.topic("positions_panel")["active"][0]["value"], "$5,00");

  f.rt.on("GET", positions_url(), 500, R"({"detail":"fora do ar"})");
  EXPECT_TRUE(f.call("positions_refresh").ok);
  const json toast = f.topic("markets_toast");
  EXPECT_EQ(toast["title"]["key"], "avisos.erroBuscarPosicoes");
  EXPECT_EQ(toast["description"][0]["text"], "fora do ar");
  EXPECT_EQ(toast["destructive"], true);
  const json panel = f.topic("positions_panel");
  EXPECT_EQ(panel["loading"], false);
  ASSERT_EQ(panel["active"].size(), 1u) << "a failed read keeps the previous list";

  const auto ladder = f.call("position_ladder", {{"tokenId", "5"}});
  ASSERT_TRUE(ladder.ok);
  EXPECT_EQ(ladder.value["token"], "5");
  EXPECT_EQ(ladder.value["title"], "Lakers vs. Celtics — Moneyline · Lakers");
  EXPECT_EQ(ladder.value["link"], ladder_link({"5", "Lakers vs. Celtics — Moneyline · Lakers", "6",
                                               "Celtics", "0xc", "77"}));
  EXPECT_FALSE(f.call("position_ladder", {{"tokenId", "9"}}).ok);
}

TEST(AccountPanels, CancelReadsTheOrdersAgainAndAFailureOnlyToasts) {
  Fixture f;
  f.arm(true);
  f.open_orders = json::array({order_record("0xa"), order_record("0xb")});
  f.build();
  f.panels->start();
  EXPECT_TRUE(f.call("markets_panels", {{"orders", true}}).ok);
  const json panel = f.topic("orders_panel");
  ASSERT_EQ(panel["orders"].size(), 2u);
  EXPECT_EQ(panel["orders"][0]["odd"], "odd 2.00");

  // At once: the panel's own read is young enough to be kept, yet it predates the cancel.
  EXPECT_TRUE(f.call("orders_cancel_row", {{"key", "0xa"}}).ok);
  EXPECT_EQ(f.cancelled, std::vector<std::string>{"0xa"});
  EXPECT_EQ(f.topic("markets_toast")["title"]["key"], "avisos.sucesso");
  ASSERT_EQ(f.topic("orders_panel")["orders"].size(), 1u);
  EXPECT_EQ(f.topic("orders_panel")["orders"][0]["id"], "0xb");
  EXPECT_EQ(f.topic("markets_account")["openOrders"], 1);

  f.rt.advance(AccountPanels::kOrdersMaxAgeMs + 1);
  f.cancel_status = 400;
  const auto reads = f.rt.requests_to(relay_url("/clob/relay")).size();
  EXPECT_TRUE(f.call("orders_cancel_row", {{"key", "0xb"}}).ok);
  const json toast = f.topic("markets_toast");
  EXPECT_EQ(toast["title"]["key"], "avisos.erroCancelar");
  EXPECT_EQ(toast["destructive"], true);
  EXPECT_EQ(f.rt.requests_to(relay_url("/clob/relay")).size(), reads + 1)
      << "a failed cancel reads nothing again";
  EXPECT_EQ(f.topic("orders_panel")["orders"].size(), 1u);
}

}  // namespace
}  // namespace quorvane::markets
