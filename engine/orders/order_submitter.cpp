#include "orders/order_submitter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "crypto/eip712.h"
#include "crypto/hex.h"
#include "foundation/text.h"
#include "orders/signed_clob.h"
#include "relay/signed_request.h"

namespace quorvane::orders {

using foundation::ascii_lower;

namespace {

using foundation::DiagData;
using foundation::short_id;
using relay::Side;
using runtime::Millis;
using runtime::Task;

constexpr double kEps = 1e-9;
constexpr const char* kAvisos = "ladder.avisos.";

std::string avisos(std::string_view key) { return std::string(kAvisos) + std::string(key); }

/// No answer, or a gateway's in Polymarket's place (502, 504): the post may have run.
bool answer_lost(int status) { return status == 0 || status == 502 || status == 504; }

bool has(std::string_view lower_text, std::string_view part) {
  return lower_text.find(part) != std::string_view::npos;
}

/// Any of the parts, case ignored.
bool mentions(std::string_view text, std::initializer_list<std::string_view> parts) {
  const std::string l = ascii_lower(text);
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return has(l, p); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/// The whole number after `label` (case ignored) and any blanks: "balance: 2500000". With
/// `loose`, characters other than ':' and digits may stand between the label and its ':'
/// ("order amount (inc. fees): 5300000"); `word` wants the label to start a word.
std::optional<double> capture(std::string_view text, std::string_view label, bool word = false,
                              bool loose = false) {
  const std::string l = ascii_lower(text);
  for (std::size_t at = l.find(label); at != std::string::npos; at = l.find(label, at + 1)) {
    if (word && at > 0 && is_word(l[at - 1])) continue;
    std::size_t i = at + label.size();
    if (loose) {
      while (i < l.size() && l[i] != ':' && !is_digit(l[i])) ++i;
      if (i >= l.size() || l[i] != ':') continue;
      ++i;
    }
    while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i]))) ++i;
    std::size_t j = i;
    while (j < l.size() && is_digit(l[j])) ++j;
    if (j == i) continue;
    return std::strtod(l.substr(i, j - i).c_str(), nullptr);
  }
  return std::nullopt;
}

/// n of "Size (n)" in a minimum-size refusal.
std::optional<double> size_in(std::string_view text) {
  const std::string l = ascii_lower(text);
  const auto at = l.find("size (");
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + 6;
  std::size_t j = i;
  while (j < l.size() && (is_digit(l[j]) || l[j] == '.')) ++j;
  if (j == i || j >= l.size() || l[j] != ')') return std::nullopt;
  char* end = nullptr;
  const std::string digits = l.substr(i, j - i);
  const double v = std::strtod(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size()) return std::nullopt;
  return v;
}

/// "order amount" followed by blanks and "(inc": the fee is already in the amount.
bool fee_included(std::string_view text) {
  const std::string l = ascii_lower(text);
  for (std::size_t at = l.find("order amount"); at != std::string::npos;
       at = l.find("order amount", at + 1)) {
    std::size_t i = at + 12;
    while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i]))) ++i;
    if (l.compare(i, 4, "(inc") == 0) return true;
  }
  return false;
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string out = buf;
  if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) {
    out.erase(0, 1);
  }
  return out;
}

double floor_hundredths(double size) {
  if (!std::isfinite(size) || size <= 0) return 0;
  return std::floor(size * 100 + kEps) / 100;
}

/// The price rounded to the nearest multiple of the tick (6 decimals), held in [tick, 1 − tick].
double snap_price(double price, double tick) {
  double p = std::round(price / tick) * tick;
  p = std::round(p * 1e6) / 1e6;
  return std::clamp(p, tick, 1 - tick);
}

}  // namespace

std::string_view mode_name(SubmitMode mode) {
  switch (mode) {
    case SubmitMode::own_credential:
      return "credencial";
    case SubmitMode::signed_payload:
      return "assinada";
    case SubmitMode::plain_relay:
      return "relay";
  }
  return "relay";
}

SubmitMode submit_mode(const vault::Vault& vault) {
  if (!vault.has_signing_key()) return SubmitMode::plain_relay;
  // The record may hold only the trading account; credentials are its API key.
  const auto record = vault::l2_credentials(vault);
  bool credentials = false;
  if (record && record->is_object()) {
    const auto key = record->find("key");
    credentials =
        key != record->end() && key->is_string() && !key->get_ref<const std::string&>().empty();
  }
  return credentials ? SubmitMode::own_credential : SubmitMode::signed_payload;
}

double minimum_shares(double price) {
  if (!(price > 0)) return kMinShares;
  const double hundredths = std::ceil((kMinDollars / price) * 100 - kEps) / 100;
  return std::max(kMinShares, hundredths);
}

ImmediateFill read_immediate_fill(const relay::OrderAnswer& answer, double price, double size,
                                  Side side) {
  ImmediateFill none{0, price, false};
  if (!answer.making_amount || !answer.taking_amount) return none;
  const double making = answer.making_amount->to_double();
  const double taking = answer.taking_amount->to_double();
  if (making < 0 || taking < 0 || (making == 0 && taking == 0) || !(price > 0) || !(size > 0)) {
    return none;
  }
  std::optional<ImmediateFill> best;
  for (const double unit : {1e-6, 1.0}) {
    for (const bool shares_taken : {true, false}) {
      const double shares = (shares_taken ? taking : making) * unit;
      const double cash = (shares_taken ? making : taking) * unit;
      if (!(shares > 0) || !(cash > 0)) continue;
      if (shares < 0.01 || shares > size + 0.01) continue;
      const double implied = cash / shares;
      if (!(implied > 0) || !(implied < 1)) continue;
      if (side == Side::buy && implied > price + 0.005) continue;
      if (side == Side::sell && implied < price - 0.005) continue;
      if (!best || shares < best->shares)
        best = ImmediateFill{std::min(shares, size), implied, true};
    }
  }
  return best.value_or(none);
}

