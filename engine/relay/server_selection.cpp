#include "relay/server_selection.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/preference_keys.h"
#include "foundation/preferences.h"
#include "relay/answer_fields.h"
#include "relay/url.h"

namespace quorvane::relay {

using nlohmann::json;
namespace keys = foundation::keys;
using fields::member;
using fields::truthy;

namespace {

constexpr std::size_t kReasonUnits = 120;
constexpr std::size_t kFailureUnits = 60;

bool ok_status(int status) { return status >= 200 && status < 300; }

}  // namespace

std::optional<ServerRecord> parse_server_record(const std::string* text) {
  auto parsed = foundation::parse_stored(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json* nome = member(*parsed, "nome");
  const json* api = member(*parsed, "api");
  if (!nome || !nome->is_string() || !api || !api->is_string()) return std::nullopt;
  if (!is_valid_api_base(api->get_ref<const std::string&>())) return std::nullopt;
  ServerRecord r;
  r.nome = nome->get<std::string>();
  r.api = api->get<std::string>();
  const json* fixo = member(*parsed, "fixo");
  r.fixo = fixo && fixo->is_boolean() && fixo->get<bool>();
  const json* em = member(*parsed, "em");
  r.em = em && em->is_number() ? em->get<double>() : 0;
  return r;
}

std::string server_record_text(const ServerRecord& record) {
  json j = {{"nome", record.nome}, {"api", record.api}, {"fixo", record.fixo}};
  if (record.em == std::floor(record.em) && std::fabs(record.em) < 9e15) {
    j["em"] = static_cast<long long>(record.em);
  } else {
    j["em"] = record.em;
  }
  return j.dump();
}

std::optional<SelectionReason> parse_selection_reason(const std::string* text) {
  auto parsed = foundation::parse_stored(text);
  if (!parsed) return std::nullopt;
  const json* texto = member(*parsed, "texto");
  const json* em = member(*parsed, "em");
  if (!texto || !texto->is_string() || !em || !em->is_number()) return std::nullopt;
  return SelectionReason{texto->get<std::string>(), em->get<double>()};
}

std::string reason_display(const std::optional<SelectionReason>& reason, runtime::Millis now_ms) {
  if (!reason) return "sem registro";
  // Math.round: halves go up.
  double seconds = std::floor((static_cast<double>(now_ms) - reason->em) / 1000.0 + 0.5);
  if (!(seconds > 0)) seconds = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f", seconds);
  return reason->texto + " · há " + buf + "s";
}

runtime::Task<runtime::HttpResponse> fetch_with_timeout(runtime::Runtime& rt, std::string url,
                                                        runtime::Millis timeout_ms) {
  runtime::HttpRequest request;
  request.url = std::move(url);
  // The runtime's own time-out aborts the request and clears its timer on every ending.
  request.timeout_ms = timeout_ms;
  co_return co_await runtime::fetch(rt, request);
}

runtime::Task<ProbeResult> probe_health(runtime::Runtime& rt, std::string api) {
  ProbeResult result;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const runtime::Millis timeout = ServerSelection::kProbeTimeoutsMs[attempt - 1];
    runtime::HttpResponse answer = co_await fetch_with_timeout(rt, api + "/auth/time", timeout);
    if (ok_status(answer.status)) co_return ProbeResult{true, attempt, {}};
    if (answer.status != 0) {
      result.detail = "HTTP " + std::to_string(answer.status);
    } else if (answer.error == "timeout") {
      result.detail = "sem resposta em " + std::to_string(timeout / 1000) + "s";
    } else {
      result.detail = "erro de rede";
    }
  }
  co_return result;
}

ServerSelection::ServerSelection(runtime::Runtime& rt, foundation::StorageArea& prefs,
                                 std::string default_base, bool ladder_window,
                                 foundation::LogFn log)
    : rt_(rt),
      prefs_(prefs),
      default_base_(std::move(default_base)),
      ladder_window_(ladder_window),
      log_(std::move(log)) {}

void ServerSelection::load_cached() {
  if (cached_) return;
  cached_ = true;
  cached_record_ = parse_server_record(prefs_.peek(keys::servidor));
  cached_reason_ = parse_selection_reason(prefs_.peek(keys::servidor_motivo));
}

std::optional<ServerRecord> ServerSelection::record() {
  if (ladder_window_) {
    load_cached();
    return cached_record_;
  }
  return parse_server_record(prefs_.peek(keys::servidor));
}

std::optional<SelectionReason> ServerSelection::reason() {
  if (ladder_window_) {
    load_cached();
    return cached_reason_;
  }
  return parse_selection_reason(prefs_.peek(keys::servidor_motivo));
}

std::string ServerSelection::api_base() {
  auto r = record();
  return r ? r->api : default_base_;
}

std::string ServerSelection::ws_base() { return ws_base_from_api(api_base()); }

std::string ServerSelection::server_name() {
  auto r = record();
  return r ? r->nome : "central";
}

std::string ServerSelection::reason_display() {
  return relay::reason_display(reason(), rt_.now_ms());
}

std::string ServerSelection::read_preference() const {
  const std::string* text = prefs_.peek(keys::servidor_pref);
  if (!text || text->empty()) return "auto";
  return *text;
}

void ServerSelection::store_reason(const std::string& text) {
  SelectionReason reason{foundation::cut_utf16(text, kReasonUnits),
                         static_cast<double>(rt_.now_ms())};
  json j = {{"texto", reason.texto}, {"em", rt_.now_ms()}};
  (void)prefs_.set(keys::servidor_motivo, j.dump());
  if (ladder_window_ && cached_) cached_reason_ = std::move(reason);
}

void ServerSelection::store_record(const std::optional<ServerRecord>& record) {
  if (record) {
    (void)prefs_.set(keys::servidor, server_record_text(*record));
  } else {
    prefs_.remove(keys::servidor);
  }
  if (ladder_window_ && cached_) cached_record_ = record;
}

runtime::Task<std::optional<ServerRecord>> ServerSelection::assign(std::string wallet) {
  if (wallet.empty()) co_return record();
  const runtime::Millis started = rt_.monotonic_ms();
  const auto elapsed = [&] { return rt_.monotonic_ms() - started; };
  const auto log = [&](foundation::DiagData data) {
    if (log_) log_("servidor.escolhido", std::move(data));
  };

  const std::string preference = read_preference();
  const bool manual = preference != "auto";
  QueryParams query{{"wallet", wallet}};
  if (manual) query.emplace_back("preferido", preference);
  runtime::HttpRequest request;
  request.url = with_query(default_base_ + "/servidor/atribuir", query);
  request.timeout_ms = kAssignTimeoutMs;
  runtime::HttpResponse answer = co_await runtime::fetch(rt_, request);

  std::string failure;
  json body;
  if (answer.status == 0) {
    if (answer.error == "timeout") {
      failure = "sem resposta em " + std::to_string(kAssignTimeoutMs / 1000) + "s";
    } else {
      failure = answer.error.empty() ? "erro de rede" : answer.error;
    }
  } else if (!ok_status(answer.status)) {
    failure = "distribuidor " + std::to_string(answer.status);
  } else {
    body = json::parse(answer.body, nullptr, false);
    if (body.is_discarded()) failure = "resposta ilegível";
  }
  if (!failure.empty()) {
    // The last known assignment stays in force.
    const std::string message = foundation::cut_utf16(failure, kFailureUnits);
    const std::string name = server_name();
    store_reason(name + ": distribuidor sem resposta (" + message + "), ficou o último conhecido");
    log({{"nome", name}, {"motivo", "sem resposta: " + message}});
    co_return record();
  }

  const json* api = member(body, "api");
  if (!api || !api->is_string() || !is_valid_api_base(api->get_ref<const std::string&>())) {
    store_record(std::nullopt);
    store_reason("central: sem distribuidor");
    log({{"nome", "central"}, {"motivo", "sem distribuidor"}, {"ms", elapsed()}});
    co_return std::nullopt;
  }

  const std::string nome = foundation::script_string(member(body, "nome"));
  const std::string api_base = api->get<std::string>();
  ProbeResult probe = co_await probe_health(rt_, api_base);
  if (!probe.ok) {
    const std::string text = "central: " + nome + " não respondeu (" + probe.detail + ")";
    store_record(std::nullopt);
    store_reason(text);
    log({{"nome", "central"}, {"motivo", text}, {"ms", elapsed()}});
    co_return std::nullopt;
  }

  ServerRecord chosen{nome, api_base, truthy(member(body, "fixo")),
                      static_cast<double>(rt_.now_ms())};
  store_record(chosen);
  std::string kind = manual ? "manual" : chosen.fixo ? "distribuidor" : "desvio do distribuidor";
  if (probe.attempt > 1) kind += ", " + std::to_string(probe.attempt) + "ª tentativa";
  store_reason(nome + ": " + kind);
  log({{"nome", nome},
       {"fixo", chosen.fixo},
       {"manual", manual},
       {"tentativas", probe.attempt},
       {"ms", elapsed()}});
  co_return chosen;
}

runtime::Task<void> ServerSelection::run_assign(std::string wallet) {
  (void)co_await assign(std::move(wallet));
}

void ServerSelection::assign_in_background(std::string wallet) {
  scope_.spawn(run_assign(std::move(wallet)));
}

}  // namespace quorvane::relay
