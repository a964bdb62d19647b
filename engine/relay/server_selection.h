// Which relay server this view talks to: the assigned server kept in the preference store,
// the assignment asked of the central server when the wallet becomes known, the health
// probe before an assigned server is taken, the fallback to the central server, and the
// one-line reason for the last decision.
//
// Runs on the event loop's thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/preference_store.h"
#include "foundation/text.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::relay {

/// The assigned relay server, stored as JSON under `quorvane_servidor`.
struct ServerRecord {
  std::string nome;
  std::string api;
  bool fixo = false;
  double em = 0;  ///< ms since the epoch

  friend bool operator==(const ServerRecord&, const ServerRecord&) = default;
};

/// The reason for the last decision, stored as JSON under `quorvane_servidor_motivo`.
struct SelectionReason {
  std::string texto;
  double em = 0;  ///< ms since the epoch

  friend bool operator==(const SelectionReason&, const SelectionReason&) = default;
};

/// Nothing unless the text parses, `nome` is a string and `api` a valid API base.
[[nodiscard]] std::optional<ServerRecord> parse_server_record(const std::string* text);
[[nodiscard]] std::string server_record_text(const ServerRecord& record);
/// Nothing unless `texto` is a string and `em` a number.
[[nodiscard]] std::optional<SelectionReason> parse_selection_reason(const std::string* text);

/// "{texto} · há {segundos}s" (age rounded to the nearest second, never below 0), or
/// "sem registro".
[[nodiscard]] std::string reason_display(const std::optional<SelectionReason>& reason,
                                         runtime::Millis now_ms);

/// One GET aborted after `timeout_ms` (the answer then has status 0, error "timeout").
[[nodiscard]] runtime::Task<runtime::HttpResponse> fetch_with_timeout(runtime::Runtime& rt,
                                                                      std::string url,
                                                                      runtime::Millis timeout_ms);

struct ProbeResult {
  bool ok = false;
  int attempt = 0;     ///< the attempt that succeeded (1 or 2)
  std::string detail;  ///< why the last attempt failed

  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

/// GET `{api}/auth/time`, once with 3 s, then once with 6 s.
[[nodiscard]] runtime::Task<ProbeResult> probe_health(runtime::Runtime& rt, std::string api);

class ServerSelection {
 public:
  static constexpr runtime::Millis kAssignTimeoutMs = 5000;
  static constexpr runtime::Millis kProbeTimeoutsMs[2] = {3000, 6000};

  /// `default_base` is the central server; `ladder_window` is true on the `/ladder`
  /// route, where the record and reason read first are kept for the view's life. `prefs`
  /// must outlive this object.
  ServerSelection(runtime::Runtime& rt, foundation::StorageArea& prefs, std::string default_base,
                  bool ladder_window, foundation::LogFn log = {});
  ServerSelection(const ServerSelection&) = delete;
  ServerSelection& operator=(const ServerSelection&) = delete;

  /// The record in force (none: the central server).
  [[nodiscard]] std::optional<ServerRecord> record();
  [[nodiscard]] std::optional<SelectionReason> reason();

  /// The record's `api`, else the default base.
  [[nodiscard]] std::string api_base();
  /// ws_base_from_api of the API base.
  [[nodiscard]] std::string ws_base();
  /// The record's `nome`, else "central".
  [[nodiscard]] std::string server_name();
  [[nodiscard]] std::string reason_display();
  [[nodiscard]] const std::string& default_base() const { return default_base_; }
  [[nodiscard]] bool ladder_window() const { return ladder_window_; }

  /// Asks the central server for the wallet's server, probes it and stores the outcome.
  /// Never fails: returns the record now in force, or nothing for the central server. An
  /// empty wallet only returns the current record.
  [[nodiscard]] runtime::Task<std::optional<ServerRecord>> assign(std::string wallet);
  /// The same, run without waiting (the markets view's way); owned by this object.
  void assign_in_background(std::string wallet);

 private:
  void load_cached();
  void store_reason(const std::string& text);
  void store_record(const std::optional<ServerRecord>& record);
  [[nodiscard]] std::string read_preference() const;
  runtime::Task<void> run_assign(std::string wallet);

  runtime::Runtime& rt_;
  foundation::StorageArea& prefs_;
  std::string default_base_;
  bool ladder_window_;
  foundation::LogFn log_;
  // Ladder windows only: what was read first.
  bool cached_ = false;
  std::optional<ServerRecord> cached_record_;
  std::optional<SelectionReason> cached_reason_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::relay
