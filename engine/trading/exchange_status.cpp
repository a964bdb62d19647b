#include "trading/exchange_status.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "foundation/preference_keys.h"
#include "foundation/text.h"

namespace quorvane::trading {

using foundation::ascii_lower;
using foundation::ascii_upper;

using nlohmann::json;

namespace {

constexpr std::size_t kIncidentUnits = 120;
constexpr std::size_t kMotivoUnits = 80;

constexpr std::array<std::string_view, 5> kDownTexts = {
    "trading is disabled", "trading is currently disabled", "market is not accepting orders",
    "service unavailable", "temporarily unavailable"};

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string string_member(const json& object, const char* name) {
  const json* v = member(object, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

foundation::PrefSpec<json> mark_spec() {
  return foundation::json_spec(foundation::keys::pm_recusa, [](const json* parsed) {
    std::int64_t at = 0;
    if (const json* v = parsed ? member(*parsed, "recusaEm") : nullptr; v && v->is_number()) {
      const double d = v->get<double>();
      if (std::isfinite(d) && d > 0 && d < 9e15) at = static_cast<std::int64_t>(d);
    }
    return json{{"recusaEm", at}};
  });
}

const char* colour(Estado estado) {
  switch (estado) {
    case Estado::ok:
      return "#16a34a";
    case Estado::instavel:
      return "#d97706";
    case Estado::fora:
      return "#dc2626";
    case Estado::desconhecido:
      break;
  }
  return "#9ca3af";
}

using foundation::Phrase;

Phrase status_text(Estado estado) {
  switch (estado) {
    case Estado::fora:
      return Phrase::of("corretora.fora");
    case Estado::instavel:
      return Phrase::of("corretora.instavel");
    case Estado::ok:
      return Phrase::of("corretora.normal");
    case Estado::desconhecido:
      break;
  }
  return Phrase::of("corretora.desconhecido");
}

Phrase incident_line(const std::string& name) { return Phrase::of("corretora.incidente", {name}); }

json lines_json(const std::vector<Phrase>& lines) {
  json out = json::array();
  for (const Phrase& t : lines) out.push_back(foundation::to_json(t));
  return out;
}

}  // namespace

std::string_view to_string(Estado estado) {
  switch (estado) {
    case Estado::ok:
      return "ok";
    case Estado::instavel:
      return "instavel";
    case Estado::fora:
      return "fora";
    case Estado::desconhecido:
      break;
  }
  return "desconhecido";
}

ExchangeStatus read_status_summary(const json& summary) {
  ExchangeStatus out;
  const json* page = member(summary, "page");
  const std::string page_status = page ? ascii_upper(string_member(*page, "status")) : "";
  if (page_status.empty()) return out;  // desconhecido, no incident

  static const json kNone = json::array();
  const json* listed = member(summary, "activeIncidents");
  const json& incidents = listed && listed->is_array() ? *listed : kNone;
  for (const json& incident : incidents) {
    if (ascii_upper(string_member(incident, "impact")) == "MAJOROUTAGE") {
      out.estado = Estado::fora;
      out.incidente = foundation::cut_utf16(string_member(incident, "name"), kIncidentUnits);
      return out;
    }
  }
  if (page_status == "HASISSUES" || page_status == "UNDERMAINTENANCE" || !incidents.empty()) {
    out.estado = Estado::instavel;
    if (!incidents.empty()) {
      out.incidente =
          foundation::cut_utf16(string_member(incidents.front(), "name"), kIncidentUnits);
    }
    return out;
  }
  out.estado = Estado::ok;
  return out;
}

bool is_exchange_down_refusal(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return std::any_of(kDownTexts.begin(), kDownTexts.end(), [&](std::string_view needle) {
    return lower.find(needle) != std::string::npos;
  });
}

ExchangeStatus status_for_display(const ExchangeStatus& polled, std::int64_t recusa_em,
                                  std::int64_t now_ms) {
  const bool marked = recusa_em > 0 && now_ms - recusa_em < ExchangeStatusMonitor::kRefusalLastsMs;
  if (marked && polled.estado != Estado::fora) {
    return ExchangeStatus{Estado::fora, polled.incidente, true};
  }
  return polled;
}

StatusIndicator markets_indicator(const ExchangeStatus& status) {
  StatusIndicator out;
  out.cor = colour(status.estado);
  const bool alarm = status.estado == Estado::fora || status.estado == Estado::instavel;
  out.preenchido = alarm;
  out.rotulo = alarm ? status_text(status.estado) : Phrase::literal("Polymarket");
  out.dica.push_back(status_text(status.estado));
  if (alarm)
    out.dica.push_back(Phrase::of(status.nosso ? "corretora.ajudaNossa" : "corretora.ajuda"));
  if (!status.incidente.empty()) out.dica.push_back(incident_line(status.incidente));
  return out;
}

LadderBadge ladder_badge(const ExchangeStatus& status) {
  LadderBadge out;
  out.visivel = status.estado == Estado::fora || status.estado == Estado::instavel;
  if (!out.visivel) return out;
  out.rotulo = status_text(status.estado);
  out.dica.push_back(Phrase::of(status.nosso ? "corretora.ajudaNossa" : "corretora.ajuda"));
  if (!status.incidente.empty()) out.dica.push_back(incident_line(status.incidente));
  return out;
}

json status_json(const ExchangeStatus& status) {
  const StatusIndicator indicator = markets_indicator(status);
  const LadderBadge badge = ladder_badge(status);
  json selo = {{"visivel", badge.visivel}, {"dica", lines_json(badge.dica)}};
  if (badge.visivel) selo["rotulo"] = foundation::to_json(badge.rotulo);
  return json{{"estado", to_string(status.estado)},
              {"incidente", status.incidente},
              {"nosso", status.nosso},
              {"indicador",
               {{"cor", indicator.cor},
                {"preenchido", indicator.preenchido},
                {"rotulo", foundation::to_json(indicator.rotulo)},
                {"dica", lines_json(indicator.dica)}}},
              {"selo", std::move(selo)}};
}

// ---------------------------------------------------------------- monitor

ExchangeStatusMonitor::ExchangeStatusMonitor(runtime::Runtime& rt, foundation::Preferences& prefs,
                                             std::string status_url, foundation::LogFn log)
    : rt_(rt),
      prefs_(prefs),
      status_url_(std::move(status_url)),
      log_(std::move(log)),
      mark_(prefs, mark_spec()) {
  // A mark set in any window (or re-read on focus) reaches this view's status at once.
  mark_watch_ = mark_.use([this](const json&) {
    arm_expiry();
    notify();
  });
  arm_expiry();
}

ExchangeStatusMonitor::~ExchangeStatusMonitor() { *alive_ = false; }

void ExchangeStatusMonitor::start() {
  if (started_) return;
  started_ = true;
  interval_ = rt_.set_interval(kPollEveryMs, [this] { poll(); });
  poll();
}

void ExchangeStatusMonitor::focus() {
  if (started_) poll();
}

void ExchangeStatusMonitor::poll() {
  if (polling_) return;
  polling_ = true;
  scope_.spawn(run_poll());
}

runtime::Task<void> ExchangeStatusMonitor::run_poll() {
  runtime::HttpRequest request;
  request.url = status_url_;
  request.no_store = true;
  request.timeout_ms = kPollTimeoutMs;
  runtime::HttpResponse answer = co_await runtime::fetch(rt_, request);
  polling_ = false;
  if (answer.status < 200 || answer.status >= 300) co_return;
  const json summary = json::parse(answer.body, nullptr, false);
  if (summary.is_discarded()) co_return;

  ExchangeStatus next = read_status_summary(summary);
  if (next.estado != polled_.estado && log_) {
    log_("polymarket.status", foundation::DiagData{{"de", to_string(polled_.estado)},
                                                   {"para", to_string(next.estado)},
                                                   {"incidente", next.incidente}});
  }
  const bool changed = next != polled_;
  polled_ = std::move(next);
  if (changed) notify();
}

std::int64_t ExchangeStatusMonitor::refusal_at() {
  const json& mark = mark_.read();
  const json* at = member(mark, "recusaEm");
  return at && at->is_number_integer() ? at->get<std::int64_t>() : 0;
}

void ExchangeStatusMonitor::mark_refusal(std::string_view text) {
  if (!is_exchange_down_refusal(text)) return;
  const std::int64_t now = rt_.now_ms();
  const std::int64_t previous = refusal_at();
  const bool fresh = previous > 0 && now - previous < kRefusalLastsMs;
  if (!fresh && log_) {
    log_("corretora.fora",
         foundation::DiagData{{"motivo", foundation::cut_utf16(text, kMotivoUnits)}});
  }
  (void)mark_.save(json{{"recusaEm", now}});
}

ExchangeStatus ExchangeStatusMonitor::current() {
  return status_for_display(polled_, refusal_at(), rt_.now_ms());
}

void ExchangeStatusMonitor::arm_expiry() {
  const std::int64_t at = refusal_at();
  const std::int64_t left = at > 0 ? at + kRefusalLastsMs - rt_.now_ms() : 0;
  if (left <= 0 || left > kRefusalLastsMs) {
    expiry_.cancel();
    return;
  }
  expiry_ = rt_.set_timeout(left, [this] { notify(); });
}

void ExchangeStatusMonitor::notify() {
  // A listener may drop its subscription (or the monitor) while being told.
  std::vector<std::function<void()>> copies;
  copies.reserve(listeners_.size());
  for (const auto& [id, fn] : listeners_) copies.push_back(fn);
  const std::weak_ptr<bool> alive = alive_;
  for (auto& fn : copies) {
    if (alive.expired() || !*alive.lock()) return;
    fn();
  }
}

foundation::Subscription ExchangeStatusMonitor::listen(std::function<void()> on_change) {
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(on_change));
  return foundation::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) listeners_.erase(id);
  });
}

}  // namespace quorvane::trading
