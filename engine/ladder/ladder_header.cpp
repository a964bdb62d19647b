#include "ladder/ladder_header.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/text.h"
#include "markets/classification.h"
#include "markets/ladder_link.h"
#include "orders/position_book.h"

namespace quorvane::ladder {
namespace {

using foundation::Phrase;
using nlohmann::json;

constexpr double kFlat = 0.005;

bool valid_token(std::string_view token) {
  if (token.empty()) return false;
  const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  for (std::size_t i = hex ? 2 : 0; i < token.size(); ++i) {
    const char c = token[i];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && letter)) return false;
  }
  return true;
}

std::string status_text(GameStatus s) {
  switch (s) {
    case GameStatus::idle:
      return "idle";
    case GameStatus::loading:
      return "loading";
    case GameStatus::failed:
      return "failed";
    case GameStatus::ready:
      break;
  }
  return "ready";
}

}  // namespace

// ---- money texts ----

std::string money_text(double value, bool sign) {
  if (!std::isfinite(value)) value = 0;
  const double a = std::fabs(value);
  char digits[64];
  std::snprintf(digits, sizeof digits, a >= 1000 ? "%.0f" : "%.2f", a);
  const bool zero = a < kFlat;
  std::string out;
  if (value < 0 && !zero) {
    out = "-";
  } else if (sign) {
    out = "+";
  }
  out += '$';
  out += digits;
  return out;
}

std::string money_class(double value) {
  if (!std::isfinite(value) || std::fabs(value) < kFlat) return "flat";
  return value > 0 ? "up" : "down";
}

protocol::Money money(double value, bool sign) {
  protocol::Money m;
  m.t = money_text(value, sign);
  m.cls.value = money_class(value);
  return m;
}

// ---- the header record ----

std::optional<OrderSketch> sketch_order(const Hover& hover, double size, std::string_view mode,
                                        const std::optional<FeeDescriptor>& fee, bool show_fees) {
  const double p = hover.price;
  if (!(size > 0) || !std::isfinite(size) || !(p > 0 && p < 1)) return std::nullopt;
  const bool lay = hover.side == "lay";
  OrderSketch o;
  o.shares = size;
  if (mode == "stake" || mode == "liability") {
    o.shares = lay && mode == "liability" ? size / (1 - p) : size / p;
  }
  o.win = o.shares * (lay ? p : 1 - p);
  o.risk = o.shares * (lay ? 1 - p : p);
  // A Lay buys the opposite outcome, at the complement of the row's price.
  o.fee = show_fees ? fill_fee(fee, o.shares, lay ? 1 - p : p, true) : 0;
  return o;
}

TitleCut cut_title(std::string_view title) {
  constexpr std::string_view kDot = " · ";
  const auto dot = title.rfind(kDot);
  if (dot == std::string_view::npos) return {std::string(title), ""};
  return {std::string(title.substr(0, dot)), std::string(title.substr(dot + kDot.size()))};
}

protocol::Header build_header(const HeaderInputs& in) {
  protocol::Header h;
  if (!in.title.empty()) h.name = markets::selection_short_label(in.title);
  TitleCut cut = cut_title(in.title);
  h.event = std::move(cut.event);
  h.selection = std::move(cut.selection);
  h.nameMenu = in.event_known;
  h.collapsed = in.collapsed;
  if (in.release) h.release.emplace(*in.release);
  if (in.lines) h.lines = *in.lines;

  const auto& pos = in.pnl.position;
  h.hasPosition = pos && (pos->size >= kPositionShares || pos->oppSize >= kPositionShares);
  const bool known = in.pnl.pnlConhecido;
  const double r = in.pnl.realized;
  const orders::Scenario now = orders::scenario(r, pos);
  if (known) {
    h.result = money(h.hasPosition ? now.ifThisWins : r);
    h.approx = in.pnl.approx;
  }

