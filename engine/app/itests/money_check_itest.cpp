// The money check: two ladder windows of one account (one on each outcome of a market) live
// against the exchange simulator while random sequences of orders, partial fills, sells,
// cancels, failed trades, duplicate deliveries and the user channel's documented variations
// run. Afterwards each window's position (both tokens) and realised result must equal the
// simulator's own ledger for the account: within a millionth of a share and half a cent.
// A failing seed prints the steps that broke it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/view_context.h"
#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "ladder/ladder_trading.h"
#include "ladder/ladder_view.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "runtime/soup_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::app {
namespace {

using nlohmann::json;
using relay::testing::simulator_call;
using relay::testing::spin_until;

struct NullSink : bridge::ViewSink {
  void push(std::string) override {}
};

double number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return std::stod(v.get<std::string>());
  return 0;
}

class MoneyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
  }

  std::optional<json> call(const std::string& path, const json& body = json(),
                           const std::string& method = "") {
    return simulator_call(rt_, control_ + path, body, method);
  }

  void pause(runtime::Millis ms) {
    bool done = false;
    runtime::Timer t = rt_.set_timeout(ms, [&] { done = true; });
    spin_until(
        rt_, [&] { return done; }, ms + 5'000);
  }

  runtime::SoupRuntime rt_;
  std::string control_;
};

/// One seed's market, account and windows.
struct Session {
  std::string condition;
  std::string token;
  std::string opp;
  double tick = 0.01;
  json account;
  std::unique_ptr<wallet::testing::MemoryStore> secrets;
  std::unique_ptr<vault::Vault> vault;
  std::unique_ptr<Services> services;
  NullSink sink;
  std::vector<std::unique_ptr<ViewContext>> windows;
  std::ostringstream steps;
  int next_id = 1;
};

