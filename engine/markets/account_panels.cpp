#include "markets/account_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "markets/ladder_link.h"
#include "orders/open_orders.h"
#include "orders/order_canceller.h"
#include "orders/order_submitter.h"
#include "orders/position_sources.h"
#include "relay/url.h"
#include "vault/vault.h"

namespace quorvane::markets {

using foundation::Notice;
using foundation::Phrase;
using relay::ApiClient;
using relay::ApiResult;
using relay::Decimal;
using relay::Position;
using runtime::Task;

namespace {

constexpr int kPositionPages = 10;
constexpr Decimal kRedeemFloor = Decimal::from_micros(10'000);

Decimal magnitude(Decimal d) { return d.micros() < 0 ? Decimal::from_micros(-d.micros()) : d; }

// Query lists are built outside coroutine bodies: g++ 12 cannot lower string-literal
// initializer lists inside a coroutine frame.
relay::QueryParams data_query(const std::string& wallet) {
  return {{"user", wallet}, {"limit", "1000"}};
}
std::string relay_positions_path(const std::string& wallet) {
  return relay::with_query("/order/positions", {{"wallet", wallet}});
}

Task<ApiResult<std::vector<Position>>> positions_from_data_api(ApiClient& client,
                                                               std::string wallet) {
  auto pages = co_await client.data_paged("/v2/positions", data_query(wallet), kPositionPages);
  if (!pages) co_return pages.error();
  std::vector<Position> out;
  for (const auto& row : pages->rows) {
    if (auto p = orders::data_api_position(row)) out.push_back(std::move(*p));
  }
  co_return out;
}

Task<ApiResult<std::vector<Position>>> positions_from_relay(ApiClient& client, std::string wallet) {
  auto answer = co_await client.relay_request(relay::relay_get(relay_positions_path(wallet)));
  if (!answer) co_return answer.error();
  co_return relay::parse_positions(answer->body);
}

// Failures that carry a dictionary key show its text; others show the words as they came.
Phrase message_phrase(const std::string& message) {
  if (message.starts_with("assinatura.")) return Phrase::of(message);
  return Phrase::literal(message);
}

std::string two_decimals(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- formats

std::string money_format(double value, bool sign, bool portuguese) {
  const char* prefix = value < 0 ? "-$" : sign ? "+$" : "$";
  return prefix + orders::money_text(std::fabs(value), 2, portuguese);
}

std::string cents_format(double price, bool portuguese) {
  return orders::money_text(price * 100, 1, portuguese) + "¢";
}

std::string percent_format(double value, bool portuguese) {
  const char* prefix = value > 0 ? "+" : value < 0 ? "-" : "";
  return prefix + orders::money_text(std::fabs(value), 2, portuguese) + "%";
}

std::string position_ladder_title(std::string_view title, std::string_view outcome) {
  const auto colon = title.find(':');
  std::string out;
  if (colon == std::string_view::npos) {
    out = std::string(title);
  } else {
    out = std::string(foundation::trim(title.substr(0, colon))) + " — " +
          std::string(foundation::trim(title.substr(colon + 1)));
  }
  return out + " · " + std::string(outcome);
}

// ---------------------------------------------------------------- positions

Task<ApiResult<std::vector<Position>>> read_positions(ApiClient& client, std::string wallet) {
  relay::RouteFn<std::vector<Position>> direct = [&client, wallet] {
    return positions_from_data_api(client, wallet);
  };
  relay::RouteFn<std::vector<Position>> relay = [&client, wallet] {
    return positions_from_relay(client, wallet);
  };
  co_return co_await client.routed(direct, relay);
}

PositionSplit split_positions(std::vector<Position> positions) {
  PositionSplit out;
  for (auto& p : positions) (p.redeemable ? out.settled : out.active).push_back(std::move(p));
  std::stable_sort(out.active.begin(), out.active.end(), [](const Position& a, const Position& b) {
    if (a.value != b.value) return a.value > b.value;
    return a.invested > b.invested;
  });
  std::stable_sort(out.settled.begin(), out.settled.end(),
                   [](const Position& a, const Position& b) {
                     if (a.value != b.value) return a.value > b.value;
                     return magnitude(a.pnl) > magnitude(b.pnl);
                   });
  out.to_redeem = static_cast<std::size_t>(
      std::count_if(out.settled.begin(), out.settled.end(),
                    [](const Position& p) { return p.value >= kRedeemFloor; }));
  PositionTotals& t = out.totals;
  for (const auto& p : out.active) {
    t.invested = t.invested + p.invested;
    t.value = t.value + p.value;
    t.pnl = t.pnl + p.pnl;
  }
  t.count = out.active.size();
  if (t.invested.positive()) t.pct = t.pnl.to_double() / t.invested.to_double() * 100;
  return out;
}

protocol::PositionRow position_row(const Position& p, bool portuguese) {
  protocol::PositionRow row;
  row.tokenId = p.token_id;
  row.title = p.title;
  row.outcome = p.outcome;
  row.prices = cents_format(p.avg_price.to_double(), portuguese) + "→" +
               cents_format(p.cur_price.to_double(), portuguese);
  row.value = money_format(p.value.to_double(), false, portuguese);
  row.pnl = money_format(p.pnl.to_double(), true, portuguese);
  row.pct = percent_format(p.pct_pnl, portuguese);
  row.up = p.pnl.micros() >= 0;
  return row;
}

protocol::PositionsPanel positions_panel(const PositionSplit& split, bool loading,
                                         bool portuguese) {
  protocol::PositionsPanel out;
  out.loading = loading;
  const PositionTotals& t = split.totals;
  out.count = static_cast<double>(t.count);
  out.total = money_format(t.value.to_double(), false, portuguese);
  out.pnl = money_format(t.pnl.to_double(), true, portuguese);
  out.pct = percent_format(t.pct, portuguese);
  out.up = t.pnl.micros() >= 0;
  for (const auto& p : split.active) out.active.push_back(position_row(p, portuguese));
  for (const auto& p : split.settled) out.settled.push_back(position_row(p, portuguese));
  out.toRedeem = static_cast<double>(split.to_redeem);
  return out;
}

protocol::OrderRow order_row(const relay::Order& order) {
  protocol::OrderRow row;
  row.id = order.id;
  const bool buy = order.side == relay::Side::buy;
  row.side.value = buy ? "back" : "lay";
  row.sideText = buy ? "BUY" : "SELL";
  row.odd = "odd " + (order.price.positive() ? two_decimals(1 / order.price.to_double()) : "—");
  row.filled = order.size_matched.text() + "/" + order.original_size.text();
  return row;
}

// ---------------------------------------------------------------- the part

AccountPanels::AccountPanels(AccountPanelsDeps deps) : deps_(std::move(deps)) {
  namespace cmd = protocol::cmd;
  using bridge::Access;
  using bridge::CallContext;
  using bridge::Nothing;
  using bridge::Reply;
  deps_.commands.add<cmd::MarketsPanelsSet>(
      Access::View, [this](const CallContext&, const protocol::PanelsArgs& args, Reply<Nothing> r) {
        set_panels(args);
        r(Nothing{});
      });
  deps_.commands.add<cmd::PositionsRefresh>(
      Access::View, [this](const CallContext&, const Nothing&, Reply<Nothing> r) {
        scope_.spawn(read_positions_flow());
        r(Nothing{});
      });
  deps_.commands.add<cmd::OrdersRefresh>(
      Access::View, [this](const CallContext&, const Nothing&, Reply<Nothing> r) {
        scope_.spawn(read_orders_flow(true));
        r(Nothing{});
      });
  deps_.commands.add<cmd::OrderCancelRow>(
      Access::View, [this](const CallContext&, const protocol::RowKeyArgs& args, Reply<Nothing> r) {
        if (args.key.empty()) {
          r.fail("orders_cancel_row needs an order id as key");
          return;
        }
        scope_.spawn(cancel_flow(args.key, std::move(r)));
      });
  deps_.commands.add<cmd::PositionLadder>(
      Access::View, [this](const CallContext&, const protocol::PositionArgs& args,
                           Reply<protocol::LadderTarget> r) {
        const Position* found = nullptr;
        for (const auto* list : {&positions_.active, &positions_.settled}) {
          for (const auto& p : *list) {
            if (!found && p.token_id == args.tokenId) found = &p;
          }
        }
        if (!found) {
          r.fail("no position of that token");
          return;
        }
        const std::string title = position_ladder_title(found->title, found->outcome);
        LadderLinkParts parts{found->token_id,     title,
                              found->opp_token_id, found->opp_outcome,
                              found->condition_id, found->event_id};
        // Without the opposite token its label means nothing to the ladder.
        if (parts.opp.empty()) parts.opp_label.clear();
        r(protocol::LadderTarget{ladder_link(parts), found->token_id, title});
      });
  // Amounts follow the window's language.
  language_sub_ = deps_.language.preference().use([this](const auto&) {
    publish_account();
    publish_positions();
  });
}

AccountPanels::~AccountPanels() { scope_.cancel_all(); }

bool AccountPanels::portuguese() { return deps_.language.current() != "en"; }

void AccountPanels::start() {
  publish_account();
  publish_panels();
  publish_positions();
  publish_orders();
  recognise();
}

void AccountPanels::recognise() {
  if (recognising_) {
    recognise_again_ = true;
    return;
  }
  scope_.spawn(recognise_flow());
}

Task<void> AccountPanels::recognise_flow() {
  recognising_ = true;
  do {
    recognise_again_ = false;
    vault::Vault& vault = deps_.wallet.vault();
    if (!vault.has_signing_key() || !deps_.wallet.api_credentials()) {
      if (ready_) forget();
      continue;
    }
    auto account = wallet::trading_account(vault);
    if (!account.ok() || account->funder.empty()) {
      const std::string token = first_token_ ? first_token_() : std::string();
      if (token.empty()) continue;
      // The detection stores what it finds in the credential record; read it back.
      (void)co_await deps_.wallet.look_up_account(std::nullopt);
      account = wallet::trading_account(vault);
      if (!account.ok() || account->funder.empty()) continue;
    }
    const std::string funder = account->funder;
    if (ready_ && funder == funder_) continue;
    if (funder != funder_) {
      positions_ = PositionSplit{};
      orders_.clear();
      balance_.reset();
    }
    ready_ = true;
    funder_ = funder;
    if (deps_.assignment) deps_.assignment->start();
    wallet_label_ = wallet::short_address(funder_);
    publish_account();
    publish_positions();
    publish_orders();
    balance_timer_ =
        deps_.rt.set_interval(kBalancePeriodMs, [this] { scope_.spawn(read_balance_flow()); });
    scope_.spawn(read_balance_flow());
    scope_.spawn(read_orders_flow(false));
    if (positions_open_) scope_.spawn(read_positions_flow());
    const auto nickname = co_await deps_.wallet.read_nickname(funder_);
    if (nickname && !nickname->empty() && funder == funder_) {
      wallet_label_ = *nickname;
      publish_account();
    }
  } while (recognise_again_);
  recognising_ = false;
}

void AccountPanels::forget() {
  ready_ = false;
  funder_.clear();
  wallet_label_.clear();
  balance_.reset();
  balance_timer_.cancel();
  positions_ = PositionSplit{};
  orders_.clear();
  publish_account();
  publish_positions();
  publish_orders();
}

void AccountPanels::set_panels(const protocol::PanelsArgs& args) {
  if (args.positions) {
    const bool opening = *args.positions && !positions_open_;
    positions_open_ = *args.positions;
    if (opening) scope_.spawn(read_positions_flow());
  }
  if (args.orders) {
    const bool opening = *args.orders && !orders_open_;
    orders_open_ = *args.orders;
    if (opening) {
      scope_.spawn(read_orders_flow(true));
      scope_.spawn(read_balance_flow());
    }
  }
  publish_panels();
}

Task<void> AccountPanels::read_positions_flow() {
  // Without a known wallet there is nothing to ask for: the panel stays empty.
  if (!ready_ || funder_.empty()) co_return;
  const auto seq = ++positions_seq_;
  const std::string funder = funder_;
  positions_loading_ = true;
  publish_positions();
  auto read = co_await read_positions(deps_.client, funder);
  if (seq != positions_seq_) co_return;
  positions_loading_ = false;
  if (read) {
    if (funder == funder_) positions_ = split_positions(std::move(read.value()));
  } else {
    toast(Notice{
        Phrase::of("avisos.erroBuscarPosicoes"), {message_phrase(read.error().message)}, true});
  }
  publish_positions();
}

Task<void> AccountPanels::read_orders_flow(bool notify, runtime::Millis max_age_ms) {
  const auto seq = ++orders_seq_;
  orders_loading_ = true;
  publish_orders();
  ApiResult<std::vector<relay::Order>> read = relay::ApiError{};
  if (wallet::trading_account(deps_.wallet.vault()).ok()) {
    auto through_store = co_await orders::account_open_orders(deps_.wallet, deps_.client,
                                                              deps_.store, deps_.log, max_age_ms);
    if (through_store) {
      read = std::move(through_store->orders);
    } else {
      read = through_store.error();
    }
  } else {
    read = co_await relay::relay_open_orders(deps_.client);
  }
  if (seq != orders_seq_) co_return;
  orders_loading_ = false;
  if (read) {
    orders_ = std::move(read.value());
  } else if (notify) {
    toast(Notice{
        Phrase::of("avisos.erroBuscarOrdens"), {message_phrase(read.error().message)}, true});
  }
  publish_orders();
  publish_account();
}

Task<void> AccountPanels::read_balance_flow() {
  if (!ready_) co_return;
  const std::string funder = funder_;
  const auto read = co_await orders::read_cash_balance(deps_.wallet, deps_.client);
  // A failed read keeps what is shown.
  if (!read || !read.value() || funder != funder_) co_return;
  balance_ = *read.value();
  publish_account();
}

Task<void> AccountPanels::cancel_flow(std::string id, bridge::Reply<bridge::Nothing> reply) {
  const auto done = co_await orders::cancel_from_markets(deps_.wallet, deps_.client, std::move(id));
  toast(done.notice);
  if (done.ok) {
    // A read begun before the cancel still lists the order: only a newer one will do.
    scope_.spawn(read_orders_flow(true, 0));
    scope_.spawn(read_balance_flow());
  }
  reply(bridge::Nothing{});
}

void AccountPanels::toast(const Notice& notice) {
  deps_.publisher.publish<protocol::topic::Toast>(foundation::toast_json(notice, ++toast_seq_));
}

// ---------------------------------------------------------------- topics

void AccountPanels::publish_account() {
  protocol::MarketsAccount out;
  out.ready = ready_;
  out.walletLabel = wallet_label_;
  if (balance_) out.balance = "pUSD " + orders::money_text(*balance_, 2, portuguese());
  out.openOrders = static_cast<double>(orders_.size());
  deps_.publisher.publish<protocol::topic::Account>(out);
}

void AccountPanels::publish_panels() {
  deps_.publisher.publish<protocol::topic::Panels>(
      protocol::MarketsPanels{positions_open_, orders_open_});
}

void AccountPanels::publish_positions() {
  deps_.publisher.publish<protocol::topic::Positions>(
      positions_panel(positions_, positions_loading_, portuguese()));
}

void AccountPanels::publish_orders() {
  protocol::OrdersPanel out;
  out.loading = orders_loading_;
  for (const auto& o : orders_) out.orders.push_back(order_row(o));
  deps_.publisher.publish<protocol::topic::Orders>(out);
}

}  // namespace quorvane::markets