std::optional<BalanceRefusal> parse_balance_refusal(std::string_view text) {
  if (!mentions(text, {"not enough balance", "balance is not enough"})) return std::nullopt;
  const auto balance = capture(text, "balance:", true);
  if (!balance) return std::nullopt;
  BalanceRefusal r;
  r.saldo = *balance / 1e6;
  r.em_ordens = capture(text, "sum of active orders:").value_or(0) / 1e6;
  if (const auto amount = capture(text, "order amount", false, true)) {
    double pedido = *amount;
    if (!fee_included(text)) {
      pedido += capture(text, "fee estimate:").value_or(0);
    }
    r.pedido = pedido / 1e6;
    r.falta = std::max(0.0, *r.pedido + r.em_ordens - r.saldo);
  }
  return r;
}

std::string money_text(double value, int decimals, bool portuguese) {
  std::string digits = fixed(value, decimals);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const auto dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
  std::string grouped;
  const char group = portuguese ? '.' : ',';
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += group;
    grouped += whole[i];
  }
  std::string out = negative ? "-" + grouped : grouped;
  if (!frac.empty()) out += (portuguese ? ',' : '.') + frac;
  return out;
}

namespace {

/// Rounded up to cents; from 100 on rounded up to whole dollars.
std::string shortfall_text(double value, bool portuguese) {
  const double cents = std::ceil(value * 100 - kEps) / 100;
  if (cents >= 100) return money_text(std::ceil(cents - kEps), 0, portuguese);
  return money_text(cents, 2, portuguese);
}

}  // namespace

std::vector<Phrase> balance_description(const BalanceRefusal& refusal,
                                        const std::optional<Held>& presas, bool portuguese) {
  std::vector<Phrase> out;
  if (refusal.falta && *refusal.falta > 0) {
    out.push_back(Phrase::of(avisos("saldo.faltam"), {shortfall_text(*refusal.falta, portuguese)}));
  } else {
    out.push_back(Phrase::of(avisos("saldo.insuficiente")));
  }
  if (presas && presas->cotas > 0) {
    out.push_back(Phrase::nested(
        avisos("saldo.presas"),
        {money_text(std::floor(presas->cotas + kEps), 0, portuguese), presas->vendas}));
  } else if (refusal.em_ordens > 0) {
    out.push_back(Phrase::of(avisos("saldo.reservado"),
                             {money_text(std::round(refusal.em_ordens), 0, portuguese)}));
  }
  return out;
}

bool is_tick_refusal(std::string_view text) {
  const std::string l = ascii_lower(text);
  if (mentions(l, {"invalid price", "invalid_price", "invalid tick", "invalid_tick", "tick size",
                   "tick_size", "minimum tick", "minimum_tick"}))
    return true;
  return l.find("price") != std::string::npos && l.find("not valid") != std::string::npos;
}

SellRefusal classify_sell_refusal(std::string_view text, bool settling) {
  // A missing approval is no share held elsewhere: retrying cannot help, the account
  // check says what to approve.
  if (mentions(text, {"allowance is not enough"})) return SellRefusal::none;
  if (!mentions(text, {"not enough balance", "balance is not enough", "sum of matched orders"})) {
    return SellRefusal::none;
  }
  const auto active = capture(text, "sum of active orders:");
  const auto matched = capture(text, "sum of matched orders:");
  if ((active && *active > 0) || (matched && *matched > 0)) return SellRefusal::reservada;
  if (!capture(text, "balance:", true)) return SellRefusal::incerta;
  return settling ? SellRefusal::liquidando : SellRefusal::falta_cota;
}

void SettlementTracker::on_trade(const std::string& trade_id, std::string_view status, Millis now) {
  if (trade_id.empty()) return;
  const std::string s = ascii_lower(status);
  if (s == "confirmed" || s == "failed") {
    seen_.erase(trade_id);
    return;
  }
  seen_.try_emplace(trade_id, now);
}

bool SettlementTracker::busy(Millis now) {
  std::erase_if(seen_, [now](const auto& e) { return now - e.second >= kBusyMs; });
  return !seen_.empty();
}

// ---- submission

struct OrderSubmitter::Sent {
  bool ok = false;
  relay::OrderAnswer answer;
  std::string failure;                   ///< the refusal text
  std::optional<Phrase> before_sending;  ///< failed before anything was sent
  bool no_answer = false;                ///< may have been executed
  std::string order_hash;                ///< when signed here
  std::optional<relay::RelayTiming> timing;
  Millis signing_ms = 0;
  Millis network_ms = 0;
};

OrderSubmitter::OrderSubmitter(SubmitterDeps deps, SubmitterPorts ports, std::string token,
                               std::string opposite)
    : deps_(std::move(deps)),
      ports_(std::move(ports)),
      token_(std::move(token)),
      opposite_(std::move(opposite)) {}

OrderSubmitter::~OrderSubmitter() = default;

void OrderSubmitter::set_tokens(std::string token, std::string opposite) {
  if (token != token_ || opposite != opposite_) own_.clear();
  token_ = std::move(token);
  opposite_ = std::move(opposite);
}

