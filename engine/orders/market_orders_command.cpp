#include "orders/market_orders_command.h"

#include <utility>

#include "orders/open_orders.h"
#include "orders/order_canceller.h"
#include "orders/orders_protocol.h"
#include "relay/orders.h"

namespace quorvane::orders {

namespace {

protocol::Phrase phrase_msg(const foundation::Phrase& p) { return {p.key, p.args, p.text}; }

protocol::OrdersNotice notice_msg(const foundation::Notice& n) {
  protocol::OrdersNotice out;
  out.title = phrase_msg(n.title);
  for (const auto& d : n.description) out.description.push_back(phrase_msg(d));
  out.destructive = n.destructive;
  return out;
}

protocol::OpenOrder order_msg(const relay::Order& o) {
  return {o.id,
          o.asset_id,
          o.side == relay::Side::sell ? "SELL" : "BUY",
          o.price.text(),
          o.original_size.text(),
          o.size_matched.text(),
          o.status};
}

foundation::Phrase message_phrase(const std::string& message) {
  if (message.starts_with("assinatura.")) return foundation::Phrase::of(message);
  return foundation::Phrase::literal(message);
}

}  // namespace

MarketOrdersCommands::MarketOrdersCommands(bridge::CommandTable& commands, wallet::Wallet& wallet,
                                           relay::ApiClient& client, AccountOrdersStore& store,
                                           foundation::LogFn log)
    : wallet_(wallet), client_(client), store_(store), log_(std::move(log)) {
  commands.add<protocol::cmd::OrdersCancel>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json& args, bridge::ReplyFn reply) {
        const auto* id = args.is_object() && args.contains("id") ? &args["id"] : nullptr;
        if (!id || !id->is_string()) {
          reply(bridge::CallResult::failure("invalid arguments for orders_cancel"));
          return;
        }
        scope_.spawn(cancel(id->get<std::string>(), std::move(reply)));
      });
  commands.add<protocol::cmd::OrdersOpen>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
        scope_.spawn(open(std::move(reply)));
      });
  commands.add<protocol::cmd::CashBalanceRead>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
        scope_.spawn(balance(std::move(reply)));
      });
}

runtime::Task<void> MarketOrdersCommands::cancel(std::string id, bridge::ReplyFn reply) {
  const SingleCancel done = co_await cancel_from_markets(wallet_, client_, std::move(id));
  reply(bridge::CallResult::success(
      nlohmann::json(protocol::OrderCancelResult{done.ok, notice_msg(done.notice)})));
}

runtime::Task<void> MarketOrdersCommands::open(bridge::ReplyFn reply) {
  protocol::OpenOrdersResult out;
  relay::ApiResult<StoreRead> read = relay::ApiError{};
  if (wallet::trading_account(wallet_.vault()).ok()) {
    read = co_await account_open_orders(wallet_, client_, store_, log_, kMaxAgeMs);
  } else {
    auto relayed = co_await relay::relay_open_orders(client_);
    if (relayed) {
      read = StoreRead{std::move(relayed.value()), "propria"};
    } else {
      read = relayed.error();
    }
  }
  if (read) {
    out.fonte = read->fonte;
    for (const auto& o : read->orders) out.orders.push_back(order_msg(o));
  } else {
    out.notice = notice_msg(foundation::Notice{foundation::Phrase::of("avisos.erroBuscarOrdens"),
                                               {message_phrase(read.error().message)},
                                               true});
  }
  reply(bridge::CallResult::success(nlohmann::json(out)));
}

runtime::Task<void> MarketOrdersCommands::balance(bridge::ReplyFn reply) {
  const auto read = co_await read_cash_balance(wallet_, client_);
  protocol::CashBalance out;
  if (read && read.value()) out.balance.emplace(*read.value());
  reply(bridge::CallResult::success(nlohmann::json(out)));
}

}  // namespace quorvane::orders
