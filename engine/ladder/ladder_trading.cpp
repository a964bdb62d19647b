#include "ladder/ladder_trading.h"

#include <cmath>

#include "orders/account_check.h"
#include "relay/book.h"

namespace quorvane::ladder {

namespace {

using runtime::Millis;
using runtime::Task;

Task<std::optional<std::int64_t>> learn_clock(wallet::Wallet* wallet) {
  co_await wallet->learn_clock_offset();
  co_return wallet->clock_offset();
}

}  // namespace

LadderTrading::LadderTrading(LadderTradingDeps deps, LadderView& view) : deps_(deps), view_(view) {
  orders::MetadataDeps meta{deps_.rt, deps_.prefs.raw(), deps_.client, deps_.diag, {}, {}, {}};
  meta.account = [this]() -> orders::Outcome<orders::TradingAccountRef> {
    auto account = wallet::trading_account(deps_.vault);
    if (!account) return foundation::Phrase::of(account.failure().key);
    return orders::TradingAccountRef{account->funder, account->signature_type};
  };
  meta.load_signer = [this]() -> orders::Outcome<bool> {
    const auto secret = deps_.vault.get_signing_key();
    if (!secret) return foundation::Phrase::of("assinatura.naoArmada");
    if (!crypto::PrivateKey::from_hex(secret->view())) {
      return foundation::Phrase::of("assinatura.chaveInvalida");
    }
    return true;
  };
  meta.learn_clock = [this] { return learn_clock(&deps_.wallet); };
  metadata_ = std::make_unique<orders::TradingMetadata>(std::move(meta));

  orders::SubmitterPorts ports;
  ports.notify = [this](const foundation::Notice& n) { show(n); };
  ports.balance_refused = [this](relay::Side side, const std::string& token) {
    scope_.spawn(check_account(side, token));
  };
  if (deps_.status) {
    ports.mark_refusal = [this](std::string_view text) { deps_.status->mark_refusal(text); };
  }
  ports.check_book = [this] { view_.stream().conferirBook(); };
  ports.resync = [this] { view_.stream().ressincronizar(); };
  ports.store_tick = [this]() -> std::optional<double> {
    const double tick = view_.store().state().tickSize;
    if (tick > 0 && tick < 1) return tick;
    return std::nullopt;
  };
  ports.fresh_tick = [this](std::string token) {
    return relay::fetch_tick_size(deps_.client, std::move(token));
  };
  ports.portuguese = [this] { return view_.portuguese(); };
  submitter_ = std::make_unique<orders::OrderSubmitter>(
      orders::SubmitterDeps{deps_.rt, deps_.vault, deps_.wallet, deps_.client, *metadata_,
                            foundation::log_into(deps_.diag)},
      std::move(ports), view_.link().token, view_.link().opp);
  if (!view_.link().cond.empty()) {
    view_.set_fee(metadata_->fee_now(view_.link().cond));
    scope_.spawn(load_fee(view_.link().cond));
  }
}

runtime::Task<void> LadderTrading::load_fee(std::string condition_id) {
  const auto fd = co_await metadata_->fee(std::move(condition_id));
  view_.set_fee(fd);
  foundation::DiagData fee = nullptr;
  if (fd) fee = foundation::DiagData{{"r", fd->r}, {"e", fd->e}, {"to", fd->to}};
  deps_.diag.log("taxa.mercado",
                 foundation::DiagData{{"fd", std::move(fee)},
                                      {"transporte", relay::to_string(deps_.client.mode())}});
}

LadderTrading::~LadderTrading() = default;

bool LadderTrading::click(std::string_view side, double price, double size) {
  const auto& link = view_.link();
  if (!(price > 0 && price < 1) || !(size > 0)) return false;
  orders::BuyRequest r;
  r.lado = std::string(side);
  r.size = size;
  r.click_at = deps_.rt.now_ms();
  r.tick = view_.store().state().tickSize;
  if (side == "back") {
    r.token = link.token;
    r.price = price;
  } else {
    // A lay without shares to sell backs the other outcome at the complementary price.
    r.token = link.opp;
    r.price = std::round((1 - price) * 1e6) / 1e6;
  }
  if (r.token.empty()) return false;
  submitter_->spawn_buy(std::move(r));
  return true;
}

void LadderTrading::show(const foundation::Notice& notice) {
  last_notice_ = notice;
  last_notice_at_ = deps_.rt.now_ms();
  view_.show(notice);
}

runtime::Task<void> LadderTrading::check_account(relay::Side side, std::string token) {
  const auto creds = deps_.wallet.api_credentials();
  const auto address = deps_.wallet.signer();
  const auto account = wallet::trading_account(deps_.vault);
  // Without credentials the exchange cannot be asked about this account.
  if (!creds || !address || !account) co_return;
  orders::AccountCheckRequest request{*creds, *address, deps_.wallet.header_time(), account->funder,
                                      account->signature_type};
  if (const auto* params = metadata_->known_params(token)) {
    const auto version = orders::exchange_version(params->versao);
    request.exchange_version = version ? *version : 0;
    request.neg_risk = params->neg_risk;
  }
  if (side == relay::Side::sell) request.sell_token = token;
  const Millis asked = deps_.rt.now_ms();
  foundation::Phrase found = co_await orders::check_account(deps_.client, std::move(request));
  deps_.diag.log("conta.checagem",
                 foundation::DiagData{{"resultado", found.key}, {"ms", deps_.rt.now_ms() - asked}});
  // Under the refusal it explains while that is still on screen; else on its own.
  foundation::Notice n;
  if (last_notice_ && last_notice_->destructive &&
      deps_.rt.now_ms() - last_notice_at_ < LadderView::kToastLifeMs) {
    n = *last_notice_;
  } else {
    n.title = foundation::Phrase::of("conta.checagem.titulo");
    n.destructive = true;
  }
  n.description.push_back(std::move(found));
  show(n);
}

void LadderTrading::warm_up(std::function<void()> done) {
  const auto& link = view_.link();
  metadata_->warm_up({link.token, link.opp}, std::move(done));
}

}  // namespace quorvane::ladder