TEST_F(MoneyCheck, EveryLadderAgreesWithTheExchangeLedgerAfterRandomSequences) {
  // The check means something only when money moved.
  int fills = 0, failed = 0, realised = 0;
  for (const unsigned seed : {11u, 23u, 37u, 41u, 59u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    ASSERT_TRUE(call("/scenario", json{{"seed", seed}, {"activity", false}}));
    ASSERT_TRUE(call("/settlement", json{{"auto", false}}));
    // The user channel as Polymarket documents it, in one of its spellings.
    json rule{{"omitTraderSide", pick(2) == 0},
              {"omitMakerSide", pick(2) == 0},
              {"statusPrefix", pick(2) == 0},
              {"lowerCase", pick(2) == 0},
              {"timestamps", pick(2) == 0 ? "seconds" : "milliseconds"},
              {"nullAssociateTrades", pick(2) == 0}};
    ASSERT_TRUE(call("/user-channel", rule));

    auto state = call("/state");
    ASSERT_TRUE(state);
    Session s;
    for (const json& m : (*state)["markets"]) {
      if (m.value("negRisk", false) || m["tokens"].size() != 2) continue;
      s.condition = m["conditionId"];
      s.token = m["tokens"][0];
      s.opp = m["tokens"][1];
      s.tick = number(m["tickSize"]);
      break;
    }
    ASSERT_FALSE(s.condition.empty());
    // Shares only from fills: shares given at the start have no cost the ledger could
    // average.
    auto made = call("/accounts", json{{"collateral", 500}, {"apiKey", true}, {"relay", true}});
    ASSERT_TRUE(made);
    s.account = *made;
    const std::string signer = s.account["signer"];

    s.secrets = std::make_unique<wallet::testing::MemoryStore>();
    s.vault = std::make_unique<vault::Vault>(*s.secrets);
    ASSERT_FALSE(s.vault->arm_signing_key(s.account["privateKey"].get<std::string>(), false));
    const json& c = s.account["credentials"];
    ASSERT_FALSE(vault::arm_l2_credentials(*s.vault,
                                           {{"funder", s.account["funder"]},
                                            {"signatureType", s.account["signatureType"]},
                                            {"key", c["key"]},
                                            {"secret", c["secret"]},
                                            {"passphrase", c["passphrase"]}},
                                           false));
    auto prefs = std::make_shared<foundation::PreferenceStore>();
    s.services = std::make_unique<Services>(
        Services{rt_, prefs, std::make_shared<foundation::BroadcastHub>(rt_), s.vault.get()});
    // Odd seeds talk to Polymarket straight, even ones through the relay.
    {
      foundation::StorageArea area(*prefs, "setup");
      (void)area.set(foundation::keys::transport, seed % 2 ? "direct" : "indirect");
    }
    for (const auto& [mine, other] : {std::pair{s.token, s.opp}, std::pair{s.opp, s.token}}) {
      const std::string url = "/ladder?token=" + mine + "&opp=" + other + "&cond=" + s.condition +
                              "&popup=true&title=t";
      s.windows.push_back(std::make_unique<ViewContext>(
          *s.services, "ladder-" + std::to_string(s.windows.size() + 1), url, s.sink));
      auto& w = *s.windows.back();
      w.commands().dispatch(
          w.call_context(),
          json{{"id", s.next_id++}, {"cmd", "view_ready"}, {"args", json::object()}}.dump(),
          [](std::string) {});
    }
    auto trading = [&](std::size_t i) { return s.windows[i]->ladder()->trading(); };
    ASSERT_TRUE(spin_until(rt_, [&] {
      for (std::size_t i = 0; i < s.windows.size(); ++i) {
        auto* t = trading(i);
        if (!t || t->user_stream().status() != orders::StreamStatus::live) return false;
        if (s.windows[i]->ladder()->store().state().bookStatus != marketdata::BookStatus::live) {
          return false;
        }
      }
      return true;
    })) << "the windows did not go live";

    auto book = [&](const std::string& token) { return call("/books/" + token).value_or(json()); };
    auto click = [&](std::size_t w, const std::string& side, double price) {
      s.steps << "  window " << w << " " << side << " at " << price << "\n";
      auto& ctx = *s.windows[w];
      ctx.commands().dispatch(ctx.call_context(),
                              json{{"id", s.next_id++},
                                   {"cmd", "ladder_trade"},
                                   {"args", {{"side", side}, {"price", price}, {"badge", nullptr}}}}
                                  .dump(),
                              [](std::string) {});
    };
    std::vector<std::string> trades;

    // The opening: shares of the window's outcome bought through a resting order, so that
    // the sells that follow have something to sell.
    {
      const double bid = number(book(s.token)["bestBid"]);
      click(0, "back", bid);
      ASSERT_TRUE(spin_until(rt_, [&] {
        auto l = call("/accounts/" + signer + "/ledger?condition=" + s.condition);
        return l && !(*l)["openOrders"].empty();
      })) << "the opening order never rested";
      s.steps << "  trade-through SELL 10 at " << bid << "\n";
      auto done = call("/markets/" + s.condition + "/trade-through", json{{"token", s.token},
                                                                          {"side", "SELL"},
                                                                          {"price", bid},
                                                                          {"size", 10},
                                                                          {"account", signer}});
      ASSERT_TRUE(done && !(*done)["tradeIDs"].empty()) << (done ? done->dump() : "no answer");
      for (const auto& id : (*done)["tradeIDs"]) trades.push_back(id);
      ++fills;
      pause(300);
    }
    // Weighted: trades through the book come most often, so that fills dominate.
    constexpr int kOps[] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5};
    for (int step = 0; step < 18; ++step) {
      const std::size_t w = static_cast<std::size_t>(pick(2));
      const std::string& mine = w == 0 ? s.token : s.opp;
      const std::string& other = w == 0 ? s.opp : s.token;
      switch (kOps[pick(static_cast<int>(std::size(kOps)))]) {
        case 0: {  // a back that rests under the best ask
          const double bid = number(book(mine)["bestBid"]);
          const double p = std::round((bid - s.tick * pick(3)) * 1e6) / 1e6;
          if (p > s.tick) click(w, "back", p);
          break;
        }
        case 1: {  // a lay: a buy of the other outcome that rests
          const double bid = number(book(other)["bestBid"]);
          const double q = std::round((bid - s.tick * pick(3)) * 1e6) / 1e6;
          if (q > s.tick) click(w, "lay", std::round((1 - q) * 1e6) / 1e6);
          break;
        }
        case 2: {  // a sell that rests over the best bid
          const double ask = number(book(mine)["bestAsk"]);
          const double p = std::round((ask + s.tick * pick(2)) * 1e6) / 1e6;
          if (p < 1 - s.tick) {
            s.steps << "  window " << w << " sells 6 at " << p << "\n";
            orders::SellRequest r;
            r.token = mine;
            r.price = p;
            r.size = 6;
            r.rotulo = "t";
            r.tick = s.tick;
            trading(w)->submitter().spawn_sell(std::move(r));
          }
          break;
        }
        case 3: {  // the market trades through the trader's resting orders, partly
          auto ledger = call("/accounts/" + signer + "/ledger?condition=" + s.condition);
          if (!ledger || (*ledger)["openOrders"].empty()) break;
          // Sells first when there are any: a sale is what realises a result.
          std::vector<json> open;
          for (const auto& o : (*ledger)["openOrders"]) {
            if (o["side"] == "SELL") open.push_back(o);
          }
          if (open.empty() || pick(3) == 0) {
            open.assign((*ledger)["openOrders"].begin(), (*ledger)["openOrders"].end());
          }
          const json& o = open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
          const double size = 5 + pick(8);
          const std::string side = o["side"] == "BUY" ? "SELL" : "BUY";
          s.steps << "  trade-through " << side << " " << size << " at " << o["price"] << " on "
                  << o["tokenId"].get<std::string>().substr(0, 6) << "\n";
          auto done =
              call("/markets/" + s.condition + "/trade-through", json{{"token", o["tokenId"]},
                                                                      {"side", side},
                                                                      {"price", o["price"]},
                                                                      {"size", size},
                                                                      {"account", signer}});
          if (done && (*done)["tradeIDs"].is_array()) {
            for (const auto& id : (*done)["tradeIDs"]) trades.push_back(id);
            if (!(*done)["tradeIDs"].empty()) ++fills;
          }
          break;
        }
        case 4: {  // a trade fails, or is delivered again
          if (trades.empty()) break;
          const std::string id =
              trades[static_cast<std::size_t>(pick(static_cast<int>(trades.size())))];
          if (pick(2) == 0) {
            s.steps << "  trade " << id.substr(0, 8) << " FAILED\n";
            if (call("/trades/" + id + "/status", json{{"status", "FAILED"}})) ++failed;
          } else {
            s.steps << "  trade " << id.substr(0, 8) << " delivered again\n";
            (void)call("/trades/" + id + "/resend", json::object());
          }
          break;
        }
        case 5: {  // the trader cancels what rests on a row
          auto* t = trading(w);
          const auto working = t->working_orders();
          if (working.empty()) break;
          const auto& o = working[static_cast<std::size_t>(pick(static_cast<int>(working.size())))];
          const double p = o.asset_id == mine ? o.price.to_double() : 1 - o.price.to_double();
          s.steps << "  window " << w << " cancels at " << p << "\n";
          auto& ctx = *s.windows[w];
          ctx.commands().dispatch(ctx.call_context(),
                                  json{{"id", s.next_id++},
                                       {"cmd", "ladder_cancel_at"},
                                       {"args", {{"price", p}, {"badge", nullptr}}}}
                                      .dump(),
                                  [](std::string) {});
          break;
        }
      }
      pause(300);
    }

    // The exchange's word, and each window's, until they agree (fills settle on the socket;
    // the REST refresh may take its quiet period).
    auto ledger = [&] { return call("/accounts/" + signer + "/ledger?condition=" + s.condition); };
    std::string why;
    auto agree = [&] {
      auto l = ledger();
      if (!l) {
        why = "no ledger";
        return false;
      }
      double held_token = 0, held_opp = 0;
      for (const auto& t : (*l)["tokens"]) {
        if (t["tokenId"] == s.token) held_token = number(t["shares"]);
        if (t["tokenId"] == s.opp) held_opp = number(t["shares"]);
      }
      const double realized = number((*l)["realized"]);
      for (std::size_t i = 0; i < s.windows.size(); ++i) {
        const auto& out = trading(i)->position().output();
        const double size = out.position ? out.position->size : 0;
        const double opp = out.position ? out.position->oppSize : 0;
        const double want_size = i == 0 ? held_token : held_opp;
        const double want_opp = i == 0 ? held_opp : held_token;
        if (std::abs(size - want_size) > 1e-6 || std::abs(opp - want_opp) > 1e-6 ||
            std::abs(out.realized - realized) > 0.005) {
          std::ostringstream o;
          o << "window " << i << ": shares " << size << "/" << opp << " realised " << out.realized
            << "; ledger " << want_size << "/" << want_opp << " realised " << realized;
          why = o.str();
          return false;
        }
      }
      return true;
    };
    const bool ok = spin_until(
        rt_,
        [&] {
          if (agree()) return true;
          pause(500);
          return false;
        },
        40'000);
    EXPECT_TRUE(ok) << why << "\nsteps of seed " << seed << ":\n" << s.steps.str();
    std::cout << "seed " << seed << ":\n" << s.steps.str();
    if (auto l = ledger(); l && std::abs(number((*l)["realized"])) > 0.005) ++realised;
    // Windows go before the services and vault they use.
    s.windows.clear();
  }
  std::cout << fills << " fills, " << failed << " failed trades, " << realised
            << " seeds with a realised result\n";
  EXPECT_GT(fills, 0);
  EXPECT_GT(failed, 0);
  EXPECT_GT(realised, 0);
}

}  // namespace
}  // namespace quorvane::app
