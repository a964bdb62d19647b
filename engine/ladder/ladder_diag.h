// What a ladder window puts at the head of the diagnostics it copies (the snapshot of its
// server, wallet, stream, grid and position), the `ladder_diag_copy` command with its
// toast, and the diagnostic log's label: the trader's shortened address, then nickname.
//
// Runs on the event loop's thread; one per ladder window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "foundation/diag_log.h"
#include "foundation/foundation_protocol.h"
#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "orders/position_book.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::ladder {

class LadderView;

/// Everything the snapshot shows, gathered from the window's parts.
struct DiagSources {
  std::string servidor;
  std::string servidorMotivo;
  std::string versao;
  std::optional<long long> armazenamentoKB;
  std::string carteira;
  std::string condition;
  std::string transporte;
  std::string ws;
  std::uint64_t eventos = 0;
  runtime::Millis ultimoHaMs = -1;
  double tick = 0;
  std::size_t linhas = 0;
  bool agrupado = true;
  /// None when the window does not trade.
  std::optional<orders::PositionOutput> position;
  std::optional<bool> coverage;
};

/// The snapshot object, fields in the order the text shows them.
[[nodiscard]] foundation::DiagData diagnostics_snapshot(const DiagSources& sources);

/// The wallet kind the snapshot names: "email-proxy", "metamask-safe", "deposit-wallet",
/// "sem-login", "tipo-{n}"; "?" without a vault to read.
[[nodiscard]] std::string wallet_kind(const vault::Vault* vault);

/// The window's diagnostic copy: the text headed by the snapshot onto the host's clipboard;
/// `done` answers {copied: true}, or {copied: false, text} for the page to copy its way.
using DiagCopyFn = std::function<void(const foundation::DiagData& snapshot,
                                      std::function<void(foundation::protocol::DiagCopyResult)>)>;

struct LadderDiagDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  foundation::DiagLog& diag;
  bridge::CommandTable& commands;
  relay::ApiClient& client;
  vault::Vault* vault = nullptr;
  wallet::Wallet* wallet = nullptr;
  /// Empty: the text goes back to the page.
  DiagCopyFn copy;
};

class LadderDiag {
 public:
  /// How often the window looks for the trader's address until (and after) it knows it.
  static constexpr runtime::Millis kAccountCheckMs = 5'000;

  /// Everything in `deps` and `view` must outlive this object. Registers
  /// `ladder_diag_copy` and `ladder_diag_copied`.
  LadderDiag(LadderDiagDeps deps, LadderView& view);
  ~LadderDiag();
  LadderDiag(const LadderDiag&) = delete;
  LadderDiag& operator=(const LadderDiag&) = delete;

  [[nodiscard]] DiagSources sources();
  /// The page's own copy (after `copied` false) ended: the toast says where the text went.
  void copied(bool to_clipboard);

 private:
  void add_commands();
  void check_account();
  runtime::Task<void> read_nickname(std::string funder);

  LadderDiagDeps deps_;
  LadderView& view_;
  std::string funder_;
  runtime::Timer account_timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  runtime::TaskScope scope_;
};

}  // namespace quorvane::ladder