void OrderSubmitter::log(std::string_view tag, DiagData data) {
  if (deps_.log) deps_.log(tag, std::move(data));
}

void OrderSubmitter::notify(Notice notice) {
  if (ports_.notify) ports_.notify(notice);
}

bool OrderSubmitter::portuguese() const { return !ports_.portuguese || ports_.portuguese(); }

void OrderSubmitter::prune() {
  const Millis now = deps_.rt.now_ms();
  std::erase_if(in_flight_, [now](const auto& e) { return now - e.second.at >= kInFlightMs; });
}

double OrderSubmitter::in_flight_shares(const std::string& token) const {
  const Millis now = deps_.rt.now_ms();
  double sum = 0;
  for (const auto& [key, e] : in_flight_) {
    if (e.token == token && now - e.at < kInFlightMs) sum += e.size;
  }
  return sum;
}

double OrderSubmitter::reserved_shares(const std::string& token) const {
  const Millis now = deps_.rt.now_ms();
  double sum = 0;
  for (const auto& [key, r] : reservations_) {
    if (r.token == token && now - r.at < kReservationMs) sum += r.size;
  }
  return sum;
}

void OrderSubmitter::on_open_orders(const std::vector<relay::Order>& orders) {
  const Millis now = deps_.rt.now_ms();
  std::map<std::string, const relay::Order*> by_id;
  for (const auto& o : orders) {
    by_id[o.id] = &o;
    own_.insert(o.id);
  }
  std::erase_if(pending_, [&](const auto& e) {
    return by_id.contains(e.first) || now - e.second.at >= kPendingMs;
  });
  // A reservation stands for a sell the list does not show yet; once shown, the open sell
  // itself holds the shares.
  std::erase_if(reservations_, [&](const auto& e) {
    return by_id.contains(e.first) || now - e.second.at >= kReservationMs;
  });
}

void OrderSubmitter::release(const std::string& order_id) {
  reservations_.erase(order_id);
  pending_.erase(order_id);
}

void OrderSubmitter::release_reservation(const std::string& order_id) {
  reservations_.erase(order_id);
}

void OrderSubmitter::drop_pending(const std::string& order_id) { pending_.erase(order_id); }

void OrderSubmitter::drop_in_flight(const std::string& order_id) { in_flight_.erase(order_id); }

void OrderSubmitter::update_matched(const std::string& order_id, double matched) {
  if (auto it = pending_.find(order_id); it != pending_.end()) {
    it->second.filled = std::max(it->second.filled, matched);
  }
  // A sell matched to the end holds no shares any more.
  if (auto it = reservations_.find(order_id); it != reservations_.end()) {
    if (matched >= it->second.size - 0.01) reservations_.erase(it);
  }
}

bool OrderSubmitter::below_minimum(const BuyRequest& r) {
  const double usd = r.size * r.price;
  const bool shares_short = r.size < kMinShares - kEps;
  const bool dollars_short = usd < kMinDollars - kEps;
  if (!shares_short && !dollars_short) return false;
  const double needed = minimum_shares(r.price);
  const bool pt = portuguese();
  log("minimo.barrou", DiagData{{"lado", r.lado},
                                {"cotas", r.size},
                                {"usd", usd},
                                {"barrouPor", shares_short ? "cotas" : "usd"},
                                {"precisa", needed},
                                {"preco", r.price}});
  Notice n;
  n.title = Phrase::nested(
      avisos("abaixoDoMinimo"),
      {foundation::as_arg(
          shares_short ? Phrase::of(avisos("minimoCotas"), {money_text(kMinShares, 0, pt)})
                       : Phrase::of(avisos("minimoUsd"), {money_text(kMinDollars, 0, pt)}))});
  n.description = {Phrase::of(avisos("abaixoDoMinimoAjuda"),
                              {money_text(r.size, 2, pt), money_text(usd, 2, pt),
                               money_text(kMinShares, 0, pt), money_text(kMinDollars, 0, pt),
                               money_text(needed, 2, pt), money_text(needed * r.price, 2, pt)})};
  n.destructive = true;
  notify(std::move(n));
  return true;
}

bool OrderSubmitter::crosses_own(const BuyRequest& r) {
  if (!ports_.working_orders) return false;
  const bool this_token = r.token == token_;
  for (const auto& o : ports_.working_orders()) {
    if (o.remaining().to_double() < kMinShares - kEps) continue;
    const bool window_token = o.asset_id == token_;
    if (!window_token && o.asset_id != opposite_) continue;
    const double p = o.price.to_double();
    const bool is_back = window_token == (o.side == Side::buy);
    const double ladder_price = window_token ? p : 1 - p;
    bool crosses = false;
    if (this_token) {
      crosses = !is_back && ladder_price <= r.price + 1e-6;
    } else {
      crosses = is_back && ladder_price >= 1 - r.price - 1e-6;
    }
    if (!crosses) continue;
    log("ordem.cruzaria", DiagData{{"lado", r.lado},
                                   {"preco", r.price},
                                   {"outra", foundation::short_id(o.id)},
                                   {"precoOutra", ladder_price}});
    Notice n;
    n.title = Phrase::of(avisos("cruzariaSuaOrdem"));
    n.description = {Phrase::of(avisos("cruzariaSuaOrdemAjuda"), {fixed(1 / ladder_price, 2)})};
    n.destructive = true;
    notify(std::move(n));
    return true;
  }
  return false;
}

