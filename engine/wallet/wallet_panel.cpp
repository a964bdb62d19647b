#include "wallet/wallet_panel.h"

#include <memory>
#include <utility>
#include <vector>

#include "crypto/secure.h"
#include "wallet/wallet_protocol.h"

namespace quorvane::wallet {

namespace {

using foundation::Notice;
using foundation::Phrase;

// The key's text with the detail after it, or the detail alone.
Phrase message(std::string key, std::string detail = {}, std::vector<std::string> args = {}) {
  if (key.empty()) return Phrase::literal(std::move(detail));
  Phrase text = Phrase::of(std::move(key), std::move(args));
  if (detail.empty()) return text;
  return Phrase::nested("config.avisos.comDetalhe", {foundation::as_arg(text), std::move(detail)});
}

Notice notice(bool destructive, std::string title, Phrase text) {
  Notice n{Phrase::of(std::move(title)), {}, destructive};
  if (!text.empty()) n.description.push_back(std::move(text));
  return n;
}

Notice failure_toast(std::string title, const Failure& failure) {
  return notice(true, std::move(title), message(failure.key, failure.detail));
}

std::string string_field(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The address the trader typed, when there is one.
std::optional<std::string> typed_address(std::string_view text) {
  std::string typed(foundation::trim(text));
  if (typed.empty()) return std::nullopt;
  return typed;
}

}  // namespace

json line_json(LineState state) {
  switch (state) {
    case LineState::andando:
      return "andando";
    case LineState::ok:
      return "ok";
    case LineState::erro:
      return "erro";
    case LineState::hidden:
      break;
  }
  return nullptr;
}

WalletPanel::WalletPanel(runtime::Runtime& rt, Wallet& wallet, Publish publish, Hooks hooks)
    : rt_(rt), wallet_(wallet), publish_(std::move(publish)), hooks_(std::move(hooks)) {}

void WalletPanel::publish_state() {
  if (publish_) publish_(std::string(kStateTopic), state());
}

void WalletPanel::toast(const Notice& t) {
  // The publisher keeps one value per topic and frame, so toasts travel as the recent few;
  // the view shows those with a `seq` it has not shown yet.
  recent_toasts_.push_back(foundation::toast_json(t, ++toast_seq_));
  if (recent_toasts_.size() > kRecentToasts) recent_toasts_.erase(recent_toasts_.begin());
  if (publish_) publish_(std::string(kToastTopic), recent_toasts_);
}

void WalletPanel::refresh_from_vault() {
  vault::Vault& vault = wallet_.vault();
  key_armed_ = vault.has_signing_key();
  auto record = vault::l2_credentials(vault);
  has_creds_ = record.has_value();
  configured_ = record && account_configured(*record);
  funder_ = record ? string_field(*record, "funder") : std::string();
  api_key_ = record ? string_field(*record, "key") : std::string();
}

json WalletPanel::state() const {
  const bool ready = key_armed_ && has_creds_ && configured_;
  const char* form = !key_armed_ || busy_ ? "login" : ready ? "ready" : "halfReady";
  return {{"loaded", loaded_},
          {"card", !ready || busy_},
          {"form", form},
          {"keyArmed", key_armed_},
          {"keyKept", key_kept_},
          {"hasCredentials", has_creds_},
          {"configured", configured_},
          {"funder", funder_},
          {"credential", api_key_.substr(0, 8)},
          {"nickname", nickname_},
          {"address", address_},
          {"addressShown", address_shown_},
          {"busy", busy_},
          {"activating", activating_},
          {"entering", entering_},
          {"lines",
           {{"chave", line_json(lines_.chave)},
            {"acesso", line_json(lines_.acesso)},
            {"carteira", line_json(lines_.carteira)},
            {"address", lines_.endereco}}}};
}

Task<void> WalletPanel::load() {
  vault::Vault& vault = wallet_.vault();
  key_kept_ = vault.has_persisted_signing_key();
  refresh_from_vault();
  loaded_ = true;
  publish_state();
  if (funder_.empty()) co_return;
  auto nickname = co_await wallet_.read_nickname(funder_);
  nickname_ = nickname.value_or("");
  publish_state();
}

Task<void> WalletPanel::connect(std::string key_text, bool remember, std::string address) {
  if (busy_) co_return;
  busy_ = true;
  address_ = std::move(address);
  lines_ = ProgressLines{};
  lines_.chave = LineState::andando;
  publish_state();

  auto armed = arm_key(wallet_.vault(), key_text, remember);
  // The vault holds its own copy now; this one would otherwise outlive the whole connect.
  crypto::wipe(key_text.data(), key_text.size());
  key_text.clear();
  if (!armed) {
    lines_.chave = LineState::erro;
    busy_ = false;
    toast(failure_toast("config.avisos.chaveInvalida", armed.failure()));
    publish_state();
    co_return;
  }
  key_armed_ = true;
  key_kept_ = remember && !armed->has_value();
  if (armed->has_value()) {
    toast(notice(false, "config.avisos.cofreRecusou",
                 message("config.avisos.cofreRecusouAjuda", "(" + **armed + ")")));
  }

  lines_.chave = LineState::ok;
  lines_.acesso = LineState::andando;
  publish_state();
  auto creds = co_await wallet_.derive_credentials(Route::indirect, remember);
  if (!creds) creds = co_await wallet_.derive_credentials(Route::direct, remember);
  if (!creds) {
    lines_.acesso = LineState::erro;
    busy_ = false;
    refresh_from_vault();
    toast(failure_toast("config.avisos.falhaCarteira", creds.failure()));
    publish_state();
    co_return;
  }

  lines_.acesso = LineState::ok;
  lines_.carteira = LineState::andando;
  refresh_from_vault();
  publish_state();
  std::optional<std::string> typed = typed_address(address_);
  auto lookup = co_await wallet_.look_up_account(std::move(typed));
  if (lookup && lookup->persisted) {
    lines_.carteira = LineState::ok;
    lines_.endereco = short_address(lookup->funder);
  } else {
    lines_.carteira = LineState::erro;
    address_shown_ = true;
    if (lookup) {
      toast(notice(true, "config.avisos.semCarteira", message("config.avisos.semCarteiraAjuda")));
    } else {
      toast(failure_toast("config.avisos.falhaCarteira", lookup.failure()));
    }
  }
  busy_ = false;
  refresh_from_vault();
  publish_state();
}

Task<void> WalletPanel::activate(Route route, std::string address) {
  if (activating_) co_return;
  activating_ = true;
  address_ = std::move(address);
  publish_state();

  auto creds = co_await wallet_.derive_credentials(route, key_kept_);
  if (!creds) {
    activating_ = false;
    refresh_from_vault();
    toast(failure_toast("config.avisos.falhaCarteira", creds.failure()));
    publish_state();
    co_return;
  }
  refresh_from_vault();
  publish_state();

  std::optional<std::string> typed = typed_address(address_);
  auto lookup = co_await wallet_.look_up_account(std::move(typed));
  if (!lookup) {
    toast(failure_toast("config.avisos.falhaCarteira", lookup.failure()));
  } else if (lookup->persisted) {
    const std::string shortened = short_address(lookup->funder);
    lines_ = ProgressLines{LineState::ok, LineState::ok, LineState::ok, shortened};
    address_shown_ = false;
    toast(notice(
        false,
        lookup->detected ? "config.avisos.carteiraEncontrada" : "config.avisos.carteiraConfigurada",
        message("config.avisos.prontaParaOperar", {}, {shortened})));
  } else {
    address_shown_ = true;
    toast(notice(true, "config.avisos.semCarteira", message("config.avisos.semCarteiraAjuda")));
  }
  activating_ = false;
  refresh_from_vault();
  publish_state();
}

bool WalletPanel::enter(std::string nickname, std::function<void()> go) {
  if (entering_) return false;
  entering_ = true;
  publish_state();
  // Whichever of the registration and the wait ends first moves on; the other is a no-op.
  auto once = std::make_shared<std::function<void()>>(std::move(go));
  enter_timer_ = rt_.set_timeout(kEnterWaitMs, [this, once] {
    if (auto fire = std::exchange(*once, nullptr)) {
      entering_ = false;
      publish_state();
      fire();
    }
  });
  scope_.spawn(register_then_go(std::move(nickname), once));
  return true;
}

Task<void> WalletPanel::register_then_go(std::string nickname,
                                         std::shared_ptr<std::function<void()>> go) {
  auto registered = co_await wallet_.register_nickname(nickname);
  if (!registered) {
    toast(failure_toast("config.avisos.semNickname", registered.failure()));
  } else {
    nickname_ = registered->value_or("");
  }
  if (auto fire = std::exchange(*go, nullptr)) {
    enter_timer_ = {};
    entering_ = false;
    publish_state();
    fire();
  }
}

void WalletPanel::forget() {
  // Flows still running would arm things again behind the trader's back.
  scope_.cancel_all();
  enter_timer_ = {};
  auto left = wallet_.vault().clear_signing_key();
  if (hooks_.reset_terms) hooks_.reset_terms();
  key_armed_ = key_kept_ = has_creds_ = configured_ = false;
  busy_ = activating_ = entering_ = false;
  funder_.clear();
  api_key_.clear();
  nickname_.clear();
  address_.clear();
  address_shown_ = false;
  lines_ = ProgressLines{};
  if (!left) {
    toast(notice(false, "config.avisos.carteiraEsquecida",
                 message("config.avisos.carteiraEsquecidaAjuda")));
  } else {
    // What stays in the secret store comes back at the next start; the trader must know.
    const char* still = left->key && left->creds ? "config.avisos.cofreAindaGuarda.ambas"
                        : left->key              ? "config.avisos.cofreAindaGuarda.chave"
                                                 : "config.avisos.cofreAindaGuarda.credenciais";
    toast(notice(true, "config.avisos.cofreNaoApagou", message(still, "(" + left->error + ")")));
  }
  publish_state();
}

void WalletPanel::show_address() {
  address_shown_ = true;
  publish_state();
}

void WalletPanel::edit() {
  address_ = funder_;
  address_shown_ = true;
  configured_ = false;
  publish_state();
}

// ---------------------------------------------------------------- commands

namespace {

Task<void> then_reply(Task<void> flow, WalletPanel& panel, bridge::ReplyFn reply) {
  // Forgetting the wallet cancels the flows that still hold calls; those answer null.
  bridge::HeldReply answer(std::move(reply), bridge::CallResult::success(nullptr));
  co_await std::move(flow);
  answer(bridge::CallResult::success(panel.state()));
}

std::string arg_string(const json& args, const char* name) { return string_field(args, name); }

}  // namespace

void register_wallet_commands(bridge::CommandTable& table, WalletPanel& panel) {
  using bridge::Access;
  using bridge::CallContext;
  using bridge::CallResult;
  using bridge::ReplyFn;
  table.add<protocol::cmd::WalletState>(
      Access::View, [&panel](const CallContext&, const json&, ReplyFn reply) {
        panel.run(then_reply(panel.load(), panel, std::move(reply)));
      });
  table.add<protocol::cmd::WalletConnect>(
      Access::View, [&panel](const CallContext&, const json& args, ReplyFn reply) {
        const bool remember = args.is_object() && args.value("remember", json(false)) == json(true);
        panel.run(then_reply(
            panel.connect(arg_string(args, "key"), remember, arg_string(args, "address")), panel,
            std::move(reply)));
      });
  table.add<protocol::cmd::WalletActivate>(
      Access::View, [&panel](const CallContext&, const json& args, ReplyFn reply) {
        auto route = parse_route(arg_string(args, "route"));
        if (!route) {
          reply(CallResult::failure("unknown route"));
          return;
        }
        panel.run(then_reply(panel.activate(*route, arg_string(args, "address")), panel,
                             std::move(reply)));
      });
  table.add<protocol::cmd::WalletEnter>(
      Access::View, [&panel](const CallContext&, const json& args, ReplyFn reply) {
        auto answer =
            std::make_shared<bridge::HeldReply>(std::move(reply), CallResult::success(nullptr));
        const bool started = panel.enter(arg_string(args, "nickname"), [answer] {
          (*answer)(CallResult::success({{"route", "/markets"}}));
        });
        if (!started) (*answer)(CallResult::success(nullptr));
      });
  table.add<protocol::cmd::WalletForget>(Access::View,
                                         [&panel](const CallContext&, const json&, ReplyFn reply) {
                                           panel.forget();
                                           reply(CallResult::success(panel.state()));
                                         });
  table.add<protocol::cmd::WalletShowAddress>(
      Access::View, [&panel](const CallContext&, const json&, ReplyFn reply) {
        panel.show_address();
        reply(CallResult::success(panel.state()));
      });
  table.add<protocol::cmd::WalletEdit>(Access::View,
                                       [&panel](const CallContext&, const json&, ReplyFn reply) {
                                         panel.edit();
                                         reply(CallResult::success(panel.state()));
                                       });
}

}  // namespace quorvane::wallet
