// Cancelling orders without trusting the exchange's answer blindly: each cancel answer is
// classified, every order whose cancel was not confirmed is read back, the trader is told
// which orders are still in the book and why, and a cancel that raced ahead of its own
// order's placement is sent again when the placement shows up. Also keeps the window's
// sets of orders known dead and of orders the trader asked to cancel.
//
// Runs on the event loop's thread; one canceller per ladder view.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/notice.h"
#include "foundation/text.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/value_or.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

// ---------------------------------------------------------------- pure readings

enum class CancelForm { explicita, silencio, desconhecida, erro, sonda };
[[nodiscard]] std::string_view form_name(CancelForm form);

struct CancelResult {
  std::string id;
  bool ok = false;
  /// Why not, when not ok: a dictionary phrase or the exchange's own words.
  foundation::Phrase motivo;
  CancelForm forma = CancelForm::desconhecida;
  friend bool operator==(const CancelResult&, const CancelResult&) = default;
};

/// What a cancel answer says about `id` (ids compared trimmed, in lower case).
[[nodiscard]] CancelResult classify_cancel(const nlohmann::json& answer, std::string_view id);
/// A cancel request that failed: its message cut to 160 characters.
[[nodiscard]] CancelResult cancel_failure(std::string_view id, std::string_view message);
/// The order is dead anyway ("already matched", "já casou", …).
[[nodiscard]] bool is_terminal(const CancelResult& result);
/// The exchange did not know the order (yet): unconfirmed, or "not found" and the like.
[[nodiscard]] bool is_not_found(const CancelResult& result);

enum class OrderLife { viva, morta, desconhecida };
struct OrderState {
  OrderLife estado = OrderLife::desconhecida;
  std::string status;  ///< upper case
  std::optional<double> casado;
  std::optional<double> ordered;
};
/// The state of an order from a read of it (nothing read: unknown).
[[nodiscard]] OrderState read_order_state(const nlohmann::json* answer);

enum class ProbeKind { cancelada, cheia, parcial, sem_resposta };
[[nodiscard]] std::string_view probe_name(ProbeKind kind);
struct ProbeVerdict {
  ProbeKind tipo = ProbeKind::sem_resposta;
  double casado = 0;
  double total = 0;  ///< shares ordered, 0 when not known
  friend bool operator==(const ProbeVerdict&, const ProbeVerdict&) = default;
};
[[nodiscard]] ProbeVerdict probe_verdict(const OrderState& state);

/// What the trader is told about the read-back verdicts; destructive for an error.
[[nodiscard]] std::optional<foundation::Notice> probe_summary(
    const std::vector<ProbeVerdict>& verdicts);

/// Up to 2 decimals in the Brazilian style, trailing zeros dropped ("4", "2,5", "1.234,57").
[[nodiscard]] std::string brazilian_number(double value);

/// "0x" and 64 hexadecimal digits.
[[nodiscard]] bool is_order_hash(std::string_view id);

// ---------------------------------------------------------------- remote calls

/// Signed GET `/data/order/{id}`: only for an order hash and with a credential record;
/// nothing on any failure.
[[nodiscard]] runtime::Task<std::optional<nlohmann::json>> read_order(wallet::Wallet& wallet,
                                                                      relay::ApiClient& client,
                                                                      std::string id);

/// A cancel answer and the exchange's time on it when the route told it.
struct CancelReply {
  nlohmann::json body;
  std::optional<double> ms_na_corretora;
};
/// One order's cancel: the signed DELETE `/order` when `own_credential`, else the relay's
/// DELETE `/order/{id}`.
[[nodiscard]] runtime::Task<relay::ApiResult<CancelReply>> send_cancel(wallet::Wallet& wallet,
                                                                       relay::ApiClient& client,
                                                                       std::string id,
                                                                       bool own_credential);

/// The markets view's cancel of one order: own-credential when the account's funder is
/// known. Success: `avisos.sucesso` / `avisos.ordemCancelada` (the caller then reads the
/// orders and the balance again); failure: the destructive `avisos.erroCancelar`.
struct SingleCancel {
  bool ok = false;
  foundation::Notice notice;
};
[[nodiscard]] runtime::Task<SingleCancel> cancel_from_markets(wallet::Wallet& wallet,
                                                              relay::ApiClient& client,
                                                              std::string id);