void OrderSubmitter::notices(const BuyRequest& r) {
  const bool pt = portuguese();
  const std::string custo = money_text(r.size * r.price, 2, pt);
  if (r.ja_hedgeado >= 0.01 && last_entrada_nova_ != r.token) {
    last_entrada_nova_ = r.token;
    notify(
        Notice{Phrase::of(avisos("entradaNova")),
               {Phrase::of(avisos("entradaNovaAjuda"), {money_text(r.ja_hedgeado, 2, pt), custo})},
               false});
  } else if (r.entrada_pura >= 0.01 && last_ja_coberto_ != r.token) {
    last_ja_coberto_ = r.token;
    notify(
        Notice{Phrase::of(avisos("jaCoberto")),
               {Phrase::of(avisos("jaCobertoAjuda"), {money_text(r.entrada_pura, 2, pt), custo})},
               false});
  }
}

Task<OrderSubmitter::Sent> OrderSubmitter::send(Side side, const std::string& token, double price,
                                                double size, double tick) {
  Sent sent;
  const SubmitMode mode = this->mode();
  const Millis started = deps_.rt.monotonic_ms();
  const auto fail_before = [&](Phrase why) {
    sent.before_sending = std::move(why);
    return sent;
  };

  std::optional<relay::ApiResult<relay::OrderAnswer>> answer;
  std::optional<relay::ApiResult<relay::SignedAnswer>> signed_answer;

  if (mode == SubmitMode::plain_relay ||
      (mode == SubmitMode::signed_payload && side == Side::sell)) {
    const Millis net = deps_.rt.monotonic_ms();
    answer = co_await relay::plain_order(deps_.client, side, token, price, size);
    sent.network_ms = deps_.rt.monotonic_ms() - net;
  } else {
    std::optional<crypto::ApiCredentials> creds;
    if (mode == SubmitMode::own_credential) {
      creds = deps_.wallet.api_credentials();
      if (!creds) co_return fail_before(Phrase::of("assinatura.deriveEmAjustes"));
    }
    const auto secret = deps_.vault.get_signing_key();
    if (!secret) co_return fail_before(Phrase::of("assinatura.naoArmada"));
    auto key = crypto::PrivateKey::from_hex(secret->view());
    if (!key) co_return fail_before(Phrase::of("assinatura.naoArmada"));

    const SigningParams* known = deps_.metadata.known_params(token);
    SigningParams params;
    if (known) {
      params = *known;
    } else {
      auto fetched = co_await deps_.metadata.signing_params(token);
      if (!fetched) co_return fail_before(fetched.failure());
      params = *fetched;
    }
    BuildInput input;
    input.request = OrderRequest{token, price, size, tick, side};
    input.params = params;
    input.salt = order_salt(deps_.rt.random(), deps_.rt.now_ms());
    input.timestamp_ms = deps_.rt.now_ms();
    input.builder = builder_code();
    auto order = build_signed_order(input, *key, deps_.log);
    if (!order) co_return fail_before(order.failure());

    const auto hash_of = [&] {
      auto doc = crypto::order_typed_data(order->exchange_version, params.neg_risk, order->fields);
      if (!doc) return std::string();
      auto h = crypto::hash_typed_data(*doc);
      return h ? crypto::to_hex(h->digest) : std::string();
    };

    if (mode == SubmitMode::own_credential) {
      std::string body = order_post_body(*order, creds->key);
      const std::string address = crypto::checksum_address(key->address());
      auto request = relay::sign_request(*creds, address, deps_.wallet.header_time(), "POST",
                                         "/order", std::move(body));
      if (!request) co_return fail_before(Phrase::literal(request.error().message));
      sent.signing_ms = deps_.rt.monotonic_ms() - started;
      const Millis net = deps_.rt.monotonic_ms();
      signed_answer =
          co_await deps_.client.signed_call(std::move(*request), relay::Fallback::forbidden);
      sent.network_ms = deps_.rt.monotonic_ms() - net;
    } else {
      sent.signing_ms = deps_.rt.monotonic_ms() - started;
      const Millis net = deps_.rt.monotonic_ms();
      answer = co_await relay::buy_signed(deps_.client, signed_buy_payload(*order));
      sent.network_ms = deps_.rt.monotonic_ms() - net;
    }
    const bool lost = signed_answer ? (!*signed_answer && answer_lost(signed_answer->status()))
                                    : (answer && !*answer && answer_lost(answer->status()));
    if (lost) sent.order_hash = hash_of();
  }

  if (signed_answer) {
    if (!*signed_answer) {
      sent.failure = signed_answer->error().message;
      sent.no_answer = answer_lost(signed_answer->status());
      co_return sent;
    }
    sent.timing = (*signed_answer)->timing;
    sent.answer = relay::parse_order_answer((*signed_answer)->body);
  } else if (answer) {
    if (!*answer) {
      sent.failure = answer->error().message;
      sent.no_answer = answer_lost(answer->status());
      co_return sent;
    }
    sent.answer = std::move(**answer);
  }
  if (sent.answer.refused) {
    sent.failure = !sent.answer.error.empty() ? sent.answer.error : std::string();
    co_return sent;
  }
  sent.ok = true;
  co_return sent;
}

void OrderSubmitter::follow_up(bool position_too) {
  const auto read = [this, position_too] {
    if (ports_.refresh_orders) ports_.refresh_orders();
    if (position_too && ports_.refresh_position) ports_.refresh_position();
  };
  read();
  std::erase_if(timers_, [](runtime::Timer& t) { return !t.armed(); });
  for (const Millis delay : kFollowUpMs) timers_.push_back(deps_.rt.set_timeout(delay, read));
}

