#include "orders/order_canceller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

#include "crypto/hex.h"
#include "foundation/text.h"
#include "orders/order_builder.h"
#include "orders/order_submitter.h"
#include "orders/signed_clob.h"
#include "orders/waiting.h"
#include "relay/answer_fields.h"
#include "relay/url.h"

namespace quorvane::orders {

using foundation::ascii_lower;
using foundation::ascii_upper;

namespace {

using foundation::DiagData;
using foundation::Notice;
using foundation::Phrase;
using foundation::short_id;
using nlohmann::json;
using relay::fields::member;

constexpr std::size_t kReasonCut = 160;
constexpr std::size_t kLogReasonCut = 60;

std::string norm_id(std::string_view id) { return ascii_lower(foundation::trim(id)); }

bool matches(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::string avisos(std::string_view key) { return "ladder.avisos." + std::string(key); }
std::string sonda(std::string_view key) { return avisos("sondaCancel.") + std::string(key); }

/// Failures whose message is a dictionary key say so by its section.
Phrase message_phrase(std::string_view message) {
  if (message.starts_with("assinatura.")) return Phrase::of(std::string(message));
  return Phrase::literal(foundation::cut_utf16(message, kReasonCut));
}

/// The reason as the log shows it: the words, or the dictionary key.
std::string reason_text(const Phrase& p) { return p.key.empty() ? p.text : p.key; }

json phrase_arg(const Phrase& p) { return p.key.empty() ? json(p.text) : as_arg(p); }

}  // namespace

std::string_view form_name(CancelForm form) {
  switch (form) {
    case CancelForm::explicita:
      return "explicita";
    case CancelForm::silencio:
      return "silencio";
    case CancelForm::desconhecida:
      return "desconhecida";
    case CancelForm::erro:
      return "erro";
    case CancelForm::sonda:
      return "sonda";
  }
  return "desconhecida";
}

std::string_view probe_name(ProbeKind kind) {
  switch (kind) {
    case ProbeKind::cancelada:
      return "cancelada";
    case ProbeKind::cheia:
      return "cheia";
    case ProbeKind::parcial:
      return "parcial";
    case ProbeKind::sem_resposta:
      return "sem-resposta";
  }
  return "sem-resposta";
}

CancelResult classify_cancel(const json& answer, std::string_view id) {
  const std::string wanted = norm_id(id);
  CancelResult r{std::string(id), false, {}, CancelForm::explicita};
  if (const json* refused = member(answer, "not_canceled"); refused && refused->is_object()) {
    for (const auto& [key, reason] : refused->items()) {
      if (norm_id(key) != wanted) continue;
      if (reason.is_null()) {
        r.motivo = Phrase::of("ladder.recusadoSemMotivo");
      } else {
        r.motivo = Phrase::literal(reason.is_string() ? reason.get<std::string>() : reason.dump());
      }
      return r;
    }
  }
  if (const json* done = member(answer, "canceled"); done && done->is_array()) {
    for (const json& c : *done) {
      if (c.is_string() && norm_id(c.get_ref<const std::string&>()) == wanted) {
        r.ok = true;
        return r;
      }
    }
    r.motivo = Phrase::of("ladder.cancelamentoNaoConfirmado");
    r.forma = CancelForm::silencio;
    return r;
  }
  r.ok = true;
  r.forma = CancelForm::desconhecida;
  return r;
}

CancelResult cancel_failure(std::string_view id, std::string_view message) {
  return CancelResult{std::string(id), false, message_phrase(message), CancelForm::erro};
}

bool is_terminal(const CancelResult& r) {
  if (r.ok || r.forma != CancelForm::explicita) return false;
  return matches(
      ascii_lower(r.motivo.text),
      {"already canceled", "already cancelled", "already matched", "already filled", "is filled",
       "foi cancelad", "ja casou", "já casou", "ja preenchid", "já preenchid"});
}

bool is_not_found(const CancelResult& r) {
  if (r.ok) return false;
  if (r.forma == CancelForm::silencio) return true;
  return r.forma == CancelForm::explicita &&
         matches(ascii_lower(r.motivo.text), {"not found", "does not exist", "no such",
                                              "unknown order", "nao encontrad", "não encontrad"});
}

OrderState read_order_state(const json* answer) {
  OrderState s;
  if (answer == nullptr) return s;
  const json* order = member(*answer, "order");
  const json& record = order && order->is_object() ? *order : *answer;
  if (!record.is_object()) return s;
  const json* status = member(record, "status");
  if (!status || !status->is_string()) return s;
  s.status = ascii_upper(status->get_ref<const std::string&>());
  if (matches(s.status, {"CANCEL", "INVALID", "EXPIRED", "UNMATCHED", "MATCHED", "FILLED"})) {
    s.estado = OrderLife::morta;
  } else if (matches(s.status, {"LIVE", "OPEN", "DELAYED"})) {
    s.estado = OrderLife::viva;
  }
  s.casado = relay::fields::number(member(record, "size_matched"));
  s.ordered = relay::fields::number(member(record, "original_size"));
  if (!s.ordered) s.ordered = relay::fields::number(member(record, "size"));
  return s;
}

ProbeVerdict probe_verdict(const OrderState& s) {
  ProbeVerdict v{ProbeKind::sem_resposta, s.casado.value_or(0), s.ordered.value_or(0)};
  if (s.estado == OrderLife::morta) {
    const bool filled =
        matches(s.status, {"MATCHED", "FILLED"}) && !matches(s.status, {"UNMATCHED"});
    v.tipo = filled ? ProbeKind::cheia : ProbeKind::cancelada;
  } else if (s.estado == OrderLife::viva && s.ordered && *s.ordered > 0) {
    v.tipo = *s.ordered - s.casado.value_or(0) > 1e-6 ? ProbeKind::parcial : ProbeKind::cheia;
  }
  return v;
}

std::string brazilian_number(double value) {
  std::string text = money_text(value, 2, true);
  if (text.find(',') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == ',') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

std::optional<Notice> probe_summary(const std::vector<ProbeVerdict>& verdicts) {
  const auto count = [&](ProbeKind k) {
    return std::count_if(verdicts.begin(), verdicts.end(),
                         [k](const ProbeVerdict& v) { return v.tipo == k; });
  };
  const auto partial = count(ProbeKind::parcial);
  if (partial == 1) {
    const auto it = std::find_if(verdicts.begin(), verdicts.end(), [](const ProbeVerdict& v) {
      return v.tipo == ProbeKind::parcial;
    });
    return Notice{
        Phrase::of(sonda("parcialTitulo")),
        {Phrase::of(sonda("parcial"), {brazilian_number(it->casado), brazilian_number(it->total)})},
        true};
  }
  if (partial > 1) {
    return Notice{Phrase::of(sonda("parcialTitulo")),
                  {Phrase::of(sonda("parciais"), {std::to_string(partial)})},
                  true};
  }
  const auto full = count(ProbeKind::cheia);
  if (!verdicts.empty() && full == static_cast<std::ptrdiff_t>(verdicts.size())) {
    return Notice{Phrase::of(sonda("cheiaTitulo")),
                  {full == 1 ? Phrase::of(sonda("cheia"))
                             : Phrase::of(sonda("cheias"), {std::to_string(full)})},
                  false};
  }
  if (count(ProbeKind::sem_resposta) > 0) {
    return Notice{Phrase::of(sonda("semRespostaTitulo")), {Phrase::of(sonda("semResposta"))}, true};
  }
  return std::nullopt;
}

bool is_order_hash(std::string_view id) {
  return id.size() == 66 && id.starts_with("0x") && crypto::all_hex_digits(id.substr(2));
}

// ---------------------------------------------------------------- remote calls

runtime::Task<std::optional<json>> read_order(wallet::Wallet& wallet, relay::ApiClient& client,
                                              std::string id) {
  if (!is_order_hash(id) || !wallet.api_credentials()) co_return std::nullopt;
  auto answer = co_await signed_clob(wallet, client, "GET", "/data/order/" + id);
  if (!answer) co_return std::nullopt;
  co_return std::move(answer->body);
}

runtime::Task<relay::ApiResult<CancelReply>> send_cancel(wallet::Wallet& wallet,
                                                         relay::ApiClient& client, std::string id,
                                                         bool own_credential) {
  if (own_credential) {
    auto answer = co_await signed_clob(wallet, client, "DELETE", "/order", cancel_body(id));
    if (!answer) co_return answer.error();
    std::optional<double> ms;
    if (answer->timing) ms = answer->timing->msNaCorretora;
    co_return CancelReply{std::move(answer->body), ms};
  }
  // The answer is read here rather than by relay_cancel_order: a reason of null and an
  // answer naming neither list must stay distinguishable.
  auto answer = co_await client.relay_request(
      relay::relay_send("DELETE", "/order/" + relay::encode_component(id), json()));
  if (!answer) co_return answer.error();
  std::optional<double> ms;
  if (const auto timing = relay::relay_timing(answer->headers)) ms = timing->msNaCorretora;
  co_return CancelReply{std::move(answer->body), ms};
}

runtime::Task<SingleCancel> cancel_from_markets(wallet::Wallet& wallet, relay::ApiClient& client,
                                                std::string id) {
  const bool own = wallet::trading_account(wallet.vault()).ok();
  auto answer = co_await send_cancel(wallet, client, std::move(id), own);
  if (!answer) {
    co_return SingleCancel{
        false,
        Notice{Phrase::of("avisos.erroCancelar"), {message_phrase(answer.error().message)}, true}};
  }
  co_return SingleCancel{
      true, Notice{Phrase::of("avisos.sucesso"), {Phrase::of("avisos.ordemCancelada")}, false}};
}

// ---------------------------------------------------------------- the ladder's canceller

OrderCanceller::OrderCanceller(CancellerDeps deps, CancellerPorts ports)
    : deps_(std::move(deps)), ports_(std::move(ports)) {}

OrderCanceller::~OrderCanceller() { scope_.cancel_all(); }

void OrderCanceller::notify(Notice notice) {
  if (ports_.notify) ports_.notify(notice);
}

void OrderCanceller::log(std::string_view tag, DiagData data) {
  if (deps_.log) deps_.log(tag, std::move(data));
}

void OrderCanceller::mark_dead(const std::string& id) {
  if (dead_.insert(id).second) log("ordem.morta", DiagData{{"id", short_id(id)}});
  if (ports_.on_dead) ports_.on_dead(id);
}

runtime::Task<relay::ApiResult<CancelReply>> OrderCanceller::cancel_one(std::string id) {
  const bool own = submit_mode(deps_.vault) == SubmitMode::own_credential;
  co_return co_await send_cancel(deps_.wallet, deps_.client, std::move(id), own);
}

runtime::Task<CancelResult> OrderCanceller::cancel_and_classify(
    std::string id, std::shared_ptr<std::vector<double>> timings) {
  auto answer = co_await cancel_one(id);
  if (!answer) co_return cancel_failure(id, answer.error().message);
  if (answer->ms_na_corretora) timings->push_back(*answer->ms_na_corretora);
  co_return classify_cancel(answer->body, id);
}

runtime::Task<ProbeVerdict> OrderCanceller::probe(std::string id) {
  const auto answer = co_await read_order(deps_.wallet, deps_.client, std::move(id));
  co_return probe_verdict(read_order_state(answer ? &*answer : nullptr));
}

runtime::Task<std::vector<CancelResult>> OrderCanceller::cancel(std::vector<std::string> ids) {
  for (const auto& id : ids) by_you_.insert(id);
  auto timings = std::make_shared<std::vector<double>>();
  std::vector<runtime::Task<CancelResult>> sends;
  sends.reserve(ids.size());
  for (const auto& id : ids) sends.push_back(cancel_and_classify(id, timings));
  std::vector<CancelResult> results = co_await gather(deps_.rt, std::move(sends));

  if (ports_.check_book) ports_.check_book();
  {
    DiagData formas = DiagData::object();
    DiagData falhas = DiagData::array();
    int ok = 0;
    for (const auto& r : results) {
      const std::string name(form_name(r.forma));
      formas[name] = formas.value(name, 0) + 1;
      if (r.ok) {
        ++ok;
      } else {
        falhas.push_back(
            DiagData{{"id", short_id(r.id)},
                     {"forma", name},
                     {"motivo", foundation::cut_utf16(reason_text(r.motivo), kLogReasonCut)}});
      }
    }
    DiagData data{{"pedidos", results.size()}, {"ok", ok}, {"formas", formas}, {"falhas", falhas}};
    if (!timings->empty()) data["msNaCorretora"] = *timings;
    log("cancel.resposta", std::move(data));
  }

  std::vector<std::size_t> unsettled;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& r = results[i];
    if (r.ok) continue;
    if (is_terminal(r)) {
      log("cancel.terminal",
          DiagData{{"id", short_id(r.id)},
                   {"motivo", foundation::cut_utf16(reason_text(r.motivo), kLogReasonCut)}});
      mark_dead(r.id);
    } else {
      unsettled.push_back(i);
    }
  }

  std::optional<Notice> summary;
  if (!unsettled.empty()) {
    std::vector<runtime::Task<ProbeVerdict>> reads;
    for (std::size_t k = 0; k < unsettled.size() && k < kProbeMax; ++k) {
      reads.push_back(probe(results[unsettled[k]].id));
    }
    const std::size_t asked = reads.size();
    std::vector<ProbeVerdict> verdicts = co_await gather(deps_.rt, std::move(reads));
    verdicts.resize(unsettled.size());  // beyond the bound: unread, no answer
    DiagData data{{"pedidas", asked}};
    for (const ProbeKind k :
         {ProbeKind::cancelada, ProbeKind::cheia, ProbeKind::parcial, ProbeKind::sem_resposta}) {
      data[std::string(probe_name(k))] = std::count_if(
          verdicts.begin(), verdicts.end(), [k](const ProbeVerdict& v) { return v.tipo == k; });
    }
    log("cancel.sonda", std::move(data));
    for (std::size_t k = 0; k < unsettled.size(); ++k) {
      if (verdicts[k].tipo != ProbeKind::cancelada && verdicts[k].tipo != ProbeKind::cheia)
        continue;
      CancelResult& r = results[unsettled[k]];
      mark_dead(r.id);
      r.ok = true;
      r.motivo = {};
      r.forma = CancelForm::sonda;
    }
    summary = probe_summary(verdicts);
    if (summary && !summary->destructive) notify(*summary);
  }

  std::vector<const CancelResult*> working;
  for (std::size_t i : unsettled) {
    if (!results[i].ok) working.push_back(&results[i]);
  }
  if (!working.empty()) {
    std::vector<std::string> back;
    for (const auto* r : working) back.push_back(r->id);
    if (ports_.remove_cancelling) ports_.remove_cancelling(back);
    const runtime::Millis now = deps_.rt.now_ms();
    std::erase_if(retry_, [&](const auto& e) { return now - e.second > kRetryMemoryMs; });
    for (const auto* r : working) {
      if (is_not_found(*r)) retry_.emplace(r->id, now);
    }
    if (summary && summary->destructive) {
      notify(*summary);
    } else {
      const bool all = working.size() == ids.size();
      notify(Notice{Phrase::of(avisos(all ? "naoCancelada" : "parteNaoCancelada")),
                    {Phrase::nested(avisos("naoCanceladaAjuda"),
                                    {std::to_string(working.size()), std::to_string(ids.size()),
                                     phrase_arg(working.front()->motivo)})},
                    true});
    }
    if (ports_.read_orders) ports_.read_orders(true);
  }
  co_return results;
}

void OrderCanceller::prepare(const std::vector<std::string>& ids) {
  if (ports_.drop_pending) ports_.drop_pending(ids);
  if (ports_.add_cancelling) ports_.add_cancelling(ids);
}

runtime::Task<void> OrderCanceller::run_click(std::vector<std::string> ids) {
  prepare(ids);
  (void)co_await cancel(std::move(ids));
  if (ports_.request_orders) ports_.request_orders();
  if (ports_.refresh_position) ports_.refresh_position();
}

void OrderCanceller::spawn_cancel(std::vector<std::string> ids) {
  if (ids.empty()) return;
  scope_.spawn(run_click(std::move(ids)));
}

runtime::Task<std::vector<std::string>> OrderCanceller::cancel_alive(std::vector<std::string> ids,
                                                                     bool refresh_position) {
  std::vector<std::string> alive;
  if (ids.empty()) co_return alive;
  prepare(ids);
  const auto results = co_await cancel(std::move(ids));
  if (ports_.request_orders) ports_.request_orders();
  if (refresh_position && ports_.refresh_position) ports_.refresh_position();
  for (const auto& r : results) {
    if (!r.ok && !is_terminal(r)) alive.push_back(r.id);
  }
  co_return alive;
}

runtime::Task<runtime::ValueOr<int, Phrase>> OrderCanceller::cancel_all() {
  std::vector<std::string> ids =
      ports_.working_ids ? ports_.working_ids() : std::vector<std::string>{};
  if (ids.empty()) co_return 0;
  const std::size_t total = ids.size();
  prepare(ids);
  const auto results = co_await cancel(std::move(ids));
  if (ports_.request_orders) ports_.request_orders();
  if (ports_.refresh_position) ports_.refresh_position();
  int cancelled = 0;
  std::size_t left = 0;
  for (const auto& r : results) {
    if (r.ok)
      ++cancelled;
    else if (!is_terminal(r))
      ++left;
  }
  if (left > 0) {
    co_return Phrase::of(avisos("mercadoNaoFechado"),
                         {std::to_string(left), std::to_string(total)});
  }
  co_return cancelled;
}

void OrderCanceller::on_placement(const std::string& id) {
  const auto it = retry_.find(id);
  if (it == retry_.end()) return;
  const runtime::Millis age = deps_.rt.now_ms() - it->second;
  retry_.erase(it);
  if (age >= kRetryMemoryMs) return;
  log("cancel.retentativa", DiagData{{"id", short_id(id)}, {"aposMs", age}});
  scope_.spawn(run_click({id}));
}

void OrderCanceller::on_cancel_event(const std::string& id) { retry_.erase(id); }

}  // namespace quorvane::orders
