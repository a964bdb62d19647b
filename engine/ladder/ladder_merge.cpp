#include "ladder/ladder_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orders/order_submitter.h"

namespace quorvane::ladder {

namespace {

using foundation::DiagData;
using foundation::Notice;
using foundation::Phrase;
using runtime::Task;

bool same(const std::optional<protocol::MergeButton>& a,
          const std::optional<protocol::MergeButton>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->pairs == b->pairs && a->value == b->value && a->busy == b->busy);
}

std::string fixed2(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

}  // namespace

Task<std::optional<MergeTerms>> merge_terms(orders::TradingMetadata& metadata, std::string token) {
  auto params = co_await metadata.signing_params(std::move(token));
  if (!params) co_return std::nullopt;
  co_return MergeTerms{params->neg_risk, params->versao};
}

LadderMerge::LadderMerge(LadderMergeDeps deps, LadderMergePorts ports)
    : rt_(deps.rt),
      log_(std::move(deps.log)),
      token_(std::move(deps.token)),
      opp_(std::move(deps.opp)),
      condition_(std::move(deps.condition)),
      ports_(std::move(ports)),
      layout_(deps.prefs) {
  layout_sub_ = layout_.use([this](const LadderLayout&) {
    if (!watcher_enabled()) stop_watching();
    publish();
  });
}

void LadderMerge::add_commands(bridge::CommandTable& commands) {
  using bridge::CallContext;
  using bridge::CallResult;
  using bridge::ReplyFn;
  commands.add<protocol::cmd::LadderMerge>(
      bridge::Access::View, [this](const CallContext&, const nlohmann::json&, ReplyFn reply) {
        merge_now();
        reply(CallResult::success());
      });
  commands.add<protocol::cmd::LadderRelease>(
      bridge::Access::View, [this](const CallContext&, const nlohmann::json&, ReplyFn reply) {
        release();
        reply(CallResult::success());
      });
}

double LadderMerge::free_pairs() const {
  if (opp_.empty() || !ports_.free_shares) return 0;
  const double pairs = std::min(ports_.free_shares(token_), ports_.free_shares(opp_));
  if (!std::isfinite(pairs) || pairs <= 0) return 0;
  // Floored to the cent; the small addition keeps 1.2 at 1.20 despite binary fractions.
  return std::floor(pairs * 100 + 1e-6) / 100;
}

bool LadderMerge::available() const {
  const auto type = ports_.signature_type ? ports_.signature_type() : std::nullopt;
  return type && *type == kDepositWallet;
}

bool LadderMerge::watcher_enabled() const {
  return layout_.read().juntarAutomatico && available() && !condition_.empty() && !opp_.empty();
}

std::optional<protocol::MergeButton> LadderMerge::merge_button() const {
  if (!available()) return std::nullopt;
  const double pairs = free_pairs();
  if (pairs < kMinPairs) return std::nullopt;
  if (ports_.projecting && ports_.projecting()) return std::nullopt;
  if (layout_.read().juntarAutomatico && !em_voo_) return std::nullopt;
  protocol::MergeButton button;
  button.pairs = "$" + fixed2(pairs);
  button.value = pairs;
  button.busy = em_voo_;
  return button;
}

std::optional<bool> LadderMerge::release_button() const {
  switch (release_) {
    case Release::none:
      return std::nullopt;
    case Release::shown:
      return false;
    case Release::releasing:
      return true;
  }
  return std::nullopt;
}

void LadderMerge::publish() {
  auto merge = merge_button();
  auto release = release_button();
  if (same(merge, shown_merge_) && release == shown_release_) return;
  shown_merge_ = std::move(merge);
  shown_release_ = release;
  if (changed_) changed_();
}

void LadderMerge::recheck() {
  const double pairs = free_pairs();
  const runtime::Millis now = rt_.now_ms();
  if (pairs > last_pairs_ + kStep && watcher_enabled() && !em_voo_ && now >= bloqueada_ate_) {
    ate_ = now + kWatchMs;
    log("juntar.vigia", DiagData{{"pares", pairs}});
    if (!readings_.armed()) readings_ = rt_.set_interval(kReadingMs, [this] { reading(); });
  }
  last_pairs_ = pairs;
  market_ready();
  publish();
}

void LadderMerge::reading() {
  if (em_voo_) return;
  if (!watching() || !watcher_enabled() || rt_.now_ms() > ate_) {
    stop_watching();
    return;
  }
  const double pairs = free_pairs();
  if (pairs > kMinPairs && std::abs(pairs - ultima_) < kStep) {
    ++iguais_;
  } else {
    iguais_ = pairs > kMinPairs ? 1 : 0;
  }
  ultima_ = pairs;
  if (iguais_ >= kEqualReadings) {
    stop_watching();
    scope_.spawn(auto_merge());
  }
}

void LadderMerge::stop_watching() {
  ate_ = 0;
  ultima_ = 0;
  iguais_ = 0;
  readings_.cancel();
}

Task<void> LadderMerge::auto_merge() {
  const Result result = co_await run_merge(true);
  const runtime::Millis now = rt_.now_ms();
  switch (result) {
    case Result::ok:
      bloqueada_ate_ = now + kAfterOkMs;
      break;
    case Result::falhou:
      bloqueada_ate_ = now + kAfterFailMs;
      break;
    case Result::sem_suporte:
      bloqueada_ate_ = kNever;
      break;
    case Result::sem_pares:
      bloqueada_ate_ = 0;
      break;
  }
  stop_watching();
  last_pairs_ = free_pairs();
}

void LadderMerge::merge_now() {
  if (em_voo_) return;
  scope_.spawn(manual_merge());
}

Task<void> LadderMerge::manual_merge() { (void)co_await run_merge(false); }

Task<LadderMerge::Result> LadderMerge::run_merge(bool automatic) {
  const double pairs = free_pairs();
  if (em_voo_ || condition_.empty() || opp_.empty() || pairs <= 0) co_return Result::sem_pares;
  em_voo_ = true;
  publish();
  log(automatic ? "juntar.auto" : "juntar.clique", DiagData{{"pares", pairs}});
  if (ports_.merge_started) ports_.merge_started();
  if (!automatic) notify(Notice{Phrase::of("ladder.juntar.juntando", {number(pairs, 2)}), {}});

  Result result = Result::falhou;
  // Either a reason of the relayer flow, or the description of an unexpected failure.
  std::optional<orders::MergeOutcome> outcome;
  std::optional<Phrase> broken;
  std::optional<MergeTerms> terms;
  if (ports_.terms) terms = co_await ports_.terms();
  if (!terms) {
    log("juntar.erro", DiagData{{"erro", "sem metadados do mercado"}});
    broken = Phrase::of("ladder.juntar.motivos.falhou");
  } else {
    orders::MergeRequest request{condition_, terms->negRisk, terms->versao, token_, opp_, pairs};
    orders::BatchStateFn on_state = [this](const std::string& state) {
      log("juntar.estado", DiagData{{"estado", state}});
    };
    auto answer = co_await ports_.merge(std::move(request), std::move(on_state));
    if (!answer) {
      const std::string message = foundation::cut_utf16(answer.error().message, kMessageCut);
      log("juntar.erro", DiagData{{"erro", message}});
      broken = Phrase::literal(message);
    } else {
      outcome = std::move(*answer);
    }
  }

  if (outcome && outcome->ok) {
    result = Result::ok;
    const double cotas = outcome->cotas;
    if (automatic) {
      notify(Notice{Phrase::of("ladder.juntar.okAuto", {number(cotas, 2)}), {}});
    } else {
      notify(Notice{Phrase::of("ladder.juntar.ok", {number(cotas, -1), number(cotas, 2)}),
                    {Phrase::of("ladder.juntar.okAjuda")}});
    }
    after_success();
  } else {
    std::optional<Phrase> description = broken;
    if (outcome) {
      const std::string& motivo = outcome->motivo;
      result = motivo == "sem-pares" ? Result::sem_pares
               : motivo == "falhou"  ? Result::falhou
                                     : Result::sem_suporte;
      Phrase reason = Phrase::of("ladder.juntar.motivos." + motivo);
      description = outcome->detalhe
                        ? Phrase::nested("ladder.juntar.comDetalhe",
                                         {foundation::as_arg(reason), *outcome->detalhe})
                        : reason;
    }
    if (!automatic) {
      notify(Notice{Phrase::of("ladder.juntar.erro"), {*description}, true});
    } else if (result == Result::falhou) {
      notify(Notice{Phrase::of("ladder.juntar.erroAuto"), {}, true});
    }
  }
  em_voo_ = false;
  publish();
  co_return result;
}

void LadderMerge::after_success() {
  std::erase_if(refreshes_, [](const runtime::Timer& t) { return !t.armed(); });
  for (const runtime::Millis delay : kRefreshAfterMs) {
    refreshes_.push_back(rt_.set_timeout(delay, [this] {
      if (ports_.refresh_position) ports_.refresh_position();
    }));
  }
}

void LadderMerge::market_ready() {
  if (v2_checked_ || !ports_.known_terms || !ports_.check_v2) return;
  const auto terms = ports_.known_terms();
  if (!terms || terms->versao != std::optional<std::string>("v2")) return;
  v2_checked_ = true;
  scope_.spawn(check_v2());
}

Task<void> LadderMerge::check_v2() {
  auto state = co_await ports_.check_v2();
  if (!state) {
    log("v2.carteira", DiagData{{"erro", foundation::cut_utf16(state.error().message, 60)}});
    co_return;
  }
  if (!*state) co_return;  // no funder: nothing to release
  const orders::V2WalletState& s = **state;
  log("v2.carteira",
      DiagData{{"liberada", s.liberada}, {"comoLiberar", s.comoLiberar}, {"faltam", s.faltam}});
  if (s.liberada) co_return;
  if (s.comoLiberar == "site") {
    notify(Notice{
        Phrase::of("ladder.v2.siteTitulo"), {Phrase::of("ladder.v2.site", {kExchangeSite})}, true});
  } else if (s.comoLiberar == "botao") {
    release_ = Release::shown;
    publish();
  }
}

void LadderMerge::release() {
  if (release_ != Release::shown || !ports_.enable_v2) return;
  scope_.spawn(run_release());
}

Task<void> LadderMerge::run_release() {
  release_ = Release::releasing;
  publish();
  notify(Notice{Phrase::of("ladder.v2.liberando"), {}});
  auto answer = co_await ports_.enable_v2();
  std::optional<std::string> failure;
  if (!answer) {
    failure = foundation::cut_utf16(answer.error().message, kMessageCut);
  } else if (*answer) {
    failure = **answer;
  }
  if (failure) {
    release_ = Release::shown;
    notify(Notice{Phrase::of("ladder.v2.erro"), {Phrase::literal(*failure)}, true});
  } else {
    release_ = Release::none;
    notify(Notice{Phrase::of("ladder.v2.ok"), {}});
  }
  publish();
}

std::string LadderMerge::number(double value, int decimals) const {
  const bool pt = ports_.portuguese ? ports_.portuguese() : true;
  if (decimals >= 0) return orders::money_text(value, decimals, pt);
  // As many decimals as the amount has, up to millionths.
  std::string text = orders::money_text(value, 6, pt);
  const char point = pt ? ',' : '.';
  if (text.find(point) != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == point) text.pop_back();
  }
  return text;
}

void LadderMerge::log(std::string_view tag, DiagData data) const {
  if (log_) log_(tag, std::move(data));
}

void LadderMerge::notify(Notice notice) const {
  if (ports_.notify) ports_.notify(notice);
}

}  // namespace quorvane::ladder
