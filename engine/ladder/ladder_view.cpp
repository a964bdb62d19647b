#include "ladder/ladder_view.h"

#include "ladder/ladder_controls.h"
#include "ladder/ladder_panel.h"
#include "ladder/ladder_trading.h"

#include "ladder/ladder_header.h"
#include "ladder/ladder_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ladder/ladder_protocol.h"
#include "relay/url.h"

namespace quorvane::ladder {
namespace {

using nlohmann::json;

struct Track {
  std::string_view id;
  int min;
  double weight;  ///< 0: fixed width
};

constexpr Track kTracks[] = {
    {"trend", 18, 0.9}, {"pnl", 24, 1.1},   {"mybets", 20, 1}, {"lay", 22, 1.05},
    {"odd", 32, 1.3},   {"back", 22, 1.05}, {"vol", 18, 0.8},  {"bar", 8, 0},
};

/// Reads a non-negative whole number argument.
std::optional<std::size_t> index_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || v < 0 || v > 1e9 || v != std::floor(v)) return std::nullopt;
  return static_cast<std::size_t>(v);
}

std::optional<double> price_arg(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("price");
  if (it == args.end() || !it->is_number()) return std::nullopt;
  const double p = it->get<double>();
  if (!(p > 0 && p < 1)) return std::nullopt;
  return p;
}

std::optional<std::string> side_arg(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("side");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s != "back" && s != "lay") return std::nullopt;
  return s;
}

}  // namespace

LadderLink parse_ladder_link(std::string_view url) {
  LadderLink link;
  const relay::QueryParams params = relay::read_query(url);
  const auto read = [&](std::string_view key, std::string& into) {
    if (auto v = relay::first_value(params, key)) into = std::move(*v);
  };
  read("token", link.token);
  read("title", link.title);
  link.popup = relay::first_value(params, "popup") == "true";
  read("opp", link.opp);
  read("oppLabel", link.oppLabel);
  read("cond", link.cond);
  read("ev", link.ev);
  return link;
}

GridTracks grid_tracks(const std::vector<std::string>& columns) {
  GridTracks out;
  for (const auto& id : columns) {
    for (const auto& t : kTracks) {
      if (t.id != id) continue;
      if (!out.tracks.empty()) out.tracks += ' ';
      char buf[64];
      if (t.weight == 0) {
        std::snprintf(buf, sizeof buf, "%dpx", t.min);
      } else {
        std::snprintf(buf, sizeof buf, "minmax(%dpx,%gfr)", t.min, t.weight);
      }
      out.tracks += buf;
      out.minWidth += t.min;
    }
  }
  return out;
}

