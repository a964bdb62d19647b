// The markets list on `/markets`: owns the window's catalogue and live odds, keeps the
// tree of the list, answers the page's list commands and pushes the list's state
// (`markets`) and the rows of the page's viewport (`markets_rows`) whenever they change.
//
//   markets_set {category?, timeFilter?, search?, sort?, favoritesOnly?} -> null
//   markets_viewport {first, count, perRow}                             -> rows
//   markets_toggle / markets_star / markets_retry {key}                  -> null
//   markets_search_all {}, markets_reload {}                             -> null
//   markets_ladder {key, token}                                          -> {link, token, title}
//
// Runs on the event loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "foundation/language.h"
#include "foundation/preferences.h"
#include "foundation/text.h"
#include "markets/browser_tree.h"
#include "markets/catalogue.h"
#include "markets/live_odds.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"

namespace quorvane::markets {

struct BrowserViewDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  foundation::Language& language;
  bridge::CommandTable& commands;
  bridge::TopicPublisher& publisher;
  relay::ApiClient& client;
  foundation::LogFn log = {};
  /// Whether the markets skin is the dark palette (asked whenever the skin changes).
  std::function<bool()> dark = {};
  /// The catalogue's event list changed (the account panels recognise the account).
  std::function<void()> events_changed = {};
  /// Local time; the process's zone when null.
  const TimeZone* zone = nullptr;
};

class BrowserView {
 public:
  /// Live odds are followed for the tokens of this many first shown events.
  static constexpr std::size_t kLiveEvents = 30;
  /// The list's times and time filters move on by themselves.
  static constexpr runtime::Millis kClockMs = 60'000;
  static constexpr std::size_t kMaxViewport = 400;

  /// Everything in `deps` must outlive this object.
  explicit BrowserView(BrowserViewDeps deps);
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;
  ~BrowserView();

  /// A page (re)loaded on the route: the first time the catalogue loads.
  void start();

  [[nodiscard]] BrowserTree& tree() { return tree_; }
  [[nodiscard]] Catalogue& catalogue() { return *catalogue_; }
  [[nodiscard]] LiveOdds& odds() { return *odds_; }

 private:
  enum class Work { None, Redraw, Reflatten, Rebuild, Publication };

  void add_commands();
  void schedule(Work work);
  void run(Work work);
  /// Runs a trader's gesture and sends its answer at once.
  void answer_gesture(Work work);
  [[nodiscard]] RowContext context();
  void follow_odds();
  void ask_completions();
  void publish_state();
  void publish_rows();
  [[nodiscard]] protocol::MarketsRows viewport_rows();

  BrowserViewDeps d_;
  const TimeZone& zone_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<LiveOdds> odds_;
  BrowserTree tree_;
  foundation::TypedPreference<Favorites> favorites_;
  foundation::TypedPreference<SortMode> sort_;
  foundation::Subscription favorites_sub_;
  foundation::Subscription sort_sub_;
  foundation::Subscription prefs_sub_;
  runtime::Timer pending_timer_;
  runtime::Timer clock_;
  Work pending_ = Work::None;
  bool loaded_ = false;
  double version_ = 0;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  int per_row_ = 4;
  std::vector<std::string> followed_;
};

}  // namespace quorvane::markets
