#include "orders/open_orders.h"

#include <algorithm>
#include <utility>

#include "orders/signed_clob.h"
#include "relay/answer_fields.h"
#include "relay/balance_allowance.h"
#include "relay/url.h"

namespace quorvane::orders {

namespace {

using foundation::DiagData;
using foundation::Notice;
using foundation::Phrase;
using nlohmann::json;
using relay::ApiError;
using relay::ApiResult;
using relay::Order;
using relay::fields::member;

/// Polymarket's cursor after the last page.
constexpr std::string_view kEndCursor = "LTE=";

Phrase message_phrase(const std::string& message) {
  if (message.starts_with("assinatura.")) return Phrase::of(message);
  return Phrase::literal(message);
}

}  // namespace

runtime::Task<ApiResult<std::vector<Order>>> read_account_orders(wallet::Wallet& wallet,
                                                                 relay::ApiClient& client,
                                                                 foundation::LogFn log) {
  if (!wallet.api_credentials()) co_return ApiError{0, "assinatura.semL2Ordens"};
  const runtime::Millis t0 = client.runtime().monotonic_ms();
  std::vector<Order> out;
  std::string cursor;
  int pages = 0;
  bool odd = false;
  for (int page = 1; page <= kOrderPagesMax; ++page) {
    std::string path = "/data/orders";
    if (page > 1) path += "?next_cursor=" + relay::encode_component(cursor);
    auto answer = co_await signed_clob(wallet, client, "GET", path);
    if (!answer) co_return answer.error();
    ++pages;
    const json& body = answer->body;
    std::string next;
    if (body.is_array()) {
      for (auto& o : relay::parse_orders(body)) out.push_back(std::move(o));
    } else if (const json* data = member(body, "data"); data && data->is_array()) {
      for (auto& o : relay::parse_orders(*data)) out.push_back(std::move(o));
      if (const json* c = member(body, "next_cursor"); c && c->is_string()) {
        next = c->get<std::string>();
      }
    } else {
      odd = true;
    }
    if (next.empty() || next == kEndCursor || next == cursor) break;
    cursor = std::move(next);
  }
  if (log) {
    if (out.empty()) log("ordens.vazia", DiagData{{"paginas", pages}, {"formaEstranha", odd}});
    if (pages > 1) {
      log("ordens.paginadas", DiagData{{"paginas", pages},
                                       {"ordens", out.size()},
                                       {"ms", client.runtime().monotonic_ms() - t0}});
    }
  }
  co_return out;
}

runtime::Task<ApiResult<std::optional<double>>> read_cash_balance(wallet::Wallet& wallet,
                                                                  relay::ApiClient& client) {
  if (!wallet.api_credentials()) co_return ApiError{0, "assinatura.semL2Saldo"};
  const auto record = vault::l2_credentials(wallet.vault());
  const json* type = record ? member(*record, "signatureType") : nullptr;
  if (!type || !type->is_number()) co_return ApiError{0, "assinatura.semSignatureType"};
  relay::BalanceQuery query;
  query.signature_type = type->get<std::int64_t>();
  auto answer = co_await signed_clob(wallet, client, "GET", relay::balance_allowance_path(query));
  if (!answer) co_return answer.error();
  const auto balance = relay::chain_amount(member(answer->body, "balance"));
  if (!balance || !balance->value) co_return std::optional<double>();
  co_return std::optional<double>(balance->value->to_double());
}

runtime::Task<ApiResult<StoreRead>> account_open_orders(wallet::Wallet& wallet,
                                                        relay::ApiClient& client,
                                                        AccountOrdersStore& store,
                                                        foundation::LogFn log,
                                                        runtime::Millis max_age_ms) {
  AccountOrdersStore::ReadFn read = [&wallet, &client, log] {
    return read_account_orders(wallet, client, log);
  };
  const auto account = wallet::trading_account(wallet.vault());
  if (account.ok()) {
    const runtime::Millis since = client.runtime().now_ms() - max_age_ms;
    co_return co_await store.orders_for(account.value().funder, since, read);
  }
  auto own = co_await read();
  if (!own) co_return own.error();
  co_return StoreRead{std::move(own.value()), "propria"};
}

Order pending_as_order(const PendingRecord& p) {
  Order o;
  o.id = p.id;
  o.asset_id = p.token;
  o.side = p.side;
  o.price = relay::Decimal::from_double(p.price).value_or(relay::Decimal{});
  o.original_size = relay::Decimal::from_double(p.size).value_or(relay::Decimal{});
  o.size_matched = relay::Decimal::from_double(p.filled).value_or(relay::Decimal{});
  return o;
}

// ---------------------------------------------------------------- the ladder's reading

LadderOrders::LadderOrders(LadderOrdersDeps deps, LadderOrdersPorts ports, std::string token,
                           std::string opposite)
    : deps_(std::move(deps)),
      ports_(std::move(ports)),
      token_(std::move(token)),
      opposite_(std::move(opposite)) {}

LadderOrders::~LadderOrders() { scope_.cancel_all(); }

namespace {

runtime::Task<ApiResult<StoreRead>> fetch_orders(LadderOrdersDeps deps,
                                                 runtime::Millis max_age_ms) {
  const bool own = submit_mode(deps.vault) == SubmitMode::own_credential &&
                   wallet::trading_account(deps.vault).ok();
  if (own) {
    co_return co_await account_open_orders(deps.wallet, deps.client, deps.store, deps.log,
                                           max_age_ms);
  }
  auto relayed = co_await relay::relay_open_orders(deps.client);
  if (!relayed) co_return relayed.error();
  co_return StoreRead{std::move(relayed.value()), "propria"};
}

}  // namespace

runtime::Task<void> LadderOrders::read(bool silent, runtime::Millis max_age_ms) {
  const std::uint64_t seq = ++seq_;
  in_flight_ = true;
  last_start_ = deps_.rt.now_ms();
  if (!silent && ports_.busy) ports_.busy(true);
  const auto result = co_await fetch_orders(deps_, max_age_ms);
  if (seq != seq_) {
    if (deps_.log) {
      deps_.log("ordens.atrasada",
                DiagData{{"seq", seq}, {"atual", seq_}, {"n", result ? result->orders.size() : 0}});
    }
  } else if (result) {
    std::vector<Order> mine;
    for (const auto& o : result->orders) {
      if (o.asset_id == token_ || o.asset_id == opposite_) mine.push_back(o);
    }
    const auto zombies = std::count_if(mine.begin(), mine.end(), [&](const Order& o) {
      return ports_.is_dead && ports_.is_dead(o.id);
    });
    if (deps_.log) {
      deps_.log("ordens.lidas", DiagData{{"seq", seq},
                                         {"n", mine.size()},
                                         {"fonte", result->fonte},
                                         {"represadas", held_back_},
                                         {"zumbis", zombies}});
    }
    held_back_ = 0;
    list_ = std::move(mine);
    if (ports_.on_read) ports_.on_read(list_);
    prune_cancelling();
    notify_changed();
  } else if (!silent && ports_.notify) {
    ports_.notify(Notice{Phrase::of("ladder.avisos.erroBuscarOrdens"),
                         {message_phrase(result.error().message)},
                         true});
  }
  if (!silent && ports_.busy) ports_.busy(false);
  if (seq == seq_) {
    in_flight_ = false;
    if (wanted_) {
      wanted_ = false;
      request();
    }
  }
}

void LadderOrders::spawn_read(bool silent, runtime::Millis max_age_ms) {
  scope_.spawn(read(silent, max_age_ms));
}

void LadderOrders::request() {
  if (throttle_.armed()) return;
  if (in_flight_) {
    wanted_ = true;
    ++held_back_;
    return;
  }
  const runtime::Millis now = deps_.rt.now_ms();
  const runtime::Millis since = last_start_ ? now - *last_start_ : kThrottleMs;
  if (since >= kThrottleMs) {
    spawn_read(true, 0);
  } else {
    throttle_ = deps_.rt.set_timeout(kThrottleMs - since, [this] { request(); });
  }
}

void LadderOrders::start_periodic() {
  periodic_ = deps_.rt.set_interval(kPeriodMs, [this] { spawn_read(true, kPeriodicMaxAgeMs); });
}

void LadderOrders::stop_periodic() { periodic_.cancel(); }

void LadderOrders::set_tokens(std::string token, std::string opposite) {
  token_ = std::move(token);
  opposite_ = std::move(opposite);
  // Reads of the other market still running are dropped as late.
  ++seq_;
  in_flight_ = false;
  wanted_ = false;
  throttle_.cancel();
  list_.clear();
  cancelling_.clear();
  notify_changed();
}

void LadderOrders::add_cancelling(const std::vector<std::string>& ids) {
  const runtime::Millis now = deps_.rt.now_ms();
  for (const auto& id : ids) cancelling_[id] = now;
  notify_changed();
}

void LadderOrders::remove_cancelling(const std::vector<std::string>& ids) {
  for (const auto& id : ids) cancelling_.erase(id);
  notify_changed();
}

void LadderOrders::prune_cancelling() {
  const runtime::Millis now = deps_.rt.now_ms();
  std::erase_if(cancelling_, [&](const auto& e) { return now - e.second >= kStaleMs; });
}

void LadderOrders::notify_changed() {
  if (ports_.changed) ports_.changed();
}

std::vector<Order> LadderOrders::working() const {
  const runtime::Millis now = deps_.rt.now_ms();
  const auto dead = [&](const std::string& id) { return ports_.is_dead && ports_.is_dead(id); };
  std::vector<Order> out;
  std::set<std::string> listed;
  for (const auto& o : list_) {
    if (dead(o.id)) continue;
    listed.insert(o.id);
    out.push_back(o);
  }
  const auto add_extra = [&](Order o) {
    if (listed.contains(o.id) || dead(o.id)) return;
    listed.insert(o.id);
    out.push_back(std::move(o));
  };
  if (ports_.pushed_live) {
    for (auto& o : ports_.pushed_live()) add_extra(std::move(o));
  }
  if (ports_.pending) {
    for (const auto& p : ports_.pending()) {
      if (now - p.at < kStaleMs) add_extra(pending_as_order(p));
    }
  }
  std::erase_if(out, [&](const Order& o) { return cancelling_.contains(o.id); });
  return out;
}

std::vector<std::string> LadderOrders::working_ids() const {
  std::vector<std::string> ids;
  for (const auto& o : working()) ids.push_back(o.id);
  return ids;
}

}  // namespace quorvane::orders