// ---------------------------------------------------------------- the ladder's canceller

/// What the window around the canceller provides; every member may be empty.
struct CancellerPorts {
  std::function<void(const foundation::Notice&)> notify;
  /// The market data store checks its book against a fresh snapshot.
  std::function<void()> check_book;
  /// An order turned out dead: drop its pending record, sell reservation and pushed-live
  /// entry.
  std::function<void(const std::string&)> on_dead;
  /// Take the ids out of the pending records (before a cancel).
  std::function<void(const std::vector<std::string>&)> drop_pending;
  /// The cancelling list: ids hidden from the ladder while their cancel runs.
  std::function<void(const std::vector<std::string>&)> add_cancelling;
  std::function<void(const std::vector<std::string>&)> remove_cancelling;
  /// Reads the open orders now (with the busy indicator when asked).
  std::function<void(bool with_indicator)> read_orders;
  /// The throttled read request.
  std::function<void()> request_orders;
  std::function<void()> refresh_position;
  /// Ids of the working-order list.
  std::function<std::vector<std::string>()> working_ids;
};

struct CancellerDeps {
  runtime::Runtime& rt;
  vault::Vault& vault;
  wallet::Wallet& wallet;
  relay::ApiClient& client;
  foundation::LogFn log;
};

class OrderCanceller {
 public:
  static constexpr std::size_t kProbeMax = 8;
  static constexpr runtime::Millis kRetryMemoryMs = 30'000;

  /// Everything in `deps` must outlive this object.
  OrderCanceller(CancellerDeps deps, CancellerPorts ports);
  ~OrderCanceller();
  OrderCanceller(const OrderCanceller&) = delete;
  OrderCanceller& operator=(const OrderCanceller&) = delete;

  /// The cancel primitive: one result per id. Callers take the ids out of the pending
  /// records and put them on the cancelling list first, and request a read of the open
  /// orders and a position refresh afterwards.
  [[nodiscard]] runtime::Task<std::vector<CancelResult>> cancel(std::vector<std::string> ids);
  /// One order's cancel by the route of the moment, unclassified.
  [[nodiscard]] runtime::Task<relay::ApiResult<CancelReply>> cancel_one(std::string id);
  /// A click's cancel: the callers' preparation, the primitive and the follow-up, on the
  /// canceller's own scope.
  void spawn_cancel(std::vector<std::string> ids);
  /// The same, awaited: the ids still alive afterwards (not cancelled and not known dead).
  [[nodiscard]] runtime::Task<std::vector<std::string>> cancel_alive(std::vector<std::string> ids,
                                                                     bool refresh_position = true);

  /// Every working order of the window: the number cancelled (0 when there was none), or
  /// the phrase saying how many stayed (`ladder.avisos.mercadoNaoFechado`).
  [[nodiscard]] runtime::Task<runtime::ValueOr<int, foundation::Phrase>> cancel_all();

  /// The user stream saw the order placed: a cancel that failed for not finding it
  /// less than 30 s ago is sent again.
  void on_placement(const std::string& id);
  /// The user stream saw the order cancelled.
  void on_cancel_event(const std::string& id);

  void mark_dead(const std::string& id);
  [[nodiscard]] bool is_dead(const std::string& id) const { return dead_.contains(id); }
  [[nodiscard]] const std::set<std::string>& dead() const { return dead_; }
  /// The window moved to another token or market.
  void clear_dead() { dead_.clear(); }
  [[nodiscard]] bool cancelled_by_you(const std::string& id) const { return by_you_.contains(id); }
  [[nodiscard]] const std::map<std::string, runtime::Millis>& retry_memory() const {
    return retry_;
  }

 private:
  runtime::Task<CancelResult> cancel_and_classify(std::string id,
                                                  std::shared_ptr<std::vector<double>> timings);
  runtime::Task<ProbeVerdict> probe(std::string id);
  runtime::Task<void> run_click(std::vector<std::string> ids);
  void prepare(const std::vector<std::string>& ids);
  void notify(foundation::Notice notice);
  void log(std::string_view tag, foundation::DiagData data);

  CancellerDeps deps_;
  CancellerPorts ports_;
  std::set<std::string> dead_;
  std::set<std::string> by_you_;
  std::map<std::string, runtime::Millis> retry_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
