#include "ladder/ladder_diag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/view_foundation.h"
#include "ladder/ladder_panel.h"
#include "ladder/ladder_trading.h"
#include "ladder/ladder_view.h"
#include "relay/tests/client_fixture.h"
#include "runtime/fake_runtime.h"
#include "trading/account.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::ladder {
namespace {

using foundation::protocol::DiagCopyResult;
using nlohmann::json;

constexpr const char* kFunder = "0x12ab567890abcdef1234567890abcdef1234cdef";
constexpr const char* kCond = "0x00000000000000000000000000000000000000000000000000000000c0ffee";

TEST(DiagnosticsSnapshot, EveryFieldFromAKnownState) {
  DiagSources s;
  s.servidor = "sp-2";
  s.servidorMotivo = "atribuido · há 12s";
  s.versao = "0.1.25";
  s.armazenamentoKB = 37;
  s.carteira = "deposit-wallet";
  s.condition = kCond;
  s.transporte = "auto";
  s.ws = "live";
  s.eventos = 1234;
  s.ultimoHaMs = 250;
  s.tick = 0.01;
  s.linhas = 99;
  s.agrupado = false;
  orders::PositionOutput out;
  out.position = orders::LadderPosition{12.346, 0.41234567, 0, 0};
  out.realized = -1.2349;
  out.displayed = -1.30001;
  out.fee_total = 0.065049;
  out.unsided = 2;
  s.position = out;
  s.coverage = true;
  EXPECT_EQ(diagnostics_snapshot(s).dump(),
            R"({"build":"melhorias-2026-10-18","servidor":"sp-2",)"
            R"("servidorMotivo":"atribuido · há 12s","versao":"0.1.25","armazenamentoKB":37,)"
            R"("carteira":"deposit-wallet","mercado":"c0ffee","transporte":"auto","ws":"live",)"
            R"("book":{"eventos":1234,"ultimoHaMs":250},)"
            R"("grade":{"tick":0.01,"linhas":99,"agrupado":false},)"
            R"("posicao":{"back":12.35,"backMed":0.4123,"lay":0.0,"layMed":0.0},)"
            R"("realizado":-1.23,"realizadoExibido":-1.3,"taxaSessao":0.065,)"
            R"("fillsSemLado":2,"taxaCobertura":true})");

  // A window that does not trade, with nothing known yet.
  DiagSources bare;
  const auto snap = diagnostics_snapshot(bare);
  for (const char* field : {"armazenamentoKB", "posicao", "realizado", "realizadoExibido",
                            "taxaSessao", "fillsSemLado", "taxaCobertura"}) {
    EXPECT_TRUE(snap.at(field).is_null()) << field;
  }
  EXPECT_EQ(snap.at("mercado"), "");
  EXPECT_EQ(json::parse(snap.at("book").dump()), (json{{"eventos", 0}, {"ultimoHaMs", -1}}));
}

TEST(DiagnosticsSnapshot, WalletKindNamesTheCredentialRecordsSignatureType) {
  struct Case {
    json record;  ///< null: none held
    const char* kind;
  };
  const Case cases[] = {
      {nullptr, "sem-login"},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 1}}, "email-proxy"},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 2}}, "metamask-safe"},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 3}}, "deposit-wallet"},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 7}}, "tipo-7"},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 0}}, "tipo-0"},
  };
  for (const auto& c : cases) {
    wallet::testing::MemoryStore secrets;
    vault::Vault vault(secrets);
    if (!c.record.is_null()) {
      ASSERT_FALSE(vault::arm_l2_credentials(vault, c.record, false));
    }
    EXPECT_EQ(wallet_kind(&vault), c.kind) << c.record.dump();
  }
  EXPECT_EQ(wallet_kind(nullptr), "?");
}

using Sink = foundation::testing::RecordingSink;

