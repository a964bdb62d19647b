#include "orders/account_orders_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "foundation/preference_keys.h"
#include "foundation/text.h"
#include "orders/waiting.h"
#include "relay/answer_fields.h"

namespace quorvane::orders {

using foundation::ascii_lower;

namespace {

using nlohmann::json;
using relay::fields::member;
namespace keys = foundation::keys;

std::string base36(std::uint64_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 36]);
    n /= 36;
  } while (n > 0);
  return out;
}

std::optional<runtime::Millis> millis(const json* v) {
  const auto n = relay::fields::number(v);
  if (!n) return std::nullopt;
  return static_cast<runtime::Millis>(std::llround(*n));
}

std::string text_of(const json* v) {
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

std::string make_window_id(runtime::Runtime& rt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out = base36(static_cast<std::uint64_t>(std::max<runtime::Millis>(rt.now_ms(), 0)));
  out += '-';
  for (int i = 0; i < 6; ++i) {
    const auto k = static_cast<std::size_t>(std::clamp(rt.random() * 36, 0.0, 35.0));
    out += kDigits[k];
  }
  return out;
}

json order_json(const relay::Order& o) {
  return json{{"id", o.id},
              {"asset_id", o.asset_id},
              {"side", o.side == relay::Side::sell ? "SELL" : "BUY"},
              {"price", o.price.text()},
              {"original_size", o.original_size.text()},
              {"size_matched", o.size_matched.text()},
              {"status", o.status}};
}

AccountOrdersStore::AccountOrdersStore(runtime::Runtime& rt, foundation::Preferences& prefs,
                                       foundation::BroadcastHub* hub)
    : rt_(rt), prefs_(prefs), hub_(hub), window_(make_window_id(rt)) {
  if (hub_ != nullptr) {
    hub_sub_ = hub_->listen(std::string(kOrdersChannel),
                            [this](const std::string& message) { receive(message); });
  }
  pref_sub_ = prefs_.listen([this](const foundation::PrefChange& change) {
    if (change.cause == foundation::PrefChange::Cause::Storage &&
        change.key == keys::ordens_recado && change.new_value) {
      receive(*change.new_value);
    }
  });
}

AccountOrdersStore::~AccountOrdersStore() = default;

void AccountOrdersStore::announce(const json& message) {
  const std::string text = message.dump();
  if (hub_ != nullptr) hub_->post(kOrdersChannel, text);
  foundation::StorageArea& area = prefs_.raw();
  if (message.value("tipo", "") == "lendo") {
    (void)area.set(keys::ordens_lendo, text);
  } else if (const auto stored = foundation::parse_stored(area.peek(keys::ordens_lendo));
             stored && stored->is_object() && text_of(member(*stored, "janela")) == window_) {
    area.remove(keys::ordens_lendo);
  }
  // Written and removed at once: the other windows hear it as a change.
  (void)area.set(keys::ordens_recado, text);
  area.remove(keys::ordens_recado);
}

void AccountOrdersStore::keep(const std::string& conta, runtime::Millis iniciada_em,
                              const std::vector<relay::Order>& orders, bool same_age_too) {
  const bool replace = !kept_ || kept_->conta != conta || iniciada_em > kept_->iniciada_em ||
                       (same_age_too && iniciada_em == kept_->iniciada_em);
  if (replace) kept_ = Kept{conta, iniciada_em, orders};
}

void AccountOrdersStore::receive(const std::string& text) {
  const json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;
  const json* tipo_v = member(message, "tipo");
  if (!tipo_v || !tipo_v->is_string()) return;
  const std::string tipo = tipo_v->get<std::string>();
  const std::string janela = text_of(member(message, "janela"));
  if (janela == window_) return;
  const std::string key =
      tipo + "|" + janela + "|" + foundation::script_string(member(message, "iniciadaEm"));
  if (seen_.size() > kSeenMax) seen_.clear();
  if (!seen_.insert(key).second) return;

  const std::string conta = ascii_lower(text_of(member(message, "conta")));
  const auto iniciada = millis(member(message, "iniciadaEm"));
  if (!iniciada) return;
  if (tipo == "lida") {
    const json* ordens = member(message, "ordens");
    const std::vector<relay::Order> orders =
        ordens ? relay::parse_orders(*ordens) : std::vector<relay::Order>{};
    keep(conta, *iniciada, orders, false);
    for (const auto& w : waits_) {
      if (w->conta == conta && *iniciada >= w->since) w->result->set(orders);
    }
  } else if (tipo == "falhou") {
    for (const auto& w : waits_) {
      if (w->janela == janela && w->iniciada_em == *iniciada) w->result->set(std::nullopt);
    }
  }
}

std::optional<json> AccountOrdersStore::peer_reading(const std::string& conta,
                                                     runtime::Millis since) const {
  auto stored = foundation::parse_stored(prefs_.raw().peek(keys::ordens_lendo));
  if (!stored || !stored->is_object()) return std::nullopt;
  const json& m = *stored;
  if (text_of(member(m, "tipo")) != "lendo") return std::nullopt;
  const std::string janela = text_of(member(m, "janela"));
  if (janela.empty() || janela == window_) return std::nullopt;
  if (ascii_lower(text_of(member(m, "conta"))) != conta) return std::nullopt;
  const auto iniciada = millis(member(m, "iniciadaEm"));
  const auto ate = millis(member(m, "ate"));
  if (!iniciada || !ate || *iniciada < since || *ate <= rt_.now_ms()) return std::nullopt;
  return stored;
}

runtime::Task<relay::ApiResult<StoreRead>> AccountOrdersStore::orders_for(std::string conta,
                                                                          runtime::Millis since,
                                                                          ReadFn read) {
  conta = ascii_lower(conta);
  if (kept_ && kept_->conta == conta && kept_->iniciada_em >= since) {
    co_return StoreRead{kept_->orders, "memoria"};
  }
  if (own_ && own_->conta == conta && own_->iniciada_em >= since) {
    auto shot = own_->result;
    const auto outcome = co_await OneShot<OwnOutcome>::wait(shot, rt_);
    if (!outcome) co_return relay::ApiError{0, "leitura interrompida"};
    if (!*outcome) co_return outcome->error();
    co_return StoreRead{outcome->value(), "memoria"};
  }
  if (const auto peer = peer_reading(conta, since)) {
    auto wait = std::make_shared<PeerWait>();
    wait->conta = conta;
    wait->janela = text_of(member(*peer, "janela"));
    wait->iniciada_em = *millis(member(*peer, "iniciadaEm"));
    wait->since = wait->iniciada_em;
    wait->result = std::make_shared<OneShot<Outcome>>();
    waits_.push_back(wait);
    const runtime::Millis limit = *millis(member(*peer, "ate")) - rt_.now_ms();
    const auto outcome = co_await OneShot<Outcome>::wait(wait->result, rt_, limit);
    std::erase(waits_, wait);
    if (outcome && *outcome) co_return StoreRead{**outcome, "outra-janela"};
  }

  const runtime::Millis started = rt_.now_ms();
  auto shot = std::make_shared<OneShot<OwnOutcome>>();
  own_ = OwnRead{conta, started, shot};
  // A read whose caller went away must not leave the others of this view waiting on it.
  struct Abandoned {
    std::optional<OwnRead>& own;
    std::shared_ptr<OneShot<OwnOutcome>> shot;
    ~Abandoned() {
      if (shot->ready()) return;
      if (own && own->result == shot) own.reset();
      shot->set(relay::ApiError{0, "leitura interrompida"});
    }
  } abandoned{own_, shot};
  announce(json{{"tipo", "lendo"},
                {"conta", conta},
                {"janela", window_},
                {"iniciadaEm", started},
                {"ate", started + kAnnounceMs}});
  OwnOutcome result = co_await read();
  if (own_ && own_->result == shot) own_.reset();
  if (!result) {
    announce(
        json{{"tipo", "falhou"}, {"conta", conta}, {"janela", window_}, {"iniciadaEm", started}});
    shot->set(result);
    co_return result.error();
  }
  keep(conta, started, result.value(), true);
  json ordens = json::array();
  for (const auto& o : result.value()) ordens.push_back(order_json(o));
  announce(json{{"tipo", "lida"},
                {"conta", conta},
                {"janela", window_},
                {"iniciadaEm", started},
                {"ordens", std::move(ordens)}});
  shot->set(result);
  co_return StoreRead{std::move(result.value()), "propria"};
}

}  // namespace quorvane::orders