LadderView::LadderView(LadderViewDeps deps, std::string url)
    : rt_(deps.rt),
      prefs_(deps.prefs),
      language_(deps.language),
      diag_(deps.diag),
      commands_(deps.commands),
      publisher_(deps.publisher),
      link_(parse_ladder_link(url)),
      client_(deps.account.client()),
      books_(client_),
      history_(client_),
      log_sink_(diag_),
      volume_cache_(prefs_),
      layout_record_(prefs_),
      skin_record_(prefs_),
      rows_(store_.state()) {
  stream_ = std::make_unique<marketdata::MarketStream>(
      store_, marketdata::MarketStreamDeps{rt_, marketdata::market_endpoints(client_), books_,
                                           history_, log_sink_, volume_cache_});
  layout_ = layout_record_.read();
  row_height_ = skin_record_.read().rowHeight;
  lang_ = std::string(language_.current());
  rows_.set_tokens(link_.token, link_.opp);
  apply_options();
  store_sub_ = store_.subscribe([this](const marketdata::MarketData& md,
                                       marketdata::FieldMask changed) { on_store(md, changed); });
  layout_sub_ = layout_record_.use([this](const LadderLayout& l) { on_layout(l); });
  skin_sub_ = skin_record_.use([this](const LadderSkin& s) { on_skin(s); });
  language_sub_ = language_.preference().use([this](const json&) {
    const std::string lang(language_.current());
    if (lang == lang_) return;
    lang_ = lang;
    apply_options();
  });
  windows_ = deps.windows;
  header_ = std::make_unique<LadderHeader>(
      LadderHeaderDeps{rt_,
                       prefs_,
                       publisher_,
                       link_,
                       {},
                       &client_,
                       [this](const foundation::Notice& n) { show(n); },
                       [this](bool on) {
                         connect_timer_.cancel();
                         on ? connect() : stream_->disconnect();
                       },
                       [this](const std::string& token) {
                         if (windows_) windows_->switch_to(token);
                       }});
  header_->set_layout(layout_);
  if (windows_) {
    header_->set_collapsed(windows_->collapsed());
    windows_->on_collapsed([this](bool collapsed) { header_->set_collapsed(collapsed); });
  }
  header_->add_commands(commands_);
  if (deps.vault && deps.wallet && !link_.token.empty()) {
    trading_ = std::make_unique<LadderTrading>(
        LadderTradingDeps{rt_, prefs_, diag_, client_, *deps.vault, *deps.wallet, deps.status,
                          deps.heartbeat, deps.hub},
        *this);
  }
  panel_ = std::make_unique<LadderPanel>(
      LadderPanelDeps{rt_, prefs_, diag_, commands_, publisher_, client_, deps.vault, deps.wallet,
                      std::move(deps.copy_diagnostics)},
      *this);
  LadderControlsPorts controls;
  controls.flow = [this]() -> TradeFlow* { return trading_ ? &trading_->flow() : nullptr; };
  controls.centre = [this] { request_centre(); };
  controls.mode_changed = [this] { apply_options(); };
  controls.has_position = [this] { return trading_ && trading_->has_position(); };
  controls.can_lay = [this] { return !link_.opp.empty(); };
  controls.published = [this](double size, const std::string& mode) {
    header_->set_size(size, mode);
  };
  controls_ = std::make_unique<LadderControls>(prefs_, rt_, deps.hub, layout_record_, commands_,
                                               publisher_, std::move(controls));
  header_->set_size(selected_size(), value_mode());
  apply_options();
  add_commands();
  if (trading_) {
    LadderMerge& merge = trading_->merge();
    merge.add_commands(commands_);
    // The header shows the merge and release buttons as the merge part decides them.
    const auto follow = [this, &merge] {
      header_->set_merge(merge.merge_button());
      header_->set_release(merge.release_button());
    };
    merge.on_change(follow);
    follow();
  }
  rows_stream_ = publisher_.open_stream<protocol::topic::Rows>([this] { return drain_rows(); });
}

double LadderView::selected_size() const {
  if (controls_) return controls_->selected_size();
  return layout_.stakes.empty() ? 100 : static_cast<double>(layout_.stakes.front());
}

std::string LadderView::value_mode() const {
  return controls_ ? controls_->value_mode() : layout_.valueMode;
}

void LadderView::trading_changed() {
  if (controls_) controls_->publish();
}

LadderView::~LadderView() {
  panel_.reset();
  if (windows_) windows_->on_collapsed({});
  controls_.reset();
  trading_.reset();
  header_.reset();
  if (opposite_) opposite_->fechar();
  store_.unsubscribe(store_sub_);
  // Closing the window ends the session, which caches the volume seen since the last save.
  stream_->disconnect();
  stream_.reset();
}

void LadderView::start() {
  if (!started_) {
    started_ = true;
    // The main window's ladder connects too, so a link with a token shows its market.
    if (!link_.token.empty()) {
      connect_timer_ = rt_.set_timeout(kConnectDelayMs, [this] { connect(); });
    }
  }
  header_->start();
  last_meta_ = meta();
  publisher_.publish<protocol::topic::Meta>(last_meta_);
  controls_->publish();
}

void LadderView::connect() {
  stream_->connect(link_.token, [this](const foundation::Notice& n) { show(n); });
}

void LadderView::show(const foundation::Notice& notice) {
  toast_ = foundation::toast_json(notice, ++toast_seq_);
  toast_timer_ = rt_.set_timeout(kToastLifeMs, [this] {
    toast_ = nullptr;
    mark_dirty();
  });
  mark_dirty();
}

json LadderView::feed_age() const {
  if (store_.state().bookStatus == marketdata::BookStatus::offline) return nullptr;
  const runtime::Millis age = stream_->ultimoHaMs();
  if (age < kFeedAgeShownMs) return nullptr;
  return age / 1000;
}