void OrderSubmitter::make_pending(const relay::OrderAnswer& answer, const std::string& token,
                                  double price, double size, Side side, const ImmediateFill& fill) {
  if (answer.order_id.empty()) return;
  if (ports_.known_dead && ports_.known_dead(answer.order_id)) return;
  own_.insert(answer.order_id);
  const std::string status = ascii_lower(answer.status);
  if (status == "matched" && !fill.confirmed) return;
  const double counted = ports_.counted_by_stream ? ports_.counted_by_stream(answer.order_id) : 0;
  const double known = std::max(counted, fill.confirmed ? fill.shares : 0.0);
  if (known >= size - 0.01) return;
  pending_[answer.order_id] =
      PendingRecord{answer.order_id, token, price, size, known, side, deps_.rt.now_ms()};
}

Task<bool> OrderSubmitter::buy(BuyRequest r) {
  prune();
  if (below_minimum(r)) co_return false;
  if (crosses_own(r)) co_return false;
  notices(r);

  const std::string flight_key = "voo_" + std::to_string(++counter_);
  in_flight_[flight_key] = InFlight{r.token, r.size, deps_.rt.now_ms()};
  Sent sent = co_await send(Side::buy, r.token, r.price, r.size, r.tick);

  if (sent.ok) {
    const auto& a = sent.answer;
    if (ports_.check_book) ports_.check_book();
    DiagData entry{{"msDoClique", deps_.rt.now_ms() - r.click_at},
                   {"msAssinando", sent.signing_ms},
                   {"msNaRede", sent.network_ms}};
    if (sent.timing) {
      entry["msNaVps"] = sent.timing->msNaVps;
      entry["msNaCorretora"] = sent.timing->msNaCorretora;
    }
    entry["lado"] = r.lado;
    entry["status"] = a.status;
    entry["id"] = foundation::short_id(a.order_id);
    entry["making"] = a.making_amount ? a.making_amount->text() : "";
    entry["taking"] = a.taking_amount ? a.taking_amount->text() : "";
    entry["trades"] = a.trade_ids.size();
    entry["preco"] = r.price;
    entry["size"] = r.size;
    log("ack.compra", std::move(entry));
    auto node = in_flight_.extract(flight_key);
    if (!node.empty() && !a.order_id.empty()) {
      node.key() = a.order_id;
      in_flight_.insert(std::move(node));
    }
    if (r.ja_hedgeado >= 0.01 && !a.order_id.empty()) new_entries_.insert(a.order_id);
    const std::string status = ascii_lower(a.status);
    ImmediateFill fill = read_immediate_fill(a, r.price, r.size, Side::buy);
    if (status != "matched" && status != "delayed") fill = ImmediateFill{0, r.price, false};
    make_pending(a, r.token, r.price, r.size, Side::buy, fill);
    if (fill.confirmed && ports_.immediate_fill) {
      ports_.immediate_fill(r.token, Side::buy, fill.shares, fill.price);
    }
    if ((status == "matched" || status == "delayed") && ports_.acknowledged) {
      ports_.acknowledged(a, r.token, Side::buy, r.price, r.size);
    }
    follow_up(true);
    co_return true;
  }

  in_flight_.erase(flight_key);
  if (sent.no_answer) {
    hold_unknown(UnknownOrder{sent.order_hash, r.token, Side::buy, r.price, r.size,
                              deps_.rt.now_ms(), UnknownOrder::State::checking});
    co_return false;
  }
  const std::string text = sent.failure;
  log("erro.compra",
      DiagData{{"lado", r.lado},
               {"token", foundation::short_id(r.token)},
               {"preco", r.price},
               {"size", r.size},
               {"motivo", foundation::cut_utf16(sent.before_sending
                                                    ? sent.before_sending->key
                                                    : (text.empty() ? "ordemRejeitada" : text),
                                                160)}});
  if (sent.before_sending) {
    notify(Notice{Phrase::of(avisos("erroNaOrdem")), {*sent.before_sending}, true});
    co_return false;
  }
  co_return co_await on_buy_failure(std::move(r), std::move(text));
}

Task<std::optional<std::pair<double, double>>> OrderSubmitter::tick_retry(const std::string& token,
                                                                          double price, double tick,
                                                                          std::string_view lado) {
  if (!ports_.fresh_tick) co_return std::nullopt;
  const std::optional<double> now_tick = co_await ports_.fresh_tick(token);
  if (!now_tick || !(*now_tick > 0) || !(*now_tick < 1)) co_return std::nullopt;
  if (std::abs(*now_tick - tick) <= kEps) co_return std::nullopt;
  const int decimals = std::max(0, static_cast<int>(std::lround(-std::log10(*now_tick))));
  const double steps = std::round(price / *now_tick + kEps);
  const double scale = std::pow(10.0, decimals);
  const double new_price = std::round(steps * *now_tick * scale) / scale;
  log("tick.recusado", DiagData{{"lado", lado},
                                {"token", foundation::short_id(token)},
                                {"tickUsado", tick},
                                {"tickAgora", *now_tick},
                                {"preco", price},
                                {"novoPreco", new_price}});
  if (!(new_price > 0) || !(new_price < 1)) co_return std::nullopt;
  if (ports_.resync) ports_.resync();
  notify(Notice{Phrase::of(avisos("tickTrocou")), {}, false});
  co_return std::pair{new_price, *now_tick};
}