// A ladder window that trades: the view with a vault and a wallet, on scripted HTTP.
struct TradingWindow {
  runtime::FakeRuntime rt;
  Sink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  foundation::ViewFoundation foundation{std::make_shared<foundation::PreferenceStore>(), rt,
                                        "ladder-1", commands, publisher};
  trading::Account account{rt, foundation.prefs().raw(), foundation.diag(), true,
                           relay::testing::test_endpoints()};
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, account.client(), {}};
  std::unique_ptr<LadderView> view;

  void open(DiagCopyFn copy = {}) {
    LadderViewDeps deps{
        rt,     foundation.prefs(), foundation.language(), foundation.diag(), commands, publisher,
        account};
    deps.vault = &vault;
    deps.wallet = &wallet;
    deps.copy_diagnostics = std::move(copy);
    view = std::make_unique<LadderView>(
        deps, std::string("/ladder?token=T&opp=O&cond=") + kCond + "&title=Jogo");
    view->start();
  }
  json call(const std::string& cmd, const json& args = json::object()) {
    std::vector<std::string> replies;
    commands.dispatch({"ladder-1"}, json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump(),
                      [&](std::string r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u) << cmd;
    return replies.empty() ? json() : json::parse(replies[0]);
  }
  json frame(const std::string& topic) {
    rt.advance(bridge::TopicPublisher::kFrameMs);
    return sink.last(topic).value_or(json());
  }
  std::string toast_title() {
    const json meta = frame("ladder");
    return meta.is_object() && meta["toast"].is_object()
               ? meta["toast"]["title"]["key"].get<std::string>()
               : std::string();
  }
  void set_layout(const json& patch) {
    LayoutRecord record(foundation.prefs());
    record.update(patch);
  }
};

TEST(LadderDiagCopy, TheToastSaysWhereTheTextWent) {
  {
    // Without the host's clipboard the text goes back to the page, which reports.
    TradingWindow w;
    w.open();
    const json reply = w.call("ladder_diag_copy");
    EXPECT_EQ(reply["ok"]["copied"], false);
    const std::string text = reply["ok"]["text"];
    EXPECT_NE(text.find("\n# {\"build\":\"melhorias-2026-10-18\",\"servidor\":\"central\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"mercado\":\"c0ffee\""), std::string::npos);
    EXPECT_EQ(w.toast_title(), "") << "the page has not copied yet";
    w.call("ladder_diag_copied", {{"copied", false}});
    EXPECT_EQ(w.toast_title(), "ladder.avisos.diagConsole");
    w.call("ladder_diag_copied", {{"copied", true}});
    EXPECT_EQ(w.toast_title(), "ladder.avisos.diagCopiado");
  }
  {
    TradingWindow w;
    json given;
    w.open([&](const foundation::DiagData& snapshot, auto done) {
      given = json::parse(snapshot.dump());
      done(DiagCopyResult{true, std::nullopt});
    });
    EXPECT_EQ(w.call("ladder_diag_copy")["ok"], (json{{"copied", true}}));
    EXPECT_EQ(given["carteira"], "sem-login");
    EXPECT_EQ(given["ws"], "offline");
    EXPECT_EQ(given["grade"], (json{{"tick", 0.01}, {"linhas", 99}, {"agrupado", true}}));
    EXPECT_EQ(w.toast_title(), "ladder.avisos.diagCopiado");
  }
}

TEST(LadderDiagLabel, ShortAddressOnceTheFunderIsKnownThenTheNickname) {
  TradingWindow w;
  w.rt.on("GET", std::string(relay::testing::kRelay) + "/nickname/" + kFunder, 200,
          R"({"nickname":"  Zé das Odds "})", {}, 100);
  w.open();
  EXPECT_EQ(w.foundation.diag().label(), "") << "no account yet";
  ASSERT_FALSE(vault::arm_l2_credentials(
      w.vault, {{"key", "k"}, {"funder", kFunder}, {"signatureType", 3}}, false));
  w.rt.advance(LadderDiag::kAccountCheckMs - 1);
  EXPECT_EQ(w.foundation.diag().label(), "");
  w.rt.advance(1);
  EXPECT_EQ(w.foundation.diag().label(), "0x12ab…cdef");
  w.rt.advance(100);
  EXPECT_EQ(w.foundation.diag().label(), "Zé das Odds");
}

