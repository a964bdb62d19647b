#include "ladder/ladder_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/preference_store.h"
#include "relay/tests/run_task.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using foundation::Notice;
using foundation::Phrase;
using nlohmann::json;
using Result = LadderMerge::Result;

constexpr const char* kYes = "111";
constexpr const char* kNo = "222";
constexpr const char* kCondition = "0xcond";

struct Fixture;
runtime::Task<relay::ApiResult<orders::MergeOutcome>> fake_merge(Fixture* f,
                                                                 orders::MergeRequest request,
                                                                 orders::BatchStateFn on_state);
runtime::Task<relay::ApiResult<std::optional<orders::V2WalletState>>> fake_check(Fixture* f);
runtime::Task<relay::ApiResult<std::optional<std::string>>> fake_enable(Fixture* f);

orders::MergeOutcome merged(double cotas) {
  orders::MergeOutcome out;
  out.ok = true;
  out.cotas = cotas;
  out.txId = "tx";
  out.hash = "0xh";
  return out;
}

orders::MergeOutcome refused(std::string motivo, std::optional<std::string> detalhe = {}) {
  orders::MergeOutcome out;
  out.motivo = std::move(motivo);
  out.detalhe = std::move(detalhe);
  return out;
}

struct Fixture {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences prefs{store, "main", rt};
  std::map<std::string, double> free{{kYes, 0}, {kNo, 0}};
  std::optional<std::int64_t> signature_type = 3;
  std::optional<MergeTerms> terms = MergeTerms{false, "v1"};
  bool projecting = false;

  std::vector<orders::MergeRequest> merges;
  orders::MergeOutcome next = merged(1);
  std::optional<std::string> next_error;
  runtime::Millis merge_ms = 500;

  orders::V2WalletState wallet{true, "", 0};
  std::optional<std::string> enable_detail;
  int checks = 0;
  int enables = 0;

  std::vector<Notice> notices;
  std::vector<std::pair<std::string, json>> logged;
  int refreshes = 0;
  int jumps = 0;
  int changes = 0;
  std::unique_ptr<LadderMerge> merge;

  explicit Fixture(std::string opp = kNo) {
    LadderMergePorts ports;
    ports.free_shares = [this](const std::string& token) { return free[token]; };
    ports.signature_type = [this] { return signature_type; };
    ports.known_terms = [this] { return terms; };
    ports.terms = [this]() -> runtime::Task<std::optional<MergeTerms>> { return known(this); };
    ports.merge = [this](orders::MergeRequest r, orders::BatchStateFn s) {
      return fake_merge(this, std::move(r), std::move(s));
    };
    ports.check_v2 = [this] { return fake_check(this); };
    ports.enable_v2 = [this] { return fake_enable(this); };
    ports.merge_started = [this] { ++jumps; };
    ports.refresh_position = [this] { ++refreshes; };
    ports.notify = [this](const Notice& n) { notices.push_back(n); };
    ports.portuguese = [] { return true; };
    ports.projecting = [this] { return projecting; };
    merge = std::make_unique<LadderMerge>(
        LadderMergeDeps{rt, prefs,
                        [this](std::string_view tag, foundation::DiagData data) {
                          logged.emplace_back(std::string(tag), json::parse(data.dump()));
                        },
                        kYes, std::move(opp), kCondition},
        std::move(ports));
    merge->on_change([this] { ++changes; });
  }

  static runtime::Task<std::optional<MergeTerms>> known(Fixture* f) { co_return f->terms; }

  void pairs(double yes, double no) {
    free[kYes] = yes;
    free[kNo] = no;
    merge->recheck();
  }
  void automatic(bool on) { (void)LayoutRecord(prefs).update(json{{"juntarAutomatico", on}}); }

  [[nodiscard]] std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& n : notices) out.push_back(n.title.key);
    return out;
  }
  [[nodiscard]] std::size_t logged_with(std::string_view tag) const {
    std::size_t n = 0;
    for (const auto& [t, d] : logged) n += t == tag ? 1 : 0;
    return n;
  }
};

runtime::Task<relay::ApiResult<orders::MergeOutcome>> fake_merge(Fixture* f,
                                                                 orders::MergeRequest request,
                                                                 orders::BatchStateFn on_state) {
  f->merges.push_back(request);
  if (on_state) on_state("STATE_NEW");
  co_await runtime::sleep(f->rt, f->merge_ms);
  if (f->next_error) co_return relay::ApiError{502, *f->next_error};
  co_return f->next;
}

runtime::Task<relay::ApiResult<std::optional<orders::V2WalletState>>> fake_check(Fixture* f) {
  ++f->checks;
  co_return std::optional<orders::V2WalletState>(f->wallet);
}

