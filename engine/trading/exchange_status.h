// The exchange status of one view, from Polymarket's status page (polled) and from the
// refusals the order flows receive (a mark shared by every window through the preference
// store). The ladder badge and the markets indicator are built from it here; drawing them
// is the views' business.
//
// Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "foundation/text.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::trading {

enum class Estado { ok, instavel, fora, desconhecido };

/// "ok", "instavel", "fora", "desconhecido".
[[nodiscard]] std::string_view to_string(Estado estado);

struct ExchangeStatus {
  Estado estado = Estado::desconhecido;
  std::string incidente;  ///< at most 120 characters, or empty
  bool nosso = false;     ///< set by a refusal this program received

  friend bool operator==(const ExchangeStatus&, const ExchangeStatus&) = default;
};

/// Reads the status page's summary JSON (`page.status`, `activeIncidents`).
[[nodiscard]] ExchangeStatus read_status_summary(const nlohmann::json& summary);

/// Whether a refusal text says the exchange itself is down (case-insensitive).
[[nodiscard]] bool is_exchange_down_refusal(std::string_view text);

/// The polled status with the refusal mark applied: a mark younger than 180 s turns any
/// status but `fora` into {fora, the polled incident, nosso}.
[[nodiscard]] ExchangeStatus status_for_display(const ExchangeStatus& polled,
                                                std::int64_t recusa_em, std::int64_t now_ms);

/// The markets view's indicator.
struct StatusIndicator {
  std::string cor;            ///< the status colour, e.g. "#16a34a"
  bool preenchido = false;    ///< filled with the colour, bold white text
  foundation::Phrase rotulo;  ///< the status text when filled, else the word "Polymarket"
  std::vector<foundation::Phrase> dica;  ///< tooltip lines
};

/// The ladder title bar badge.
struct LadderBadge {
  bool visivel = false;
  foundation::Phrase rotulo;
  std::vector<foundation::Phrase> dica;
};

[[nodiscard]] StatusIndicator markets_indicator(const ExchangeStatus& status);
[[nodiscard]] LadderBadge ladder_badge(const ExchangeStatus& status);
/// {estado, incidente, nosso, indicador, selo}: what the views are sent.
[[nodiscard]] nlohmann::json status_json(const ExchangeStatus& status);

class ExchangeStatusMonitor {
 public:
  static constexpr runtime::Millis kPollEveryMs = 60'000;
  static constexpr runtime::Millis kPollTimeoutMs = 8'000;
  static constexpr runtime::Millis kRefusalLastsMs = 180'000;

  /// `status_url` is the status page's summary JSON; `prefs` (this window's) must outlive
  /// the monitor.
  ExchangeStatusMonitor(runtime::Runtime& rt, foundation::Preferences& prefs,
                        std::string status_url, foundation::LogFn log = {});
  ~ExchangeStatusMonitor();
  ExchangeStatusMonitor(const ExchangeStatusMonitor&) = delete;
  ExchangeStatusMonitor& operator=(const ExchangeStatusMonitor&) = delete;

  /// Once per view: an immediate poll, then one every 60 s. Later calls do nothing.
  void start();
  [[nodiscard]] bool started() const { return started_; }
  /// The window gained focus: poll (when started).
  void focus();
  /// Skipped while a poll is running.
  void poll();
  [[nodiscard]] bool polling() const { return polling_; }

  /// Part of every refusal's handling: marks the exchange down when the text says so.
  void mark_refusal(std::string_view text);
  /// ms of the last exchange-down refusal in any window, 0 when none.
  [[nodiscard]] std::int64_t refusal_at();

  [[nodiscard]] const ExchangeStatus& polled() const { return polled_; }
  /// What the views show now.
  [[nodiscard]] ExchangeStatus current();

  /// Called whenever the shown status may have changed (a poll, a mark in any window, a
  /// mark expiring).
  [[nodiscard]] foundation::Subscription listen(std::function<void()> on_change);

 private:
  runtime::Task<void> run_poll();
  void notify();
  void arm_expiry();

  runtime::Runtime& rt_;
  foundation::Preferences& prefs_;
  std::string status_url_;
  foundation::LogFn log_;
  foundation::TypedPreference<nlohmann::json> mark_;
  ExchangeStatus polled_;
  bool started_ = false;
  bool polling_ = false;
  runtime::Timer interval_;
  runtime::Timer expiry_;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  foundation::Subscription mark_watch_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::trading