void LadderView::watch_feed() {
  // Wakes when the shown whole seconds change, not on every message: the hot path only
  // stamps the arrival time.
  const runtime::Millis age = stream_->ultimoHaMs();
  runtime::Millis next = 1000;
  if (age >= 0 && age < kFeedAgeShownMs) {
    next = kFeedAgeShownMs - age;
  } else if (age >= kFeedAgeShownMs) {
    next = 1000 - age % 1000;
  }
  const json shown = last_meta_.is_object() ? last_meta_.value("feedAge", json()) : json();
  if (feed_age() != shown) mark_dirty();
  if (store_.state().bookStatus == marketdata::BookStatus::offline) return;
  feed_timer_ = rt_.set_timeout(next, [this] { watch_feed(); });
}

bool LadderView::blocked_on_stale_book(const json& args, std::string_view acao) {
  const auto& md = store_.state();
  if (!marketdata::book_banner(md)) return false;
  const auto badge = args.find("badge");
  if (badge != args.end() && badge->is_string() && !badge->get_ref<const std::string&>().empty()) {
    return false;
  }
  diag_.log("ladder.click.blocked",
            foundation::DiagData{{"acao", acao}, {"status", marketdata::to_string(md.bookStatus)}});
  mark_dirty();
  return true;
}

void LadderView::set_orders(std::vector<relay::Order> orders) {
  if (panel_) panel_->orders_changed(orders);
  header_->set_open_orders(orders.size());
  rows_.set_orders(std::move(orders));
  mark_dirty();
}
void LadderView::set_clicks(std::vector<ClickMarker> clicks) {
  rows_.set_clicks(std::move(clicks));
  mark_dirty();
}
void LadderView::set_pnl(PnlInputs pnl) {
  rows_.set_pnl(pnl);
  header_->set_position(pnl);
  mark_dirty();
}
void LadderView::set_fee(std::optional<FeeDescriptor> fee) {
  rows_.set_fee(fee);
  header_->set_fee(fee);
  mark_dirty();
}

void LadderView::request_centre() {
  ++center_seq_;
  mark_dirty();
}

void LadderView::on_store(const marketdata::MarketData& md, marketdata::FieldMask changed) {
  if (rows_.market_changed(changed)) invalidate_rows();
  if (change_at_ == 0) change_at_ = rt_.now_ms();
  if (!centred_on_open_ && rows_.marks().centre) {
    // Opening at the market rather than at its top edge; once, so the trader's scrolling
    // stays theirs.
    centred_on_open_ = true;
    if (layout_.centreOnOpen) ++center_seq_;
  }
  if ((changed & (marketdata::kIsConnected | marketdata::kBookStatus)) != 0) {
    follow_connection(md);
  }
  mark_dirty();
}

void LadderView::follow_connection(const marketdata::MarketData& md) {
  // The opposite outcome's trades count on this ladder while the book is connected.
  const bool want_opposite = md.isConnected && !link_.opp.empty();
  if (want_opposite && !opposite_) {
    opposite_ = std::make_unique<marketdata::OppositeTradeStream>(
        rt_, marketdata::market_endpoints(client_), log_sink_, link_.opp,
        [this](double preco, double size) { stream_->somarVolumeOposto(preco, size); });
  } else if (!want_opposite && opposite_) {
    opposite_->fechar();
    opposite_.reset();
  }
  const bool live = md.bookStatus == marketdata::BookStatus::live;
  const bool history = !link_.cond.empty() && !link_.opp.empty();
  if (live && !was_live_) {
    // The traded-volume history waits for the signing warm-up (which has a cap of its
    // own), so that the first click does not queue behind it.
    auto load = [this, history] {
      history_loaded_ = true;
      if (history) stream_->carregarVolumeHistorico(link_.cond, link_.opp);
    };
    if (trading_) {
      trading_->warm_up(load);
    } else {
      history_timer_ = rt_.set_timeout(kHistoryDelayMs, load);
    }
  } else if (live && history && history_loaded_) {
    stream_->carregarVolumeHistorico(link_.cond, link_.opp);
  }
  if (live) was_live_ = true;
  if (trading_) trading_->on_connection(md.isConnected);
  if (md.bookStatus != marketdata::BookStatus::offline && !feed_timer_.armed()) watch_feed();
}

