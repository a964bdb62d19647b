// The wallet panel of the settings view and its connect card: the connect, activate,
// enter and forget flows, their progress lines and toasts, and the state the view draws
// (pushed on the topic `wallet`; on `wallet.toasts` the latest toasts, each with a
// rising `seq`). Texts travel as
// dictionary keys with their arguments; the view renders them in its language.
//
// Runs on the event loop's thread. Flows run in the panel's own TaskScope, so destroying
// the panel cancels them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "foundation/notice.h"
#include "runtime/task.h"
#include "wallet/wallet.h"
#include "wallet/wallet_protocol.h"

namespace quorvane::wallet {

inline constexpr std::string_view kStateTopic = protocol::topic::Wallet::name;
inline constexpr std::string_view kToastTopic = protocol::topic::WalletToasts::name;

/// State of one progress line; `hidden` is not shown.
enum class LineState { hidden, andando, ok, erro };
[[nodiscard]] json line_json(LineState state);

struct ProgressLines {
  LineState chave = LineState::hidden;
  LineState acesso = LineState::hidden;
  LineState carteira = LineState::hidden;
  std::string endereco;  ///< the short funder address after `carteira` `ok`
};

class WalletPanel {
 public:
  /// How long entering waits for the nickname before moving on.
  static constexpr runtime::Millis kEnterWaitMs = 3000;
  /// Toasts kept on the toast topic.
  static constexpr std::size_t kRecentToasts = 8;

  using Publish = std::function<void(const std::string& topic, json value)>;
  struct Hooks {
    /// Forgetting the wallet also withdraws the acceptance of the terms of use.
    std::function<void()> reset_terms;
  };

  /// `wallet` must outlive the panel.
  WalletPanel(runtime::Runtime& rt, Wallet& wallet, Publish publish, Hooks hooks = {});
  WalletPanel(const WalletPanel&) = delete;
  WalletPanel& operator=(const WalletPanel&) = delete;

  /// Reads the vault's flags and record, then the funder's nickname; publishes twice (once
  /// the flags are known, again with the nickname).
  Task<void> load();

  /// The login form's main button.
  Task<void> connect(std::string key_text, bool remember, std::string address);
  /// The half-ready form's two buttons.
  Task<void> activate(Route route, std::string address);
  /// The ready form's button: `go` runs once, when the nickname is registered or after
  /// kEnterWaitMs, whichever is first. Ignored (false) while already entering.
  bool enter(std::string nickname, std::function<void()> go);
  void forget();
  /// The link that shows the wallet address field.
  void show_address();
  /// Copies the funder into the address field and shows the half-ready form again.
  void edit();

  /// Starts a flow in the panel's scope.
  void run(Task<void> flow) { scope_.spawn(std::move(flow)); }

  [[nodiscard]] json state() const;
  [[nodiscard]] const ProgressLines& lines() const { return lines_; }
  [[nodiscard]] bool key_kept() const { return key_kept_; }
  [[nodiscard]] bool configured() const { return configured_; }
  [[nodiscard]] bool address_shown() const { return address_shown_; }
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  Task<void> register_then_go(std::string nickname, std::shared_ptr<std::function<void()>> go);
  /// The result of a derivation and look-up, shared by connect and activate.
  void refresh_from_vault();
  void publish_state();
  void toast(const foundation::Notice& notice);

  runtime::Runtime& rt_;
  Wallet& wallet_;
  Publish publish_;
  Hooks hooks_;
  runtime::TaskScope scope_;
  runtime::Timer enter_timer_;

  bool loaded_ = false;
  bool key_armed_ = false;
  bool key_kept_ = false;
  bool has_creds_ = false;
  bool configured_ = false;
  std::string funder_;
  std::string api_key_;
  std::string nickname_;
  std::string address_;
  bool address_shown_ = false;
  bool busy_ = false;
  bool activating_ = false;
  bool entering_ = false;
  ProgressLines lines_;
  std::uint64_t toast_seq_ = 0;
  json recent_toasts_ = json::array();
};

/// The panel's commands for its view (wallet/wallet_protocol.h). The panel must outlive
/// the table's use.
void register_wallet_commands(bridge::CommandTable& table, WalletPanel& panel);

}  // namespace quorvane::wallet
