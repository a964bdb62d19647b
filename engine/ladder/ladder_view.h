// The ladder part of a window on `/ladder`: reads the ladder link, runs the market stream
// of its token, and drives the grid on the page: the `ladder` meta topic, the rows of the
// viewport on request, and after that only the rows whose cells changed, on the
// `ladder.rows` stream (the publisher decides when a push goes out). Clicks arrive as
// intents; until trading lands they are only logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "foundation/broadcast_hub.h"
#include "foundation/diag_log.h"
#include "foundation/language.h"
#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "ladder/ladder_diag.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_rows.h"
#include "ladder/ladder_skin.h"
#include "marketdata/market_data_store.h"
#include "marketdata/market_stream.h"
#include "marketdata/market_wiring.h"
#include "marketdata/opposite_trade_stream.h"
#include "orders/order_heartbeat.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "trading/account.h"
#include "trading/exchange_status.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::ladder {

/// The parameters a ladder link carries.
struct LadderLink {
  std::string token;
  std::string title;
  bool popup = false;  ///< only for the exact text "true"
  std::string opp;
  std::string oppLabel = "resultado oposto";
  std::string cond;
  std::string ev;
  friend bool operator==(const LadderLink&, const LadderLink&) = default;
};

/// Reads a view path such as `/ladder?token=1&popup=true&title=…` (form encoding: `+` is
/// a space; the first of repeated keys wins; broken escapes stay as written).
[[nodiscard]] LadderLink parse_ladder_link(std::string_view url);

/// Column tracks of the grid rows: CSS grid-template-columns text and the sum of the
/// minimum widths, in px.
struct GridTracks {
  std::string tracks;
  int minWidth = 0;
};
[[nodiscard]] GridTracks grid_tracks(const std::vector<std::string>& columns);

class LadderWindows;

struct LadderViewDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  foundation::Language& language;
  foundation::DiagLog& diag;
  bridge::CommandTable& commands;
  bridge::TopicPublisher& publisher;
  /// The window's account, whose relay client the market stream uses.
  trading::Account& account;
  /// Clicks place orders only with both; without them they are logged.
  vault::Vault* vault = nullptr;
  wallet::Wallet* wallet = nullptr;
  trading::ExchangeStatusMonitor* status = nullptr;
  /// The process's dead-man switch, shown in the status strip.
  orders::OrderHeartbeat* heartbeat = nullptr;
  /// The windows' channels.
  foundation::BroadcastHub* hub = nullptr;
  /// This window's operations (collapse, the registry); null outside a window.
  LadderWindows* windows = nullptr;
  /// The window's diagnostic copy; empty: the text goes back to the page.
  DiagCopyFn copy_diagnostics;
};

class LadderTrading;
class LadderControls;
class LadderHeader;
class LadderPanel;

class LadderView {
 public:
  /// The largest viewport the page may ask for, in rows.
  static constexpr std::size_t kMaxViewport = 400;
  /// A pop-up ladder connects this long after it opens.
  static constexpr runtime::Millis kConnectDelayMs = 300;
  /// Without the signing warm-up, the traded-volume history loads this long after the
  /// book first goes live.
  static constexpr runtime::Millis kHistoryDelayMs = 3'000;
  /// The age of the last market message shows in the status strip from this age on.
  static constexpr runtime::Millis kFeedAgeShownMs = 3'000;
  /// A toast leaves the meta after the message strip's life, so a reload does not show it
  /// again.
  static constexpr runtime::Millis kToastLifeMs = 2'600;

  /// Everything in `deps` must outlive this object.
  LadderView(LadderViewDeps deps, std::string url);
  ~LadderView();
  LadderView(const LadderView&) = delete;
  LadderView& operator=(const LadderView&) = delete;

  /// Each page load: publishes the meta topic; the first one schedules the connection.
  void start();