void LadderView::on_layout(const LadderLayout& layout) {
  const bool invert_changed = layout.invertOdds != layout_.invertOdds;
  layout_ = layout;
  if (controls_) controls_->on_layout(layout);
  apply_options();
  header_->set_layout(layout_);
  if (controls_) header_->set_size(selected_size(), value_mode());
  // The list re-centres after the direction flips; the page defers it a turn.
  if (invert_changed) ++center_seq_;
  mark_dirty();
}

void LadderView::on_skin(const LadderSkin& skin) {
  if (skin.rowHeight == row_height_) return;
  row_height_ = skin.rowHeight;
  ++center_seq_;
  mark_dirty();
}

void LadderView::apply_options() {
  LadderOptions o;
  o.invertOdds = layout_.invertOdds;
  o.swapDepth = layout_.swapDepth;
  o.showFees = layout_.showFees;
  o.groupTicks = layout_.groupTicks;
  o.stakeMode = value_mode() != "cotas";
  o.locale = locale_for_language(lang_);
  const bool locale_changed = o.locale != rows_.options().locale;
  if (rows_.set_options(o) || locale_changed) invalidate_rows();
  columns_ = visible_columns(layout_);
  tracks_ = grid_tracks(columns_);
  if (panel_) panel_->options_changed();
  mark_dirty();
}

json LadderView::meta() const {
  const auto& md = store_.state();
  json banner = nullptr;
  if (auto b = marketdata::book_banner(md))
    banner = {{"title", b->title_key}, {"hint", b->hint_key}};
  const auto current = rows_.current_row();
  return json{{"token", link_.token},
              {"title", link_.title},
              {"popup", link_.popup},
              {"opp", link_.opp},
              {"oppLabel", link_.oppLabel},
              {"cond", link_.cond},
              {"ev", link_.ev},
              {"status", marketdata::to_string(md.bookStatus)},
              {"banner", banner},
              {"tickSize", md.tickSize},
              {"columns", columns_},
              {"tracks", tracks_.tracks},
              {"minWidth", tracks_.minWidth},
              {"rowCount", rows_.row_count()},
              {"rowHeight", row_height_},
              {"invertOdds", rows_.options().invertOdds},
              {"currentRow", current ? json(*current) : json(nullptr)},
              {"centreRow", rows_.centre_row()},
              {"centerSeq", center_seq_},
              {"stakeMode", rows_.options().stakeMode},
              {"toast", toast_},
              {"feedAge", feed_age()},
              {"userWs", user_ws_.empty() ? json(nullptr) : json(user_ws_)},
              {"deadMan", dead_man_}};
}

bool LadderView::trade(const std::string& side, double price, const json& args) {
  if (blocked_on_stale_book(args, "trade")) return false;
  intent("trade", json{{"lado", side}, {"preco", price}});
  if (trading_) trading_->click(side, price, selected_size());
  return true;
}

void LadderView::cancel_at(double price) {
  intent("cancelar", json{{"preco", price}});
  // Cancelling is never blocked: a bad feed is when orders must come out.
  if (trading_) trading_->cancel_at(price);
}

bool LadderView::close_at(double price, const json& args) {
  if (blocked_on_stale_book(args, "fechar")) return false;
  intent("fechar", json{{"preco", price}});
  if (trading_) trading_->close_at(price);
  return true;
}

json LadderView::gesture(const std::string& col, std::size_t display, bool press,
                         const json& args) {
  const double price = rows_.price_at(display);
  const auto acted = [](bool done, const char* what) {
    return json{{"intent", done ? what : "blocked"}, {"centre", nullptr}};
  };
  // Orders go on the button's press, so that a click's travel time is not added to them.
  if (press) {
    if (col == "back" || col == "lay") return acted(trade(col, price, args), "trade");
    return json{{"intent", "none"}, {"centre", nullptr}};
  }
  const RowCells cells = rows_.cells(display);
  if ((col == "odd" || col == "mybets") && cells.mine) {
    cancel_at(price);
    return json{{"intent", "cancel"}, {"centre", nullptr}};
  }
  if (col == "odd") {
    request_centre();
    return json{{"intent", "centre"}, {"centre", rows_.centre_row()}};
  }
  if (col == "pnl" && cells.pnlClick) return acted(close_at(price, args), "close");
  return json{{"intent", "none"}, {"centre", nullptr}};
}

