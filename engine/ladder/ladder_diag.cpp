#include "ladder/ladder_diag.h"

#include <cmath>
#include <utility>

#include "ladder/ladder_trading.h"
#include "ladder/ladder_view.h"
#include "ladder/ladder_window_protocol.h"
#include "orders/user_stream.h"
#include "relay/transport_mode.h"

namespace quorvane::ladder {
namespace {

using foundation::DiagData;
using foundation::Phrase;

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(value * scale) / scale;
  return r == 0 ? 0 : r;  // never -0
}

foundation::Notice copy_notice(bool copied) {
  foundation::Notice n;
  n.title = Phrase::of(copied ? "ladder.avisos.diagCopiado" : "ladder.avisos.diagConsole");
  n.description.push_back(
      Phrase::of(copied ? "ladder.avisos.diagCopiadoAjuda" : "ladder.avisos.diagConsoleAjuda"));
  return n;
}

}  // namespace

DiagData diagnostics_snapshot(const DiagSources& s) {
  DiagData position = nullptr;
  DiagData realised = nullptr;
  DiagData displayed = nullptr;
  DiagData fee = nullptr;
  DiagData unsided = nullptr;
  if (s.position) {
    if (const auto& p = s.position->position) {
      position = DiagData{{"back", rounded(p->size, 2)},
                          {"backMed", rounded(p->avgPrice, 4)},
                          {"lay", rounded(p->oppSize, 2)},
                          {"layMed", rounded(p->oppAvg, 4)}};
    }
    realised = rounded(s.position->realized, 2);
    displayed = rounded(s.position->displayed, 2);
    fee = rounded(s.position->fee_total, 4);
    unsided = s.position->unsided;
  }
  const std::string market =
      s.condition.size() > 6 ? s.condition.substr(s.condition.size() - 6) : s.condition;
  return DiagData{
      {"build", foundation::kBuildTag},
      {"servidor", s.servidor},
      {"servidorMotivo", s.servidorMotivo},
      {"versao", s.versao},
      {"armazenamentoKB", s.armazenamentoKB ? DiagData(*s.armazenamentoKB) : DiagData(nullptr)},
      {"carteira", s.carteira},
      {"mercado", market},
      {"transporte", s.transporte},
      {"ws", s.ws},
      {"book", {{"eventos", s.eventos}, {"ultimoHaMs", s.ultimoHaMs}}},
      {"grade", {{"tick", s.tick}, {"linhas", s.linhas}, {"agrupado", s.agrupado}}},
      {"posicao", std::move(position)},
      {"realizado", std::move(realised)},
      {"realizadoExibido", std::move(displayed)},
      {"taxaSessao", std::move(fee)},
      {"fillsSemLado", std::move(unsided)},
      {"taxaCobertura", s.coverage ? DiagData(*s.coverage) : DiagData(nullptr)},
  };
}

std::string wallet_kind(const vault::Vault* vault) {
  if (vault == nullptr) return "?";
  return wallet::signature_type_label(*vault);
}

LadderDiag::LadderDiag(LadderDiagDeps deps, LadderView& view)
    : deps_(std::move(deps)), view_(view) {
  add_commands();
  if (deps_.vault != nullptr) {
    check_account();
    account_timer_ = deps_.rt.set_interval(kAccountCheckMs, [this] { check_account(); });
  }
}

LadderDiag::~LadderDiag() { *alive_ = false; }

DiagSources LadderDiag::sources() {
  DiagSources s;
  auto& servers = deps_.client.servers();
  s.servidor = servers.server_name();
  s.servidorMotivo = servers.reason_display();
  s.versao = QV_VERSION;
  s.armazenamentoKB = deps_.prefs.usage_kb();
  s.carteira = wallet_kind(deps_.vault);
  s.condition = view_.link().cond;
  s.transporte = std::string(relay::to_string(deps_.client.mode()));
  s.eventos = view_.stream().eventos();
  s.ultimoHaMs = view_.stream().ultimoHaMs();
  s.tick = view_.store().state().tickSize;
  s.linhas = view_.rows().row_count();
  s.agrupado = view_.rows().options().groupTicks;
  if (LadderTrading* trading = view_.trading()) {
    s.ws = std::string(orders::status_name(trading->user_stream().status()));
    s.position = trading->position().output();
    s.coverage = trading->position().coverage();
  } else {
    s.ws = std::string(orders::status_name(orders::StreamStatus::offline));
  }
  return s;
}

void LadderDiag::copied(bool to_clipboard) { view_.show(copy_notice(to_clipboard)); }

void LadderDiag::add_commands() {
  using bridge::Access;
  using bridge::CallContext;
  using foundation::protocol::DiagCopyResult;
  deps_.commands.add<protocol::cmd::LadderDiagCopy>(
      Access::View,
      [this](const CallContext&, const bridge::Nothing&, bridge::Reply<DiagCopyResult> reply) {
        const DiagData snapshot = diagnostics_snapshot(sources());
        if (!deps_.copy) {
          reply(DiagCopyResult{false, deps_.diag.text(&snapshot)});
          return;
        }
        deps_.copy(snapshot, [this, alive = alive_, reply](DiagCopyResult result) {
          if (*alive && result.copied) copied(true);
          reply(result);
        });
      });
  deps_.commands.add<protocol::cmd::LadderDiagCopied>(
      Access::View, [this](const CallContext&, const protocol::DiagCopiedArgs& args,
                           bridge::Reply<bridge::Nothing> reply) {
        copied(args.copied);
        reply(bridge::Nothing{});
      });
}

void LadderDiag::check_account() {
  auto account = wallet::trading_account(*deps_.vault);
  const std::string funder = account.ok() ? account->funder : std::string();
  if (funder.empty() || funder == funder_) return;
  funder_ = funder;
  deps_.diag.set_label(wallet::short_address(funder));
  if (deps_.wallet != nullptr) scope_.spawn(read_nickname(funder));
}

runtime::Task<void> LadderDiag::read_nickname(std::string funder) {
  const auto nickname = co_await deps_.wallet->read_nickname(funder);
  if (!nickname || funder != funder_) co_return;
  if (foundation::trim(*nickname).empty()) co_return;
  deps_.diag.set_label(*nickname);
}

}  // namespace quorvane::ladder