TEST(LadderDiagLabel, WithoutANicknameTheShortAddressStays) {
  TradingWindow w;
  w.rt.on("GET", std::string(relay::testing::kRelay) + "/nickname/" + kFunder, 404, "{}");
  ASSERT_FALSE(vault::arm_l2_credentials(
      w.vault, {{"key", "k"}, {"funder", kFunder}, {"signatureType", 1}}, false));
  w.open();
  w.rt.advance(1'000);
  EXPECT_EQ(w.foundation.diag().label(), "0x12ab…cdef");
}

// The user stream's messages of an own order placed and then taken, as the exchange sends
// them.
json placement(const char* id, const char* side) {
  return json{{"event_type", "order"}, {"id", id},         {"asset_id", "T"},
              {"side", side},          {"price", "0.5"},   {"original_size", "10"},
              {"size_matched", "0"},   {"status", "LIVE"}, {"type", "PLACEMENT"}};
}
json taken(const char* trade, const char* order, const char* side) {
  return json{
      {"event_type", "trade"}, {"id", trade},  {"trader_side", "TAKER"}, {"taker_order_id", order},
      {"asset_id", "T"},       {"side", side}, {"size", "10"},           {"price", "0.5"},
      {"status", "MATCHED"}};
}

TEST(LadderPanelWiring, RememberedFillsShowAtOnceAndEachNewFillChimesWhileSoundIsOn) {
  TradingWindow w;
  // A fill this market saw in an earlier window, 90 s ago.
  const json entry = {{"q", "20"}, {"p", "0.4"}, {"s", "SELL"},
                      {"a", "T"},  {"t", false}, {"em", w.rt.now_ms() - 90'000}};
  const json seen = {{"at", w.rt.now_ms()},
                     {"fills", json::array({json::array({"k-old", entry})})}};
  ASSERT_EQ(w.foundation.prefs().raw().set(foundation::keys::fillseen(kCond), seen.dump()),
            foundation::SetResult::Ok);
  w.open();
  json panel = w.frame("ladder_orders");
  ASSERT_EQ(panel["matched"].size(), 1u);
  EXPECT_EQ(
      panel["matched"][0],
      (json{{"key", "k-old"}, {"side", "lay"}, {"odd", "2.50"}, {"amount", "20"}, {"age", "1m"}}));

  auto& fills = w.view->trading()->fills();
  fills.on_text(placement("o1", "BUY").dump());
  fills.on_text(taken("t1", "o1", "BUY").dump());
  panel = w.frame("ladder_orders");
  ASSERT_EQ(panel["matched"].size(), 2u);
  EXPECT_EQ(panel["matched"][0]["side"], "back") << "newest first";
  EXPECT_EQ(panel["matched"][0]["age"], "0s");
  EXPECT_EQ(w.sink.of("ladder_chime"), (std::vector<json>{{{"kind", "buy"}}}));

  w.set_layout({{"sound", false}});
  fills.on_text(placement("o2", "SELL").dump());
  fills.on_text(taken("t2", "o2", "SELL").dump());
  w.frame("ladder_chime");
  EXPECT_EQ(w.sink.of("ladder_chime").size(), 1u) << "silent with the sound off";
  w.set_layout({{"sound", true}});
  fills.on_text(placement("o3", "SELL").dump());
  fills.on_text(taken("t3", "o3", "SELL").dump());
  w.frame("ladder_chime");
  EXPECT_EQ(w.sink.of("ladder_chime").back(), (json{{"kind", "sell"}}));
}

TEST(LadderPanelWiring, AStaleOrderBlinksTheWindowUntilThePageReportsAPress) {
  TradingWindow w;
  w.set_layout({{"avisoPlantadaSeg", 2}});
  w.open();
  EXPECT_EQ(w.frame("ladder_alert"), (json{{"blink", false}}));
  relay::Order resting{"o1",
                       "T",
                       relay::Side::buy,
                       *relay::Decimal::parse("0.5"),
                       *relay::Decimal::parse("10"),
                       relay::Decimal(),
                       "LIVE"};
  w.view->set_orders({resting});
  w.rt.advance(2'000);
  EXPECT_EQ(w.frame("ladder_alert"), (json{{"blink", true}}));
  EXPECT_EQ(w.sink.of("ladder_chime"), (std::vector<json>{{{"kind", "stale"}}}));
  EXPECT_EQ(w.frame("ladder_orders")["unmatched"][0]["id"], "o1");

  w.call("ladder_stale_ack");
  EXPECT_EQ(w.frame("ladder_alert"), (json{{"blink", false}}));
  w.set_layout({{"avisoPlantadaSeg", 0}});
  w.rt.advance(10'000);
  EXPECT_EQ(w.frame("ladder_alert"), (json{{"blink", false}}));
}

}  // namespace
}  // namespace quorvane::ladder