Task<bool> OrderSubmitter::on_buy_failure(BuyRequest r, std::string text) {
  if (!r.retentativa_tick && is_tick_refusal(text)) {
    auto retry = co_await tick_retry(r.token, r.price, r.tick, r.lado);
    if (retry) {
      BuyRequest again = r;
      again.price = retry->first;
      again.tick = retry->second;
      again.retentativa_tick = true;
      co_return co_await buy(std::move(again));
    }
  }
  if (ports_.mark_refusal) ports_.mark_refusal(text);
  const bool pt = portuguese();
  Notice n;
  n.destructive = true;
  if (mentions(text, {"lower than the minimum"})) {
    std::vector<nlohmann::json> args;
    const auto size = size_in(text);
    args.push_back(
        size ? foundation::as_arg(Phrase::of(avisos("recusaQuanto"), {money_text(*size, 2, pt)}))
             : nlohmann::json(""));
    args.emplace_back("5");
    n.title = Phrase::of(avisos("abaixoDoMinimoCotas"), {"5"});
    n.description = {Phrase::nested(avisos("recusaCompra"), std::move(args))};
  } else if (mentions(text, {"duplicat"})) {
    n.title = Phrase::of(avisos("ordemRepetida"));
    n.description = {Phrase::of(avisos("ordemDuplicada"))};
  } else if (mentions(text, {"crosses the book"})) {
    n.title = Phrase::of(avisos("cruzariaSuaOrdem"));
    n.description = {Phrase::of(avisos("recusaCruzamento"))};
  } else if (const auto balance = parse_balance_refusal(text)) {
    const bool exit = r.presas.has_value();
    DiagData entry{
        {"contexto", exit ? "saida" : "clique"},
        {"lado", r.lado},
        {"preco", r.price},
        {"size", r.size},
        {"falta", balance->falta ? nlohmann::ordered_json(*balance->falta) : nullptr},
        {"saldo", balance->saldo},
        {"emOrdens", balance->em_ordens},
        {"pedido", balance->pedido ? nlohmann::ordered_json(*balance->pedido) : nullptr}};
    if (exit) {
      entry["presas"] = true;
      entry["cotasPresas"] = r.presas->cotas;
      entry["vendasPlantadas"] = r.presas->vendas;
    }
    log("recusa.saldo", std::move(entry));
    n.title = Phrase::of(avisos(exit ? "saldo.tituloSaida" : "saldo.titulo"));
    n.description = balance_description(*balance, r.presas, pt);
    if (ports_.balance_refused) ports_.balance_refused(Side::buy, r.token);
  } else {
    n.title = Phrase::of(avisos("erroNaOrdem"));
    n.description = {text.empty() ? Phrase::of(avisos("ordemRejeitada")) : Phrase::literal(text)};
    if (mentions(text, {"not enough balance", "allowance"}) && ports_.balance_refused) {
      ports_.balance_refused(Side::buy, r.token);
    }
  }
  notify(std::move(n));
  co_return false;
}

Task<bool> OrderSubmitter::sell(SellRequest r) {
  prune();
  const double tick = r.tick && *r.tick > 0
                          ? *r.tick
                          : (ports_.store_tick ? ports_.store_tick().value_or(0.01) : 0.01);
  const double price = snap_price(r.price, tick);
  const double size = floor_hundredths(r.size);
  if (size <= 0) co_return false;

  const std::string reservation = "tmp_" + std::to_string(++counter_);
  reservations_[reservation] = Reservation{reservation, r.token, size, deps_.rt.now_ms()};
  const Millis clicked = deps_.rt.now_ms();
  Sent sent = co_await send(Side::sell, r.token, price, size, tick);

  if (sent.ok) {
    const auto& a = sent.answer;
    const bool pt = portuguese();
    notify(Notice{
        Phrase::of(avisos("saidaEnviada")),
        {Phrase::of(avisos("saidaDetalhe"), {r.rotulo, money_text(size, 2, pt), fixed(price, 2)})},
        false});
    auto node = reservations_.extract(reservation);
    double counted = 0;
    if (!a.order_id.empty()) {
      own_.insert(a.order_id);
      counted = ports_.counted_by_stream ? ports_.counted_by_stream(a.order_id) : 0;
      if (!node.empty() && counted < size - 0.01) {
        node.key() = a.order_id;
        node.mapped().id = a.order_id;
        reservations_.insert(std::move(node));
      }
    }
    const std::string status = ascii_lower(a.status);
    const bool at_once = status == "matched" || status == "delayed";
    ImmediateFill fill =
        at_once ? read_immediate_fill(a, price, size, Side::sell) : ImmediateFill{0, price, false};
    if (ports_.check_book) ports_.check_book();
    DiagData entry{{"msDoClique", deps_.rt.now_ms() - clicked},
                   {"msAssinando", sent.signing_ms},
                   {"msNaRede", sent.network_ms}};
    if (sent.timing) {
      entry["msNaVps"] = sent.timing->msNaVps;
      entry["msNaCorretora"] = sent.timing->msNaCorretora;
    }
    const double applies = fill.confirmed ? std::max(0.0, fill.shares - counted) : 0.0;
    entry["status"] = a.status;
    entry["id"] = foundation::short_id(a.order_id);
    entry["making"] = a.making_amount ? a.making_amount->text() : "";
    entry["taking"] = a.taking_amount ? a.taking_amount->text() : "";
    entry["trades"] = a.trade_ids.size();
    entry["preco"] = price;
    entry["size"] = size;
    entry["estFill"] = r.est_fill;
    entry["contando"] = fill.shares;
    entry["precoAck"] = fill.confirmed ? nlohmann::ordered_json(fill.price) : nullptr;
    entry["aplicaJa"] = applies;
    entry["jaContadoPeloPush"] = counted;
    log("ack.venda", std::move(entry));
    if (applies >= 0.01 && ports_.immediate_fill) {
      ports_.immediate_fill(r.token, Side::sell, applies, fill.price);
    }
    if (ports_.acknowledged) ports_.acknowledged(a, r.token, Side::sell, price, size);
    const bool est_near = r.est_fill > 0 && std::abs(r.est_fill - price) <= tick / 2 + kEps;
    if (!(at_once && !est_near)) make_pending(a, r.token, price, size, Side::sell, fill);
    if (ports_.refresh_orders) ports_.refresh_orders();
    if (ports_.refresh_position) {
      timers_.push_back(deps_.rt.set_timeout(kSellPositionRefreshMs, [this] {
        if (ports_.refresh_position) ports_.refresh_position();
      }));
    }
    co_return true;
  }

  reservations_.erase(reservation);
  if (sent.no_answer) {
    hold_unknown(UnknownOrder{sent.order_hash, r.token, Side::sell, price, size, deps_.rt.now_ms(),
                              UnknownOrder::State::checking});
    co_return false;
  }
  std::string text = sent.failure;
  if (!sent.before_sending && text.empty()) text = "Venda rejeitada pela Polymarket";
  log("erro.venda",
      DiagData{{"token", foundation::short_id(r.token)},
               {"preco", price},
               {"size", size},
               {"motivo", foundation::cut_utf16(
                              sent.before_sending ? sent.before_sending->key : text, 160)}});
  if (sent.before_sending) {
    notify(Notice{Phrase::of(avisos("erroAoFechar")), {*sent.before_sending}, true});
    co_return false;
  }
  r.price = price;
  r.size = size;
  if (!r.tick) r.tick = tick;
  co_return co_await on_sell_failure(std::move(r), std::move(text));
}

