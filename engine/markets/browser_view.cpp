#include "markets/browser_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/preference_keys.h"
#include "markets/ladder_link.h"
#include "markets/markets_protocol.h"

namespace quorvane::markets {
namespace {

using bridge::Access;
using bridge::CallContext;
using bridge::Nothing;
using bridge::Reply;

bool whole(double v) { return std::isfinite(v) && v >= 0 && v == std::floor(v); }

std::string_view unnamed_market(std::string_view lang) {
  return lang == "en" ? "Market" : "Mercado";
}

}  // namespace

BrowserView::BrowserView(BrowserViewDeps deps)
    : d_(std::move(deps)),
      zone_(d_.zone ? *d_.zone : system_time_zone()),
      favorites_(d_.prefs, favorites_spec([&rt = d_.rt] { return rt.now_ms(); })),
      sort_(d_.prefs, sort_spec()) {
  catalogue_ = std::make_unique<Catalogue>(d_.client, zone_, d_.log);
  catalogue_->on_change([this] { schedule(Work::Publication); });
  odds_ = std::make_unique<LiveOdds>(d_.rt, d_.client.clob_market_ws_url(),
                                     [this] { schedule(Work::Redraw); });
  tree_.choice().set_sort(sort_.read());
  tree_.set_favorites(favorites_.read());
  // Other windows star and sort too; this list follows.
  favorites_sub_ = favorites_.use([this](const Favorites&) { schedule(Work::Reflatten); });
  sort_sub_ = sort_.use([this](const SortMode& mode) {
    tree_.choice().set_sort(mode);
    schedule(Work::Reflatten);
  });
  prefs_sub_ = d_.prefs.listen([this](const foundation::PrefChange& change) {
    if (change.concerns(foundation::keys::markets_skin)) publish_state();
    // Times, weekday names and league labels are written in the window's language.
    if (change.concerns(foundation::keys::lang)) schedule(Work::Rebuild);
  });
  add_commands();
  run(Work::Publication);
  clock_ = d_.rt.set_interval(kClockMs, [this] { schedule(Work::Rebuild); });
}

BrowserView::~BrowserView() {
  // Nothing may call back into a view being taken apart.
  catalogue_->on_change([] {});
  pending_timer_.cancel();
  clock_.cancel();
  odds_->close();
}

void BrowserView::start() {
  if (!loaded_) {
    loaded_ = true;
    catalogue_->load();
  }
  publish_state();
  publish_rows();
}

RowContext BrowserView::context() {
  RowContext ctx;
  ctx.now_ms = d_.rt.now_ms();
  ctx.zone = &zone_;
  ctx.lang = std::string(d_.language.current());
  ctx.per_row = per_row_;
  ctx.odds = [this](const Selection& s) {
    const std::string live = odds_->price(s.clob_id);
    return std::pair{odd_text(live.empty() ? s.price : live), odds_->flash(s.clob_id)};
  };
  ctx.completion = [this](const std::string& id) { return catalogue_->completion(id); };
  return ctx;
}

void BrowserView::schedule(Work work) {
  pending_ = std::max(pending_, work);
  if (pending_timer_.armed()) return;
  pending_timer_ = d_.rt.set_timeout(0, [this] { run(std::exchange(pending_, Work::None)); });
}

void BrowserView::run(Work work) {
  if (work == Work::None) return;
  const RowContext ctx = context();
  if (work >= Work::Reflatten) {
    // Stars expire while the list is open: read the record again.
    favorites_.mark_stale();
    tree_.set_favorites(favorites_.read());
  }
  if (work == Work::Publication) {
    tree_.set_events(catalogue_->events(), zone_);
    if (d_.events_changed) d_.events_changed();
  }
  if (work >= Work::Rebuild) {
    tree_.rebuild(ctx);
    follow_odds();
  } else if (work == Work::Reflatten) {
    tree_.reflatten(ctx);
  }
  ask_completions();
  ++version_;
  publish_state();
  publish_rows();
}

void BrowserView::answer_gesture(Work work) {
  run(work);
  // The trader waits for this answer: it goes out now rather than at the end of the frame.
  d_.publisher.flush();
}

void BrowserView::follow_odds() {
  std::vector<std::string> tokens;
  if (catalogue_->gamma_direct()) {
    const auto& shown = tree_.shown_events();
    for (std::size_t i = 0; i < shown.size() && i < kLiveEvents; ++i) {
      for (const MarketRecord& m : shown[i]->markets) {
        for (const std::string& t : m.tokens) {
          if (!t.empty()) tokens.push_back(t);
        }
      }
    }
  }
  if (tokens == followed_) return;
  followed_ = tokens;
  odds_->follow(std::move(tokens));
}

void BrowserView::ask_completions() {
  auto ids = tree_.take_completion_requests();
  if (!ids.empty()) catalogue_->complete(ids);
}

void BrowserView::publish_state() {
  protocol::MarketsState s;
  const Filters& f = tree_.filters();
  s.filters.category = f.category;
  s.filters.timeFilter = f.time_filter;
  s.filters.search = f.search;
  s.filters.sort.value = std::string(to_string(f.sort));
  s.filters.favoritesOnly = f.favorites_only;
  s.loading = catalogue_->loading();
  s.more = catalogue_->more_arriving() && catalogue_->ever_published();
  s.games = static_cast<double>(tree_.games_shown());
  s.rowCount = static_cast<double>(tree_.row_count());
  s.version = version_;
  if (auto bar = tree_.confined()) s.confined = std::move(*bar);
  if (auto m = tree_.message(s.loading && tree_.games_shown() == 0)) s.message = std::move(*m);
  s.dark = d_.dark ? d_.dark() : false;
  s.gammaDirect = catalogue_->gamma_direct();
  d_.publisher.publish<protocol::topic::Markets>(bridge::json(s));
}

protocol::MarketsRows BrowserView::viewport_rows() {
  protocol::MarketsRows out;
  out.version = version_;
  out.first = static_cast<double>(first_);
  out.rowCount = static_cast<double>(tree_.row_count());
  out.rows = tree_.rows(first_, count_, context());
  return out;
}

void BrowserView::publish_rows() {
  d_.publisher.publish<protocol::topic::Rows>(bridge::json(viewport_rows()));
}

void BrowserView::add_commands() {
  namespace cmd = protocol::cmd;
  auto& c = d_.commands;
  c.add<cmd::MarketsSet>(Access::View, [this](const CallContext&, const protocol::MarketsSetArgs& a,
                                              const Reply<Nothing>& reply) {
    FilterChoice& choice = tree_.choice();
    if (a.category && !tree_.choose_category(*a.category)) {
      return reply.fail("markets_set: unknown category " + *a.category);
    }
    if (a.timeFilter && !choice.choose_time_filter(*a.timeFilter)) {
      return reply.fail("markets_set: unknown time filter " + *a.timeFilter);
    }
    if (a.sort) {
      const SortMode mode = *a.sort == "padrao" ? SortMode::Padrao : SortMode::Alfabetica;
      choice.set_sort(mode);
      (void)sort_.save(mode);
    }
    if (a.favoritesOnly) choice.set_favorites_only(*a.favoritesOnly);
    if (a.search && *a.search != choice.filters().search) {
      choice.set_search(*a.search);
      catalogue_->search(*a.search);
    }
    pending_ = Work::None;
    answer_gesture(Work::Rebuild);
    reply(Nothing{});
  });
  c.add<cmd::MarketsViewport>(
      Access::View, [this](const CallContext&, const protocol::MarketsViewportArgs& a,
                           const Reply<protocol::MarketsRows>& reply) {
        if (!whole(a.first) || !whole(a.count) || !whole(a.perRow) || a.perRow < 1) {
          return reply.fail("markets_viewport needs whole numbers first, count and perRow ≥ 1");
        }
        first_ = static_cast<std::size_t>(a.first);
        count_ = std::min(static_cast<std::size_t>(a.count), kMaxViewport);
        const int per_row = static_cast<int>(std::min(a.perRow, 64.0));
        if (per_row != per_row_) {
          per_row_ = per_row;
          tree_.reflatten(context());
          ++version_;
          publish_state();
        }
        protocol::MarketsRows rows = viewport_rows();
        d_.publisher.publish<protocol::topic::Rows>(bridge::json(rows));
        reply(rows);
      });
  c.add<cmd::MarketsToggle>(Access::View, [this](const CallContext&, const protocol::RowKeyArgs& a,
                                                 const Reply<Nothing>& reply) {
    if (!tree_.toggle(a.key)) return reply.fail("markets_toggle: no row " + a.key);
    // Opening a group may confine the search: the tree is built again.
    answer_gesture(a.key.starts_with("game:") ? Work::Reflatten : Work::Rebuild);
    reply(Nothing{});
  });
  c.add<cmd::MarketsStar>(Access::View, [this](const CallContext&, const protocol::RowKeyArgs& a,
                                               const Reply<Nothing>& reply) {
    favorites_.mark_stale();
    tree_.set_favorites(favorites_.read());
    if (!tree_.toggle_star(a.key, d_.rt.now_ms())) {
      return reply.fail("markets_star: no star on " + a.key);
    }
    (void)favorites_.save(tree_.favorites());
    answer_gesture(Work::Reflatten);
    reply(Nothing{});
  });
  c.add<cmd::MarketsRetry>(Access::View, [this](const CallContext&, const protocol::RowKeyArgs& a,
                                                const Reply<Nothing>& reply) {
    const auto ids = tree_.summary_ids(a.key);
    if (!ids.empty()) catalogue_->retry(ids);
    run(Work::Reflatten);
    reply(Nothing{});
  });
  c.add<cmd::MarketsSearchAll>(
      Access::View, [this](const CallContext&, const Nothing&, const Reply<Nothing>& reply) {
        tree_.close_groups();
        answer_gesture(Work::Rebuild);
        reply(Nothing{});
      });
  c.add<cmd::MarketsReload>(
      Access::View, [this](const CallContext&, const Nothing&, const Reply<Nothing>& reply) {
        loaded_ = true;
        catalogue_->load();
        publish_state();
        reply(Nothing{});
      });
  c.add<cmd::MarketsLadder>(
      Access::View, [this](const CallContext&, const protocol::SelectionArgs& a,
                           const Reply<protocol::LadderTarget>& reply) {
        const auto found = tree_.find_selection(a.key, a.token);
        if (!found) return reply.fail("markets_ladder: no selection " + a.token + " in " + a.key);
        const Selection& sel = *found->selection;
        const std::string market = found->market->name.empty()
                                       ? std::string(unnamed_market(d_.language.current()))
                                       : found->market->name;
        protocol::LadderTarget target;
        target.token = sel.clob_id;
        target.title = ladder_title(found->event->title, market, sel.label);
        target.link = ladder_link({sel.clob_id, target.title, sel.opp_clob_id, sel.opp_label,
                                   sel.condition_id, found->event->id});
        reply(target);
      });
}

}  // namespace quorvane::markets