  std::optional<OrderSketch> order;
  if (known && in.hover) order = sketch_order(*in.hover, in.size, in.mode, in.fee, in.show_fees);
  if (order) {
    const bool lay = in.hover->side == "lay";
    const double wins =
        lay ? now.ifThisWins - order->risk - order->fee : now.ifThisWins + order->win - order->fee;
    const double loses = lay ? now.ifThisLoses + order->win - order->fee
                             : now.ifThisLoses - order->risk - order->fee;
    protocol::Projection p;
    p.wins = money(wins);
    p.loses = money(loses);
    p.feeValue = order->fee;
    if (order->fee > 0) p.fee = money_text(order->fee, false).substr(1);
    h.projection = std::move(p);
  }
  if (known && (h.hasPosition || order)) h.loses = money(h.hasPosition ? now.ifThisLoses : r);
  if (known && h.hasPosition && now.locked && !order) h.floor = money(now.edge);
  if (in.merge && !order) h.merge = *in.merge;
  return h;
}

// ---- the header part of a ladder window ----

LadderHeader::LadderHeader(LadderHeaderDeps deps)
    : deps_(std::move(deps)),
      reader_(!deps_.read && deps_.client && !deps_.link.ev.empty()
                  ? std::make_unique<WindowGameReader>(*deps_.client)
                  : nullptr),
      game_(reader_ ? reader_->read() : deps_.read, deps_.link.ev,
            [this] {
              publish_header();
              publish_menu();
            }),
      favourites_(deps_.prefs, markets::favorites_spec([&rt = deps_.rt] { return rt.now_ms(); })) {
  in_.title = deps_.link.title;
  in_.event_known = !deps_.link.ev.empty();
  goto_stream_ = deps_.publisher.open_stream<protocol::topic::GotoTopic>([this] {
    json out = std::move(goto_);
    goto_ = nullptr;
    return out;
  });
}

void LadderHeader::start() {
  if (!started_) {
    started_ = true;
    game_.load();
  }
  publish_header();
  publish_menu();
}

protocol::Header LadderHeader::header() const {
  HeaderInputs in = in_;
  in.lines = arrows();
  return build_header(in);
}

std::optional<protocol::LineArrows> LadderHeader::arrows() const {
  const auto* game = game_.game();
  if (!game) return std::nullopt;
  const auto up = line_target(*game, deps_.link.token, 1);
  const auto down = line_target(*game, deps_.link.token, -1);
  if (!up && !down) return std::nullopt;
  protocol::LineArrows a;
  if (up) a.up = protocol::LineArrow{up->label};
  if (down) a.down = protocol::LineArrow{down->label};
  return a;
}

void LadderHeader::publish_header() {
  json value = header();
  if (value == last_header_) return;
  last_header_ = value;
  deps_.publisher.publish<protocol::topic::HeaderTopic>(std::move(value));
}

void LadderHeader::publish_menu() {
  protocol::GameMenu menu;
  if (const auto* game = game_.game()) {
    const bool filter = favourites_only_ && !menu_all_;
    menu = game_menu(*game, deps_.link.token, filter ? &favourites_.read() : nullptr);
  }
  menu.status.value = status_text(game_.status());
  json value = menu;
  if (value == last_menu_) return;
  last_menu_ = value;
  deps_.publisher.publish<protocol::topic::Menu>(std::move(value));
}

void LadderHeader::set_position(const PnlInputs& pnl) {
  in_.pnl = pnl;
  publish_header();
}

void LadderHeader::set_fee(std::optional<FeeDescriptor> fee) {
  in_.fee = fee;
  publish_header();
}

void LadderHeader::set_layout(const LadderLayout& layout) {
  in_.show_fees = layout.showFees;
  const bool filter_changed = favourites_only_ != layout.menuSoFavoritos;
  favourites_only_ = layout.menuSoFavoritos;
  publish_header();
  if (filter_changed) publish_menu();
}

void LadderHeader::set_hover(std::optional<Hover> hover) {
  in_.hover = std::move(hover);
  publish_header();
}

void LadderHeader::set_size(double size, std::string mode) {
  in_.size = size;
  in_.mode = std::move(mode);
  publish_header();
}

void LadderHeader::set_merge(std::optional<protocol::MergeButton> merge) {
  in_.merge = std::move(merge);
  publish_header();
}

void LadderHeader::set_release(std::optional<bool> release) {
  in_.release = release;
  publish_header();
}

void LadderHeader::set_collapsed(bool collapsed) {
  in_.collapsed = collapsed;
  publish_header();
}

void LadderHeader::set_open_orders(std::size_t count) { open_orders_ = count; }

bool LadderHeader::holds_position() const {
  const auto& pos = in_.pnl.position;
  return pos && (pos->size >= kPositionShares || pos->oppSize >= kPositionShares);
}

