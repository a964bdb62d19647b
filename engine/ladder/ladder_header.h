// The ladder window's header: the selection name and the title cut, the money row (the
// result, the projection of the order under the pointer, the fee, the guaranteed floor),
// the line arrows, the game's markets menu and selection menu, and the token strip of a
// ladder outside a pop-up. Publishes `ladder_header` and `ladder_menu`, and `ladder_goto`
// when a pick or an arrow moves the trader to another selection.
//
// Commands (all Access::View):
//   ladder_menu_open {all?}        -> null (loads the game when needed; `all` lifts the
//                                     favourites filter for this opening)
//   ladder_menu_pick {key, newWindow} -> null
//   ladder_line {step}             -> null (1 up, -1 down)
//   ladder_stream {token, on}      -> null
//
// Runs on the event loop's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "ladder/ladder_game.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_rows.h"
#include "ladder/ladder_view.h"
#include "ladder/ladder_window_protocol.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

// ---- money texts ----

/// "$1.20", "$1235" from 1,000 on; "-" before negatives and, with `sign`, "+" before zero
/// and positives. Amounts that round to zero count as zero.
[[nodiscard]] std::string money_text(double value, bool sign);
/// `flat` below 0.005 in absolute value, else `up` or `down`.
[[nodiscard]] std::string money_class(double value);
[[nodiscard]] protocol::Money money(double value, bool sign = true);

// ---- the header record ----

/// The cell under the pointer.
struct Hover {
  std::string side;  ///< "back" or "lay"
  double price = 0;  ///< the row's ladder price
};

/// The order a hovered cell would place: shares, what it wins and risks, its fee.
struct OrderSketch {
  double shares = 0;
  double win = 0;
  double risk = 0;
  double fee = 0;
};
/// None for a size not above 0 or a price outside (0, 1).
[[nodiscard]] std::optional<OrderSketch> sketch_order(const Hover& hover, double size,
                                                      std::string_view mode,
                                                      const std::optional<FeeDescriptor>& fee,
                                                      bool show_fees);

struct HeaderInputs {
  std::string title;
  bool event_known = false;
  PnlInputs pnl;
  std::optional<FeeDescriptor> fee;
  bool show_fees = true;
  std::optional<Hover> hover;
  double size = 0;
  std::string mode = "cotas";
  std::optional<protocol::MergeButton> merge;
  std::optional<bool> release;
  std::optional<protocol::LineArrows> lines;
  bool collapsed = false;
};

/// Either side holds at least this many shares.
inline constexpr double kPositionShares = 0.01;

[[nodiscard]] protocol::Header build_header(const HeaderInputs& in);

/// The title bar's cut: the event part (before the last " · ") and the selection after it;
/// without " · " all of it is the event.
struct TitleCut {
  std::string event;
  std::string selection;
};
[[nodiscard]] TitleCut cut_title(std::string_view title);

// ---- the header part of a ladder window ----

struct LadderHeaderDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  bridge::TopicPublisher& publisher;
  LadderLink link;
  /// The game read; empty: the window reads it through its own catalogue on `client`.
  GameRead read;
  relay::ApiClient* client = nullptr;
  std::function<void(const foundation::Notice&)> show;
  /// The token strip's connect (true) and stop (false) of the market stream.
  std::function<void(bool on)> stream;
  /// This window moves to another selection (the window registry follows); may be empty.
  std::function<void(const std::string& token)> switching;
};

class LadderHeader {
 public:
  /// A second click on the same line arrow within this time switches.
  static constexpr runtime::Millis kLineConfirmMs = 3'000;

  explicit LadderHeader(LadderHeaderDeps deps);
  LadderHeader(const LadderHeader&) = delete;
  LadderHeader& operator=(const LadderHeader&) = delete;

  /// Each page load: publishes the header and the menu; the first one reads the game
  /// when the event is known, so that the line arrows can show.
  void start();
  void add_commands(bridge::CommandTable& commands);

  void set_position(const PnlInputs& pnl);
  void set_fee(std::optional<FeeDescriptor> fee);
  void set_layout(const LadderLayout& layout);
  void set_hover(std::optional<Hover> hover);
  /// The selected size and the value mode in force.
  void set_size(double size, std::string mode);
  void set_merge(std::optional<protocol::MergeButton> merge);
  void set_release(std::optional<bool> release);
  void set_collapsed(bool collapsed);
  /// The window's own working orders.
  void set_open_orders(std::size_t count);

  void open_menu(bool all);
  void pick(std::string_view key, bool new_window);
  void line(int step);
  /// The token strip: `on` connects to `token` (another token loads the view afresh on
  /// it), otherwise stops the stream.
  void stream(std::string_view token, bool on);

  [[nodiscard]] const LadderGame& game() const { return game_; }
  [[nodiscard]] protocol::Header header() const;

 private:
  void publish_header();
  void publish_menu();
  void go(const GameTarget& target, bool new_window);
  void go_link(std::string link, std::string token, std::string title, bool new_window);
  [[nodiscard]] std::optional<protocol::LineArrows> arrows() const;
  [[nodiscard]] bool holds_position() const;

  LadderHeaderDeps deps_;
  std::unique_ptr<WindowGameReader> reader_;
  LadderGame game_;
  foundation::TypedPreference<markets::Favorites> favourites_;
  HeaderInputs in_;
  bool favourites_only_ = false;
  std::size_t open_orders_ = 0;
  bool started_ = false;
  bool menu_all_ = false;
  bool menu_opened_ = false;
  int armed_step_ = 0;
  runtime::Millis armed_at_ = 0;
  nlohmann::json last_header_;
  nlohmann::json last_menu_;
  nlohmann::json goto_ = nullptr;
  bridge::TopicPublisher::Stream goto_stream_;
};

}  // namespace quorvane::ladder
