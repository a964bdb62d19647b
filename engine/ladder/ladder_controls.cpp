#include "ladder/ladder_controls.h"

#include <cmath>
#include <utility>

#include "ladder/ladder_actions.h"
#include "ladder/ladder_window_protocol.h"

namespace quorvane::ladder {

double initial_size(const LadderLayout& layout) {
  if (layout.stakes.empty()) return 100;
  const double first = static_cast<double>(layout.stakes.front());
  return std::isfinite(first) && first > 0 ? first : 100;
}

LadderControls::LadderControls(foundation::Preferences& prefs, runtime::Runtime& rt,
                               foundation::BroadcastHub* hub, LayoutRecord& layout,
                               bridge::CommandTable& commands, bridge::TopicPublisher& publisher,
                               LadderControlsPorts ports)
    : layout_(layout),
      publisher_(publisher),
      ports_(std::move(ports)),
      shortcuts_(prefs),
      signal_(prefs, rt, hub),
      size_(initial_size(layout.read())) {
  add_commands(commands);
  centre_all_ = signal_.listen(std::string(kCenterAll), [this] {
    if (ports_.centre) ports_.centre();
  });
}

std::string LadderControls::value_mode() {
  if (own_mode_) return *own_mode_;
  return std::string(value_mode_of(layout_.read().valueMode));
}

void LadderControls::set_size(double size) {
  if (!std::isfinite(size) || size <= 0 || size == size_) return;
  size_ = size;
  publish();
}

void LadderControls::set_value_mode(std::string_view mode) {
  const std::string m(value_mode_of(mode));
  const std::string before = value_mode();
  if (layout_.read().valorPorJanela) {
    own_mode_ = m;
  } else {
    (void)layout_.update(nlohmann::json{{"valueMode", m}});
  }
  if (value_mode() != before && ports_.mode_changed) ports_.mode_changed();
  publish();
}

void LadderControls::toggle_value_mode() { set_value_mode(next_value_mode(value_mode())); }

void LadderControls::on_layout(const LadderLayout& layout) {
  if (!layout.valorPorJanela && own_mode_) {
    own_mode_.reset();
    if (ports_.mode_changed) ports_.mode_changed();
  }
  publish();
}

void LadderControls::publish() {
  protocol::TradingState s;
  s.selectedSize = size_;
  s.valueMode.value = value_mode();
  if (own_mode_) s.ownMode = protocol::ValueMode{*own_mode_};
  s.moneyMode = s.valueMode.value != "cotas";
  s.hasPosition = ports_.has_position && ports_.has_position();
  TradeFlow* flow = ports_.flow ? ports_.flow() : nullptr;
  s.closeArmed = flow != nullptr && flow->close_armed();
  s.canLay = ports_.can_lay && ports_.can_lay();
  nlohmann::json value = s;
  if (publisher_.current<protocol::topic::Trading>() == value) return;
  publisher_.publish<protocol::topic::Trading>(std::move(value));
}

std::optional<std::string> LadderControls::key(std::string_view combo) {
  const LadderShortcuts& s = shortcuts_.read();
  if (!s.enabled) return std::nullopt;
  if (const auto preset = digit_preset(s, combo)) {
    const auto& stakes = layout_.read().stakes;
    if (*preset >= stakes.size()) return std::nullopt;
    set_size(static_cast<double>(stakes[*preset]));
    return "stake";
  }
  const auto bindings = shortcut_bindings(s);
  const auto it = bindings.find(std::string(combo));
  if (it == bindings.end()) return std::nullopt;
  run(it->second);
  return it->second;
}

void LadderControls::run(std::string_view action) {
  TradeFlow* flow = ports_.flow ? ports_.flow() : nullptr;
  if (action == "cancelAll") {
    if (flow) flow->cancel_all();
  } else if (action == "cancelBack" || action == "cancelLay") {
    if (flow) flow->cancel_side(action == "cancelLay");
  } else if (action == "closeMarket") {
    if (flow) flow->close_market(true);
  } else if (action == "center") {
    if (ports_.centre) ports_.centre();
  } else if (action == "centerAll") {
    if (ports_.centre) ports_.centre();
    (void)signal_.send(kCenterAll);
  } else if (action == "toggleStakeMode") {
    toggle_value_mode();
  } else if (action == "invertOdds") {
    (void)layout_.update(nlohmann::json{{"invertOdds", !layout_.read().invertOdds}});
  }
  // openSettings: the page opens its panel on the answer.
}

void LadderControls::add_commands(bridge::CommandTable& commands) {
  using bridge::Access;
  using bridge::CallContext;
  using bridge::Nothing;
  using bridge::Reply;
  namespace cmd = protocol::cmd;
  commands.add<cmd::LadderStake>(
      Access::View,
      [this](const CallContext&, const protocol::StakeArgs& args, const Reply<Nothing>& reply) {
        if (!std::isfinite(args.size) || args.size <= 0) return reply.fail("size must be positive");
        set_size(args.size);
        reply({});
      });
  commands.add<cmd::LadderValueMode>(
      Access::View,
      [this](const CallContext&, const protocol::ValueModeArgs& args, const Reply<Nothing>& reply) {
        if (args.mode) {
          set_value_mode(args.mode->value);
        } else {
          toggle_value_mode();
        }
        reply({});
      });
  commands.add<cmd::LadderCloseMarket>(
      Access::View, [this](const CallContext&, const protocol::CloseMarketArgs& args,
                           const Reply<Nothing>& reply) {
        if (TradeFlow* flow = ports_.flow ? ports_.flow() : nullptr) {
          flow->close_market(args.shortcut.value_or(false));
        }
        reply({});
      });
  commands.add<cmd::LadderCancel>(
      Access::View,
      [this](const CallContext&, const protocol::CancelArgs& args, const Reply<Nothing>& reply) {
        TradeFlow* flow = ports_.flow ? ports_.flow() : nullptr;
        const std::string& scope = args.scope.value;
        if (scope == "one" && (!args.id || args.id->empty()))
          return reply.fail("cancel one needs an id");
        if (flow) {
          if (scope == "all") flow->cancel_all();
          if (scope == "back" || scope == "lay") flow->cancel_side(scope == "lay");
          if (scope == "one") flow->cancel_one(*args.id);
        }
        reply({});
      });
  commands.add<cmd::LadderKey>(Access::View,
                               [this](const CallContext&, const protocol::KeyArgs& args,
                                      const Reply<protocol::KeyResult>& reply) {
                                 protocol::KeyResult out;
                                 if (auto action = key(args.combo)) out.action = *action;
                                 reply(out);
                               });
}

}  // namespace quorvane::ladder