runtime::Task<relay::ApiResult<std::optional<std::string>>> fake_enable(Fixture* f) {
  ++f->enables;
  co_await runtime::sleep(f->rt, 1'000);
  co_return f->enable_detail;
}

// ---------------------------------------------------------------- the automatic watcher

TEST(MergeWatcher, MergesOnlyAboveOnePairHeldStillForThreeReadings) {
  struct Case {
    const char* name;
    double yes, no;
    bool merges;
  };
  const Case cases[] = {
      {"exactly one pair", 1.0, 3.0, false},
      {"1.2 pairs", 1.2, 1.5, true},
      {"one side short of a pair", 5.0, 0.9, false},
      {"less than a cent above one", 1.004, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.pairs(c.yes, c.no);
    EXPECT_TRUE(f.merge->watching()) << "any rise opens a watch window";
    f.rt.advance(4'000);
    EXPECT_TRUE(f.merges.empty()) << "two readings are not enough";
    f.rt.advance(2'000);
    ASSERT_EQ(f.merges.size(), c.merges ? 1u : 0u);
    if (c.merges) {
      EXPECT_DOUBLE_EQ(f.merges[0].maxCotas, 1.2);
      EXPECT_EQ(f.merges[0].conditionId, kCondition);
      EXPECT_EQ(f.merges[0].yes, kYes);
      EXPECT_EQ(f.merges[0].no, kNo);
      EXPECT_EQ(f.logged_with("juntar.auto"), 1u);
      EXPECT_EQ(f.logged_with("juntar.clique"), 0u);
    }
    f.rt.advance(200'000);
    EXPECT_EQ(f.merges.size(), c.merges ? 1u : 0u) << "no second merge from the same rise";
    EXPECT_FALSE(f.merge->watching()) << "the window closes after 90 s";
  }
}

TEST(MergeWatcher, ReadingsThatKeepChangingStartOverAndNoRiseNoWatch) {
  Fixture f;
  f.pairs(1.2, 5);
  f.rt.advance(2'000);
  f.pairs(1.5, 5);  // a rise: counted again from this reading on
  f.rt.advance(2'000);
  f.pairs(1.3, 5);  // a fall opens nothing, but breaks the run
  f.rt.advance(4'000);
  EXPECT_TRUE(f.merges.empty());
  f.rt.advance(2'000);
  EXPECT_EQ(f.merges.size(), 1u) << "three equal readings of 1.3";

  Fixture off;
  off.automatic(false);
  off.pairs(3, 3);
  EXPECT_FALSE(off.merge->watching());
  off.rt.advance(60'000);
  EXPECT_TRUE(off.merges.empty());

  Fixture email;
  email.signature_type = 1;
  email.pairs(3, 3);
  email.rt.advance(60'000);
  EXPECT_TRUE(email.merges.empty());
  EXPECT_EQ(email.merge->merge_button(), std::nullopt);

  Fixture lone("");
  lone.pairs(3, 3);
  lone.rt.advance(60'000);
  EXPECT_TRUE(lone.merges.empty()) << "no opposite token";
}

TEST(MergeWatcher, AfterAFailedMergeNoneForTenMinutesWhileTheManualButtonWorks) {
  Fixture f;
  f.next = refused("falhou", "reverted");
  f.pairs(1.2, 1.2);
  f.rt.advance(6'000 + 500);
  ASSERT_EQ(f.merges.size(), 1u);
  ASSERT_FALSE(f.notices.empty());
  EXPECT_EQ(f.notices.back().title.key, "ladder.juntar.erroAuto");
  EXPECT_TRUE(f.notices.back().destructive);
  EXPECT_TRUE(f.notices.back().description.empty());
  const runtime::Millis failed_at = f.rt.now_ms();
  EXPECT_EQ(f.merge->blocked_until(), failed_at + 10 * 60'000);

  f.rt.advance(60'000);
  f.pairs(2, 2);
  EXPECT_FALSE(f.merge->watching()) << "a rise while blocked opens nothing";
  f.rt.advance(8 * 60'000);
  EXPECT_EQ(f.merges.size(), 1u);
  EXPECT_EQ(f.merge->merge_button(), std::nullopt) << "hidden while automatic merging is on";

  // The trader turns automatic merging off and merges by hand.
  f.automatic(false);
  auto button = f.merge->merge_button();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->pairs, "$2.00");
  EXPECT_FALSE(button->busy);
  f.next = merged(2);
  f.notices.clear();
  f.merge->merge_now();
  ASSERT_TRUE(f.merge->merge_button());
  EXPECT_TRUE(f.merge->merge_button()->busy);
  f.merge->merge_now();  // a second click while it runs does nothing
  f.rt.advance(500);
  ASSERT_EQ(f.merges.size(), 2u);
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[0].title, Phrase::of("ladder.juntar.juntando", {"2,00"}));
  EXPECT_EQ(f.notices[1].title, Phrase::of("ladder.juntar.ok", {"2", "2,00"}));
  EXPECT_EQ(f.notices[1].description, std::vector<Phrase>{Phrase::of("ladder.juntar.okAjuda")});
  EXPECT_EQ(f.jumps, 2);

  // Automatic merging on again: the next rise after the ten minutes merges.
  f.automatic(true);
  f.pairs(0, 0);
  f.rt.advance(2 * 60'000);
  ASSERT_GT(f.rt.now_ms(), failed_at + 10 * 60'000);
  f.pairs(1.5, 1.5);
  f.rt.advance(6'000);
  EXPECT_EQ(f.merges.size(), 3u);
}

TEST(MergeWatcher, WhatFollowsAnAutomaticMergeDependsOnHowItEnded) {
  struct Case {
    const char* name;
    orders::MergeOutcome outcome;
    runtime::Millis wait;  // after the merge ends; -1: never again
    bool toast;
  };
  const Case cases[] = {
      {"merged", merged(1.2), 90'000, true},
      {"refused", refused("falhou"), 10 * 60'000, true},
      {"server not ready", refused("nao-configurado"), -1, false},
      {"no pairs after all", refused("sem-pares"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.next = c.outcome;
    f.pairs(1.2, 1.2);
    f.rt.advance(6'000 + 500);
    ASSERT_EQ(f.merges.size(), 1u);
    const runtime::Millis ended = f.rt.now_ms();
    if (c.wait < 0) {
      EXPECT_EQ(f.merge->blocked_until(), LadderMerge::kNever);
    } else {
      EXPECT_EQ(f.merge->blocked_until(), c.wait == 0 ? 0 : ended + c.wait);
    }
    EXPECT_EQ(!f.notices.empty(), c.toast);
    EXPECT_FALSE(f.merge->merging());
  }
}

// ---------------------------------------------------------------- the merge and its button

TEST(MergeButton, ShownForADepositWalletWithAPairWhenNothingElseMerges) {
  struct Case {
    const char* name;
    std::int64_t signature_type;
    double yes, no;
    bool automatic, projecting;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"deposit wallet, merging by hand", 3, 2.349, 7, false, false, "$2.34"},
      {"exactly one pair", 3, 1, 1, false, false, "$1.00"},
      {"under one pair", 3, 0.99, 7, false, false, {}},
      {"automatic merging on", 3, 5, 5, true, false, {}},
      {"an order projected", 3, 5, 5, false, true, {}},
      {"e-mail wallet", 1, 5, 5, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.automatic(c.automatic);
    f.signature_type = c.signature_type;
    f.projecting = c.projecting;
    const int before = f.changes;
    f.pairs(c.yes, c.no);
    const auto button = f.merge->merge_button();
    ASSERT_EQ(button.has_value(), c.shown.has_value());
    if (button) {
      EXPECT_EQ(button->pairs, *c.shown);
      EXPECT_FALSE(button->busy);
      EXPECT_GT(f.changes, before) << "the header hears of it";
    }
  }
}

TEST(ManualMerge, ToastsAndResultsForEveryEnd) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    Result result;
    std::optional<Phrase> description;  // of the destructive toast; none: success
  };
  const Phrase falhou = Phrase::of("ladder.juntar.motivos.falhou");
  const Case cases[] = {
      {"merged", [](Fixture&) {}, Result::ok, {}},
      {"no pairs", [](Fixture& f) { f.next = refused("sem-pares"); }, Result::sem_pares,
       Phrase::of("ladder.juntar.motivos.sem-pares")},
      {"refused with a detail", [](Fixture& f) { f.next = refused("falhou", "STATE_INVALID"); },
       Result::falhou,
       Phrase::nested("ladder.juntar.comDetalhe", {foundation::as_arg(falhou), "STATE_INVALID"})},
      {"wallet unknown", [](Fixture& f) { f.next = refused("carteira-inexistente"); },
       Result::sem_suporte, Phrase::of("ladder.juntar.motivos.carteira-inexistente")},
      {"prep request failed", [](Fixture& f) { f.next_error = std::string(200, 'x'); },
       Result::falhou, Phrase::literal(std::string(160, 'x'))},
      {"market terms unknown", [](Fixture& f) { f.terms.reset(); }, Result::falhou, falhou},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.automatic(false);
    c.setup(f);
    f.free = {{kYes, 3}, {kNo, 2.5}};
    auto result = relay::testing::run_task(f.rt, f.merge->run_merge(false));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.result);
    ASSERT_EQ(f.notices.size(), 2u);
    EXPECT_EQ(f.notices[0].title, Phrase::of("ladder.juntar.juntando", {"2,50"}));
    EXPECT_EQ(f.jumps, 1) << "the realised result may jump";
    EXPECT_EQ(f.logged_with("juntar.clique"), 1u);
    if (!c.description) {
      EXPECT_FALSE(f.notices[1].destructive);
      EXPECT_EQ(f.refreshes, 3) << "the position is read again 2, 6 and 15 s later";
      EXPECT_EQ(f.logged_with("juntar.estado"), 1u);
      continue;
    }
    EXPECT_TRUE(f.notices[1].destructive);
    EXPECT_EQ(f.notices[1].title, Phrase::of("ladder.juntar.erro"));
    EXPECT_EQ(f.notices[1].description, std::vector<Phrase>{*c.description});
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_FALSE(f.merge->merging());
  }

  Fixture none;
  auto nothing = relay::testing::run_task(none.rt, none.merge->run_merge(false));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, Result::sem_pares);
  EXPECT_TRUE(none.merges.empty());
  EXPECT_TRUE(none.notices.empty()) << "no free pairs: nothing at all";
}

TEST(ManualMerge, PositionIsReadAgainTwoSixAndFifteenSecondsLater) {
  Fixture f;
  f.automatic(false);
  f.pairs(2, 2);
  f.merge->merge_now();
  f.rt.advance(500);
  const std::pair<runtime::Millis, int> steps[] = {{1'999, 0}, {1, 1}, {4'000, 2}, {9'000, 3}};
  for (const auto& [at, count] : steps) {
    f.rt.advance(at);
    EXPECT_EQ(f.refreshes, count);
  }
}

// ---------------------------------------------------------------- the newer exchange

TEST(V2Release, TheWalletCheckDecidesBetweenASiteToastAndTheButton) {
  struct Case {
    const char* name;
    std::optional<std::string> versao;
    orders::V2WalletState wallet;
    bool checked;
    std::optional<std::string> toast;
    std::optional<bool> button;
  };
  const Case cases[] = {
      {"older exchange", "v1", {false, "botao", 2}, false, {}, {}},
      {"released", "v2", {true, "", 0}, true, {}, {}},
      {"e-mail wallet", "v2", {false, "site", 2}, true, "ladder.v2.siteTitulo", {}},
      {"server not ready", "v2", {false, "servidor", 1}, true, {}, {}},
      {"deposit wallet", "v2", {false, "botao", 1}, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.terms = MergeTerms{false, c.versao};
    f.wallet = c.wallet;
    f.merge->market_ready();
    f.merge->market_ready();
    f.rt.run_until_idle();
    EXPECT_EQ(f.checks, c.checked ? 1 : 0) << "once per window";
    EXPECT_EQ(f.logged_with("v2.carteira"), c.checked ? 1u : 0u);
    EXPECT_EQ(f.merge->release_button(), c.button);
    if (c.toast) {
      ASSERT_EQ(f.notices.size(), 1u);
      EXPECT_EQ(f.notices[0].title.key, *c.toast);
      EXPECT_TRUE(f.notices[0].destructive);
      EXPECT_EQ(f.notices[0].description,
                std::vector<Phrase>{Phrase::of("ladder.v2.site", {"polymarket.com"})});
    } else {
      EXPECT_TRUE(f.notices.empty());
    }
  }
}

TEST(V2Release, TheButtonReleasesOnceAndStaysAfterAFailure) {
  Fixture f;
  f.terms = MergeTerms{false, "v2"};
  f.wallet = {false, "botao", 2};
  f.merge->market_ready();
  f.rt.run_until_idle();
  ASSERT_EQ(f.merge->release_button(), false);

  f.enable_detail = "servidor ainda não habilitado";
  f.merge->release();
  EXPECT_EQ(f.merge->release_button(), true);
  f.merge->release();  // ignored while releasing
  f.rt.advance(1'000);
  EXPECT_EQ(f.enables, 1);
  EXPECT_EQ(f.merge->release_button(), false) << "still there to try again";
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[0].title, Phrase::of("ladder.v2.liberando"));
  EXPECT_EQ(f.notices[1].title, Phrase::of("ladder.v2.erro"));
  EXPECT_EQ(f.notices[1].description,
            std::vector<Phrase>{Phrase::literal("servidor ainda não habilitado")});
  EXPECT_TRUE(f.notices[1].destructive);

  f.enable_detail.reset();
  f.merge->release();
  f.rt.advance(1'000);
  EXPECT_EQ(f.enables, 2);
  EXPECT_EQ(f.merge->release_button(), std::nullopt);
  EXPECT_EQ(f.notices.back().title, Phrase::of("ladder.v2.ok"));
  EXPECT_FALSE(f.notices.back().destructive);
}

}  // namespace
}  // namespace quorvane::ladder