Task<bool> OrderSubmitter::on_sell_failure(SellRequest r, std::string text) {
  const double tick = r.tick.value_or(0.01);
  if (!r.tick_retried && is_tick_refusal(text)) {
    auto retry = co_await tick_retry(r.token, r.price, tick, "venda");
    if (retry) {
      SellRequest again = r;
      again.price = retry->first;
      again.tick = retry->second;
      again.tick_retried = true;
      co_return co_await sell(std::move(again));
    }
  }
  const bool settling = settlement_.busy(deps_.rt.now_ms());
  const SellRefusal kind = classify_sell_refusal(text, settling);
  static constexpr std::array<const char*, 5> kNames = {"", "reservada", "incerta", "liquidando",
                                                        "faltaCota"};
  if (kind != SellRefusal::none) {
    log("venda.recusa",
        DiagData{{"tipo", kNames[static_cast<std::size_t>(kind)]}, {"tentativa", r.attempt}});
  }
  bool held = false;
  if (kind == SellRefusal::reservada || kind == SellRefusal::incerta) {
    if (r.attempt < 2) {
      co_await runtime::sleep(deps_.rt, kSellRetryMs[static_cast<std::size_t>(r.attempt)]);
      const double position = ports_.position ? ports_.position(r.token) : 0;
      if (position < 0.01) {
        log("venda.fechadaPeloPendente", DiagData{{"token", foundation::short_id(r.token)}});
        co_return true;
      }
      const double free = ports_.free_shares ? ports_.free_shares(r.token) : position;
      const double next = floor_hundredths(std::min(r.size, free));
      log("venda.retentativa", DiagData{{"token", foundation::short_id(r.token)},
                                        {"tentativa", r.attempt + 1},
                                        {"tem", free},
                                        {"manda", next}});
      if (next >= 0.01) {
        SellRequest again = r;
        again.size = next;
        again.attempt = r.attempt + 1;
        co_return co_await sell(std::move(again));
      }
    }
    held = true;
  }
  if (held || kind == SellRefusal::liquidando) {
    if (ports_.mark_refusal) ports_.mark_refusal(text);
    notify(held ? Notice{Phrase::of(avisos("vendaRecusada.presas")),
                         {Phrase::of(avisos("vendaRecusada.presasAjuda"))},
                         true}
                : Notice{Phrase::of(avisos("vendaRecusada.liquidando")),
                         {Phrase::of(avisos("vendaRecusada.liquidandoAjuda"))},
                         true});
    co_return false;
  }
  if (mentions(text, {"not enough balance"}) && !mentions(text, {"sum of active orders"})) {
    if (const auto n = capture(text, "balance:")) {
      const double balance = *n / 1e6;
      const double shown = ports_.position ? ports_.position(r.token) : 0;
      if (shown > balance + 0.01) {
        log("posicao.pelo.saldo", DiagData{{"token", foundation::short_id(r.token)},
                                           {"exibida", shown},
                                           {"saldo", balance},
                                           {"fantasma", shown - balance}});
        if (ports_.correct_position) ports_.correct_position(r.token, balance);
        if (ports_.refresh_position) ports_.refresh_position();
      }
    }
    if (ports_.balance_refused) ports_.balance_refused(Side::sell, r.token);
  }
  if (ports_.mark_refusal) ports_.mark_refusal(text);
  const bool pt = portuguese();
  Notice n;
  n.destructive = true;
  if (mentions(text, {"lower than the minimum"})) {
    const auto size = size_in(text);
    n.title = Phrase::of(avisos("vendaAbaixoDoMinimo"), {"5"});
    n.description = {Phrase::nested(
        avisos("recusaVenda"),
        {size ? foundation::as_arg(Phrase::of(avisos("recusaQuanto"), {money_text(*size, 2, pt)}))
              : nlohmann::json(""),
         "5"})};
  } else if (mentions(text, {"crosses the book"})) {
    n.title = Phrase::of(avisos("cruzariaSuaOrdem"));
    n.description = {Phrase::of(avisos("recusaCruzamento"))};
  } else {
    n.title = Phrase::of(avisos("erroAoFechar"));
    n.description = {Phrase::literal(text)};
  }
  notify(std::move(n));
  co_return false;
}