void LadderHeader::open_menu(bool all) {
  menu_all_ = all;
  game_.load();
  publish_menu();
}

void LadderHeader::pick(std::string_view key, bool new_window) {
  const auto* game = game_.game();
  if (!game) return;
  const auto target = game_target(*game, key);
  if (!target) return;
  if (!new_window && target->token == deps_.link.token) return;
  go(*target, new_window);
}

void LadderHeader::line(int step) {
  const auto* game = game_.game();
  if (!game || (step != 1 && step != -1)) return;
  const auto target = line_target(*game, deps_.link.token, step);
  if (!target) return;
  const bool holds = holds_position();
  if (open_orders_ > 0 || holds) {
    const runtime::Millis now = deps_.rt.now_ms();
    if (armed_step_ != step || now - armed_at_ >= kLineConfirmMs) {
      armed_step_ = step;
      armed_at_ = now;
      Phrase what;
      if (open_orders_ > 0) {
        what = open_orders_ == 1
                   ? Phrase::of("ladder.setas.ordemAberta")
                   : Phrase::of("ladder.setas.ordensAbertas", {std::to_string(open_orders_)});
        if (holds) what = Phrase::nested("ladder.setas.ordensEPosicao", {as_arg(what)});
      } else {
        what = Phrase::of("ladder.setas.posicao");
      }
      if (deps_.show) {
        deps_.show(foundation::Notice{Phrase::of("ladder.setas.trocarPara", {target->label}),
                                      {Phrase::nested("ladder.setas.trocarAjuda", {as_arg(what)})},
                                      false});
      }
      return;
    }
  }
  armed_step_ = 0;
  go(*target, false);
}

void LadderHeader::stream(std::string_view token, bool on) {
  if (!on) {
    if (deps_.stream) deps_.stream(false);
    return;
  }
  const std::string_view typed = foundation::trim(token);
  if (!valid_token(typed)) {
    if (deps_.show) {
      deps_.show(foundation::Notice{
          Phrase::of("ladder.avisos.erro"), {Phrase::of("ladder.avisos.tokenInvalido")}, true});
    }
    return;
  }
  if (typed == deps_.link.token) {
    if (deps_.stream) deps_.stream(true);
    return;
  }
  // Another token starts every per-market state afresh: the view loads again on it.
  markets::LadderLinkParts parts;
  parts.token = std::string(typed);
  parts.popup = false;
  go_link(markets::ladder_link(parts), parts.token, "", false);
}

void LadderHeader::go(const GameTarget& t, bool new_window) {
  markets::LadderLinkParts parts{t.token, t.title, t.opp, t.opp_label, t.cond, t.ev};
  parts.popup = new_window || deps_.link.popup;
  go_link(markets::ladder_link(parts), t.token, t.title, new_window);
}

void LadderHeader::go_link(std::string link, std::string token, std::string title,
                           bool new_window) {
  if (!new_window && deps_.switching) deps_.switching(token);
  goto_ = protocol::Goto{std::move(link), std::move(token), std::move(title), new_window};
  goto_stream_.poke();
}

void LadderHeader::add_commands(bridge::CommandTable& commands) {
  namespace cmd = protocol::cmd;
  using bridge::Access;
  using bridge::CallContext;
  using bridge::Nothing;
  using bridge::Reply;
  commands.add<cmd::LadderMenuOpen>(
      Access::View, [this](const CallContext&, const protocol::MenuOpenArgs& a, Reply<Nothing> r) {
        open_menu(a.all.value_or(false));
        r(Nothing{});
      });
  commands.add<cmd::LadderMenuPick>(
      Access::View, [this](const CallContext&, const protocol::MenuPickArgs& a, Reply<Nothing> r) {
        pick(a.key, a.newWindow);
        r(Nothing{});
      });
  commands.add<cmd::LadderLine>(
      Access::View, [this](const CallContext&, const protocol::LineArgs& a, Reply<Nothing> r) {
        if (a.step != 1 && a.step != -1) return r.fail("ladder_line needs step 1 or -1");
        line(static_cast<int>(a.step));
        r(Nothing{});
      });
  commands.add<cmd::LadderStream>(
      Access::View, [this](const CallContext&, const protocol::StreamArgs& a, Reply<Nothing> r) {
        stream(a.token, a.on);
        r(Nothing{});
      });
}

}  // namespace quorvane::ladder
