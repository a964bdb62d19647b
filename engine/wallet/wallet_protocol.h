// The commands and topics of the wallet panel (settings view and connect card).
#pragma once

#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::wallet::protocol {

using bridge::json;
using bridge::Nothing;
using bridge::Nullable;
using bridge::OneOf;

/// A progress line's state; null when the line is not shown.
using LineStateName = Nullable<OneOf<"andando", "ok", "erro">>;

struct ProgressLines {
  LineStateName chave;
  LineStateName acesso;
  LineStateName carteira;
  std::string address;  ///< the short funder address after `carteira` `ok`
};
QV_SCHEMA(ProgressLines, chave, acesso, carteira, address)

struct WalletState {
  bool loaded = false;
  /// The whole view is the connect card (the account is not ready, or a connect runs).
  bool card = true;
  OneOf<"login", "halfReady", "ready"> form;
  bool keyArmed = false;
  bool keyKept = false;
  bool hasCredentials = false;
  bool configured = false;
  std::string funder;
  std::string credential;  ///< the first characters of the API key
  std::string nickname;
  std::string address;
  bool addressShown = false;
  bool busy = false;
  bool activating = false;
  bool entering = false;
  ProgressLines lines;
};
QV_SCHEMA(WalletState, loaded, card, form, keyArmed, keyKept, hasCredentials, configured, funder,
          credential, nickname, address, addressShown, busy, activating, entering, lines)

struct ConnectArgs {
  std::string key;
  bool remember = false;
  std::string address;
};
QV_SCHEMA(ConnectArgs, key, remember, address)

struct ActivateArgs {
  OneOf<"indirect", "direct"> route;
  std::string address;
};
QV_SCHEMA(ActivateArgs, route, address)

struct EnterArgs {
  std::string nickname;
};
QV_SCHEMA(EnterArgs, nickname)

/// Where the view goes once entered.
struct EnterAnswer {
  std::string route;
};
QV_SCHEMA(EnterAnswer, route)

namespace cmd {
// A flow cancelled by forgetting the wallet answers null.
QV_COMMAND(WalletState, "wallet_state", Nothing, Nullable<protocol::WalletState>);
QV_COMMAND(WalletConnect, "wallet_connect", ConnectArgs, Nullable<protocol::WalletState>);
QV_COMMAND(WalletActivate, "wallet_activate", ActivateArgs, Nullable<protocol::WalletState>);
QV_COMMAND(WalletEnter, "wallet_enter", EnterArgs, Nullable<EnterAnswer>);
QV_COMMAND(WalletForget, "wallet_forget", Nothing, protocol::WalletState);
QV_COMMAND(WalletShowAddress, "wallet_show_address", Nothing, protocol::WalletState);
QV_COMMAND(WalletEdit, "wallet_edit", Nothing, protocol::WalletState);
}  // namespace cmd

namespace topic {
QV_TOPIC(Wallet, "wallet", WalletState, State);
/// The latest few toasts, each with a rising `seq`; the view shows those it has not shown.
QV_TOPIC(WalletToasts, "wallet.toasts", std::vector<foundation::protocol::EngineToast>, State);
}  // namespace topic

using Commands =
    bridge::List<cmd::WalletState, cmd::WalletConnect, cmd::WalletActivate, cmd::WalletEnter,
                 cmd::WalletForget, cmd::WalletShowAddress, cmd::WalletEdit>;
using Topics = bridge::List<topic::Wallet, topic::WalletToasts>;

}  // namespace quorvane::wallet::protocol