// ---- orders that ended without an answer

void OrderSubmitter::hold_unknown(UnknownOrder order) {
  log("ordem.semResposta", DiagData{{"token", foundation::short_id(order.token)},
                                    {"lado", order.side == Side::buy ? "BUY" : "SELL"},
                                    {"preco", order.price},
                                    {"size", order.size},
                                    {"id", foundation::short_id(order.id)}});
  // Settled entries stay a minute for the window to show, then go.
  const Millis now = deps_.rt.now_ms();
  while (!unknown_.empty() && unknown_.front().state != UnknownOrder::State::checking &&
         now - unknown_.front().at > 60'000 && scope_.active() == 0) {
    unknown_.erase(unknown_.begin());
  }
  unknown_.push_back(std::move(order));
  notify(Notice{
      Phrase::of(avisos("incerta.titulo")), {Phrase::of(avisos("incerta.conferindo"))}, true});
  if (ports_.changed) ports_.changed();
  scope_.spawn(settle_unknown(unknown_.size() - 1));
}

namespace {

/// An open order of the same token, side, price and size created around the post: the
/// relay signs plain orders itself, so their hash is not known here.
bool same_order(const relay::Order& o, const UnknownOrder& u) {
  return o.asset_id == u.token && o.side == u.side &&
         std::abs(o.price.to_double() - u.price) < 1e-6 &&
         std::abs(o.original_size.to_double() - u.size) < 0.005;
}

}  // namespace

Task<void> OrderSubmitter::settle_unknown(std::size_t index) {
  const auto at = unknown_[index].at;
  Millis waited = 0;
  for (const Millis delay : kFollowUpMs) {
    co_await runtime::sleep(deps_.rt, delay - waited);
    waited = delay;
    UnknownOrder& u = unknown_[index];
    if (u.state != UnknownOrder::State::checking) co_return;
    bool found = false;
    std::string id;
    if (!u.id.empty() && mode() == SubmitMode::own_credential) {
      // The order's hash is its id at the exchange: one read settles it either way.
      auto answer = co_await signed_clob(deps_.wallet, deps_.client, "GET", "/data/order/" + u.id);
      if (answer) {
        auto order = relay::parse_order(answer->body);
        found = order.has_value();
        if (found) id = order->id;
      }
    } else {
      auto open = co_await relay::relay_open_orders(deps_.client);
      if (open) {
        for (const auto& o : *open) {
          if ((!u.id.empty() && ascii_lower(o.id) == ascii_lower(u.id)) ||
              (u.id.empty() && same_order(o, u))) {
            found = true;
            id = o.id;
            break;
          }
        }
      }
    }
    UnknownOrder& now = unknown_[index];
    if (found) {
      now.state = UnknownOrder::State::placed;
      if (!id.empty()) {
        now.id = id;
        own_.insert(id);
      }
      log("ordem.incerta.resolvida", DiagData{{"estado", "no book"},
                                              {"id", foundation::short_id(id)},
                                              {"ms", deps_.rt.now_ms() - at}});
      notify(Notice{Phrase::of(avisos("incerta.entrou")), {}, false});
      if (ports_.refresh_orders) ports_.refresh_orders();
      if (ports_.refresh_position) ports_.refresh_position();
      if (ports_.changed) ports_.changed();
      co_return;
    }
  }
  // Not in the book after the last read: either never placed, or filled at once. The
  // position read tells the two apart for the trader.
  UnknownOrder& u = unknown_[index];
  u.state = UnknownOrder::State::absent;
  log("ordem.incerta.resolvida", DiagData{{"estado", "fora do book"},
                                          {"id", foundation::short_id(u.id)},
                                          {"ms", deps_.rt.now_ms() - at}});
  const bool definite = !u.id.empty() && mode() == SubmitMode::own_credential;
  notify(Notice{Phrase::of(avisos("incerta.titulo")),
                {Phrase::of(avisos(definite ? "incerta.naoEntrou" : "incerta.fora"))},
                true});
  if (ports_.refresh_position) ports_.refresh_position();
  if (ports_.changed) ports_.changed();
}

void OrderSubmitter::spawn_buy(BuyRequest request) {
  scope_.spawn([](OrderSubmitter* self, BuyRequest r) -> Task<void> {
    (void)co_await self->buy(std::move(r));
  }(this, std::move(request)));
}

void OrderSubmitter::spawn_sell(SellRequest request) {
  scope_.spawn([](OrderSubmitter* self, SellRequest r) -> Task<void> {
    (void)co_await self->sell(std::move(r));
  }(this, std::move(request)));
}

}  // namespace quorvane::orders