  [[nodiscard]] const LadderLink& link() const { return link_; }
  [[nodiscard]] marketdata::MarketDataStore& store() { return store_; }
  [[nodiscard]] marketdata::MarketStream& stream() { return *stream_; }
  [[nodiscard]] LadderRows& rows() { return rows_; }
  /// The working orders, click markers and profit inputs, for the trading parts.
  void set_orders(std::vector<relay::Order> orders);
  void set_clicks(std::vector<ClickMarker> clicks);
  void set_pnl(PnlInputs pnl);
  void set_fee(std::optional<FeeDescriptor> fee);
  /// The user stream's light: "offline", "connecting" or "live".
  void set_user_stream(std::string_view status);
  /// The dead-man switch is on and acknowledged.
  void set_dead_man(bool on);
  /// Asks the page to centre now (the centre-all signal, keyboard shortcuts).
  void request_centre();
  /// Shows a notice in the message strip.
  void show(const foundation::Notice& notice);
  /// Numbers in notices follow the interface language.
  [[nodiscard]] bool portuguese() const { return lang_ != "en"; }
  /// The size the next click uses (per window, starts at the first stake preset).
  [[nodiscard]] double selected_size() const;
  /// The value mode in force: the window's own, else the layout's.
  [[nodiscard]] std::string value_mode() const;
  [[nodiscard]] const LadderLayout& layout() const { return layout_; }
  /// The trading state the `ladder_trading` topic shows changed.
  void trading_changed();
  [[nodiscard]] LadderControls& controls() { return *controls_; }
  /// Null without a vault and a wallet.
  [[nodiscard]] LadderTrading* trading() { return trading_.get(); }
  /// The header: money row, menus, line arrows.
  [[nodiscard]] LadderHeader& header() { return *header_; }
  /// The meta record as it stands now.
  [[nodiscard]] nlohmann::json meta() const;

 private:
  void add_commands();
  void on_store(const marketdata::MarketData& md, marketdata::FieldMask changed);
  void on_layout(const LadderLayout& layout);
  void on_skin(const LadderSkin& skin);
  void apply_options();
  void mark_dirty();
  void invalidate_rows();
  /// The rows changed since the last push (the meta topic goes along when it changed).
  [[nodiscard]] nlohmann::json drain_rows();
  void intent(std::string_view acao, nlohmann::json data);
  /// The intents a gesture maps to; false when a stale book refused it.
  bool trade(const std::string& side, double price, const nlohmann::json& args);
  void cancel_at(double price);
  bool close_at(double price, const nlohmann::json& args);
  /// What a press or click on a cell of the row at `display` means, carried out.
  nlohmann::json gesture(const std::string& col, std::size_t display, bool press,
                         const nlohmann::json& args);
  void connect();
  void follow_connection(const marketdata::MarketData& md);
  void watch_feed();
  [[nodiscard]] nlohmann::json feed_age() const;
  /// A click that would act on a book marked stale while the page showed no badge: logged,
  /// refused, and the badge pushed.
  [[nodiscard]] bool blocked_on_stale_book(const nlohmann::json& args, std::string_view acao);

  runtime::Runtime& rt_;
  foundation::Preferences& prefs_;
  foundation::Language& language_;
  foundation::DiagLog& diag_;
  bridge::CommandTable& commands_;
  bridge::TopicPublisher& publisher_;
  LadderLink link_;

  relay::ApiClient& client_;

  marketdata::MarketDataStore store_;
  marketdata::RelayBookSource books_;
  marketdata::RelayTradeHistorySource history_;
  marketdata::DiagLogSink log_sink_;
  marketdata::PreferencesVolumeStorage volume_cache_;
  std::unique_ptr<marketdata::MarketStream> stream_;
  std::unique_ptr<marketdata::OppositeTradeStream> opposite_;
  std::uint64_t store_sub_ = 0;

  LayoutRecord layout_record_;
  SkinRecord skin_record_;
  foundation::Subscription layout_sub_;
  foundation::Subscription skin_sub_;
  foundation::Subscription language_sub_;
  LadderLayout layout_;
  int row_height_ = 18;
  std::string lang_;

  LadderRows rows_;
  std::vector<std::string> columns_;
  GridTracks tracks_;
  long long center_seq_ = 0;
  nlohmann::json toast_ = nullptr;
  std::uint64_t toast_seq_ = 0;
  runtime::Timer toast_timer_;
  runtime::Timer feed_timer_;

  // The viewport and what the page holds for it.
  SentRows sent_;
  nlohmann::json last_meta_;
  /// Wall-clock arrival of the first market change the next push carries; 0: none.
  runtime::Millis change_at_ = 0;

  std::unique_ptr<LadderTrading> trading_;
  std::unique_ptr<LadderControls> controls_;
  std::unique_ptr<LadderHeader> header_;
  LadderWindows* windows_ = nullptr;
  /// The grid centred once on the market's first centre price.
  bool centred_on_open_ = false;
  std::unique_ptr<LadderPanel> panel_;
  bool history_loaded_ = false;

  bool started_ = false;
  runtime::Timer connect_timer_;
  bool was_live_ = false;
  runtime::Timer history_timer_;
  nlohmann::json hover_ = nullptr;
  std::string user_ws_;
  bool dead_man_ = false;
  // Last: closed before anything its drain reads goes.
  bridge::TopicPublisher::Stream rows_stream_;
};

}  // namespace quorvane::ladder