void LadderView::set_user_stream(std::string_view status) {
  if (user_ws_ == status) return;
  user_ws_ = std::string(status);
  mark_dirty();
}

void LadderView::set_dead_man(bool on) {
  if (dead_man_ == on) return;
  dead_man_ = on;
  mark_dirty();
}

void LadderView::mark_dirty() { rows_stream_.poke(); }

void LadderView::invalidate_rows() { sent_.invalidate(); }

json LadderView::drain_rows() {
  const json at = change_at_ != 0 ? json(change_at_) : json(nullptr);
  change_at_ = 0;
  json m = meta();
  if (m != last_meta_) {
    last_meta_ = m;
    publisher_.publish<protocol::topic::Meta>(std::move(m));
  }
  json changed = sent_.changed(rows_);
  if (changed.empty()) return nullptr;
  // `at` lets the page time a change from its arrival here to its paint.
  return json{{"rows", std::move(changed)}, {"at", at}};
}

void LadderView::intent(std::string_view acao, json data) {
  foundation::DiagData entry{{"acao", acao}};
  for (auto it = data.begin(); it != data.end(); ++it) entry[it.key()] = it.value();
  diag_.log("ladder.intencao", std::move(entry));
}

void LadderView::add_commands() {
  using bridge::Access;
  using bridge::CallContext;
  using bridge::CallResult;
  using bridge::ReplyFn;
  commands_.add<protocol::cmd::LadderViewport>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto first = index_arg(args, "first");
        auto count = index_arg(args, "count");
        if (!first || !count) {
          reply(CallResult::failure("ladder_viewport needs whole numbers first, count"));
          return;
        }
        sent_.reset(*first, std::min(*count, kMaxViewport));
        reply(CallResult::success(json{{"rows", sent_.changed(rows_)}}));
      });
  commands_.add<protocol::cmd::LadderTrade>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto side = side_arg(args);
        auto price = price_arg(args);
        if (!side || !price) {
          reply(CallResult::failure("ladder_trade needs side back|lay and a price"));
          return;
        }
        if (!trade(*side, *price, args)) {
          reply(CallResult::success(json{{"acted", false}}));
          return;
        }
        reply(CallResult::success());
      });
  commands_.add<protocol::cmd::LadderCancelAt>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto price = price_arg(args);
        if (!price) {
          reply(CallResult::failure("ladder_cancel_at needs a price"));
          return;
        }
        cancel_at(*price);
        reply(CallResult::success());
      });
  commands_.add<protocol::cmd::LadderCloseAt>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto price = price_arg(args);
        if (!price) {
          reply(CallResult::failure("ladder_close_at needs a price"));
          return;
        }
        if (!close_at(*price, args)) {
          reply(CallResult::success(json{{"acted", false}}));
          return;
        }
        reply(CallResult::success());
      });
  commands_.add<protocol::cmd::LadderCenter>(
      Access::View, [this](const CallContext&, const json&, ReplyFn reply) {
        request_centre();
        reply(CallResult::success(json{{"row", rows_.centre_row()}}));
      });
  commands_.add<protocol::cmd::LadderGesture>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto i = index_arg(args, "i");
        const json* col = args.is_object() && args.contains("col") ? &args.at("col") : nullptr;
        if (!i || *i >= rows_.row_count() || !col || !col->is_string()) {
          reply(CallResult::failure("ladder_gesture needs a column and a row index"));
          return;
        }
        const json* press = args.contains("press") ? &args.at("press") : nullptr;
        reply(
            CallResult::success(gesture(col->get<std::string>(), *i,
                                        press && press->is_boolean() && press->get<bool>(), args)));
      });
  // Hover feeds the order projection of the window header; it changes too often to log.
  commands_.add<protocol::cmd::LadderHover>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        auto side = side_arg(args);
        auto price = price_arg(args);
        if (side && price) {
          hover_ = json{{"side", *side}, {"price", *price}};
          header_->set_hover(Hover{*side, *price});
          if (trading_) trading_->prefetch();
        } else {
          hover_ = nullptr;
          header_->set_hover(std::nullopt);
        }
        reply(CallResult::success());
      });
}

}  // namespace quorvane::ladder
