// The commands and topics of the ladder: the grid of one ladder window (meta record,
// rows, gestures) and the ladder records shared by every window (layout, skin, window
// operations).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::ladder::protocol {

using bridge::json;
using bridge::Nothing;
using bridge::Nullable;
using bridge::OneOf;

using ColumnId = OneOf<"trend", "pnl", "mybets", "lay", "odd", "back", "vol", "bar">;
using BookStatus = OneOf<"offline", "connecting", "live", "resync">;
using Side = OneOf<"back", "lay">;

struct BookBanner {
  std::string title;
  std::string hint;
};
QV_SCHEMA(BookBanner, title, hint)

struct LadderMeta {
  std::string token;
  std::string title;
  bool popup = false;
  std::string opp;
  std::string oppLabel;
  std::string cond;
  std::string ev;
  BookStatus status;
  Nullable<BookBanner> banner;
  double tickSize = 0;
  std::vector<ColumnId> columns;
  std::string tracks;
  double minWidth = 0;
  double rowCount = 0;
  double rowHeight = 0;  ///< px
  bool invertOdds = false;
  Nullable<double> currentRow;
  double centreRow = 0;
  double centerSeq = 0;
  bool stakeMode = false;
  Nullable<foundation::protocol::EngineToast> toast;  ///< market data and orders
  Nullable<double> feedAge;  ///< whole seconds since the last market message, from 3 s
  /// The user stream's light; null in a window that places no orders.
  Nullable<OneOf<"offline", "connecting", "live">> userWs;
  /// The dead-man switch is on (the exchange cancels the orders if heartbeats stop).
  bool deadMan = false;
};
QV_SCHEMA(LadderMeta, token, title, popup, opp, oppLabel, cond, ev, status, banner, tickSize,
          columns, tracks, minWidth, rowCount, rowHeight, invertOdds, currentRow, centreRow,
          centerSeq, stakeMode, toast, feedAge, userWs, deadMan)

struct Depth {
  std::string t;
  double pct = 0;
};
QV_SCHEMA(Depth, t, pct)

struct PnlCell {
  std::string t;
  OneOf<"up", "down", "flat"> cls;
};
QV_SCHEMA(PnlCell, t, cls)

struct BetsCell {
  std::string t;
  OneOf<"back", "lay", "both", "voo"> kind;
};
QV_SCHEMA(BetsCell, t, kind)

struct VolumeCell {
  std::string t;
  double dir = 0;  ///< 1, -1 or 0
};
QV_SCHEMA(VolumeCell, t, dir)

struct TrendMark {
  double slot = 0;
  double dir = 0;
};
QV_SCHEMA(TrendMark, slot, dir)

/// One row of the grid, cells formatted (written by ladder_rows.cpp's own writer).
struct Row {
  double i = 0;
  double p = 0;
  std::string odd;
  OneOf<"mine-back", "mine-lay", "voo-back", "voo-lay", "ltp", "none"> oddState;
  bool oddMoney = false;
  Nullable<Depth> back;
  Nullable<Depth> lay;
  Nullable<PnlCell> pnl;
  bool pnlClick = false;
  Nullable<BetsCell> mybets;
  bool mine = false;
  Nullable<VolumeCell> vol;
  std::vector<TrendMark> trend;
  OneOf<"up", "at", "dn"> bar;
};
QV_SCHEMA(Row, i, p, odd, oddState, oddMoney, back, lay, pnl, pnlClick, mybets, mine, vol, trend,
          bar)

/// Changed rows; `at` is when the market message behind them arrived (ms since the epoch).
struct RowsPush {
  std::vector<Row> rows;
  Nullable<double> at;
};
QV_SCHEMA(RowsPush, rows, at)

struct ViewportArgs {
  double first = 0;
  double count = 0;
};
QV_SCHEMA(ViewportArgs, first, count)
struct ViewportRows {
  std::vector<Row> rows;
};
QV_SCHEMA(ViewportRows, rows)

/// `badge`: the key of the status badge on screen when the trader clicked (null: none).
struct TradeArgs {
  Side side;
  double price = 0;
  std::optional<Nullable<std::string>> badge;
};
QV_SCHEMA(TradeArgs, side, price, badge)
struct CloseArgs {
  double price = 0;
  std::optional<Nullable<std::string>> badge;
};
QV_SCHEMA(CloseArgs, price, badge)
/// A click refused on a stale book that showed no badge.
struct Acted {
  bool acted = false;
};
QV_SCHEMA(Acted, acted)
struct PriceArgs {
  double price = 0;
};
QV_SCHEMA(PriceArgs, price)
struct HoverArgs {
  std::optional<Side> side;
  std::optional<double> price;
};
QV_SCHEMA(HoverArgs, side, price)
struct CentreRow {
  double row = 0;
};
QV_SCHEMA(CentreRow, row)

/// A mouse gesture on a cell: `press` for the button going down, else a click; `i` is the
/// row's display index. The engine decides what it means.
struct GestureArgs {
  ColumnId col;
  double i = 0;
  bool press = false;
  std::optional<Nullable<std::string>> badge;
};
QV_SCHEMA(GestureArgs, col, i, press, badge)
/// What the gesture did; `centre` is the row to centre on for `centre`.
struct GestureResult {
  OneOf<"trade", "cancel", "centre", "close", "blocked", "none"> intent;
  Nullable<double> centre;
};
QV_SCHEMA(GestureResult, intent, centre)

struct LadderLayout {
  std::vector<ColumnId> order;
  std::vector<ColumnId> hidden;
  bool invertOdds = false;
  std::vector<double> stakes;
  OneOf<"cotas", "stake", "liability"> valueMode;
  bool swapDepth = false;
  bool showFees = false;
  double avisoPlantadaSeg = 0;
  OneOf<"nada", "vendas", "todas"> cancelarAntesDeSair;
  bool juntarAutomatico = false;
  bool groupTicks = false;
  bool sound = false;
  bool statusBar = false;
  bool menuSoFavoritos = false;
  bool valorPorJanela = false;
  bool centreOnOpen = true;
};
QV_SCHEMA(LadderLayout, order, hidden, invertOdds, stakes, valueMode, swapDepth, showFees,
          avisoPlantadaSeg, cancelarAntesDeSair, juntarAutomatico, groupTicks, sound, statusBar,
          menuSoFavoritos, valorPorJanela, centreOnOpen)

struct ColumnStep {
  std::string id;
  double step = 0;  ///< -1 or 1
};
QV_SCHEMA(ColumnStep, id, step)
struct ColumnMoveTo {
  std::string id;
  std::string target;
};
QV_SCHEMA(ColumnMoveTo, id, target)
struct StakeStep {
  double index = 0;
  double step = 0;  ///< -1 or 1
};
QV_SCHEMA(StakeStep, index, step)
/// Changes applied in this order; each part may be left out.
struct LayoutUpdateArgs {
  std::optional<json> patch;
  std::optional<ColumnStep> move;
  std::optional<ColumnMoveTo> moveTo;
  std::optional<std::string> toggle;
  std::optional<StakeStep> stakeMove;
};
QV_SCHEMA(LayoutUpdateArgs, patch, move, moveTo, toggle, stakeMove)

struct LadderSkin {
  double fontSize = 0;
  double oddBoost = 0;
  double rowHeight = 0;
  std::string fontFamily;
  std::map<std::string, std::string> colors;
};
QV_SCHEMA(LadderSkin, fontSize, oddBoost, rowHeight, fontFamily, colors)

struct ColourPick {
  std::string id;
  std::string value;
};
QV_SCHEMA(ColourPick, id, value)
struct SkinUpdateArgs {
  std::optional<json> patch;
  std::optional<ColourPick> setColor;
  std::optional<std::string> resetColor;
  std::optional<bool> dark;
};
QV_SCHEMA(SkinUpdateArgs, patch, setColor, resetColor, dark)

struct IdArgs {
  std::string id;
};
QV_SCHEMA(IdArgs, id)
struct SignalArgs {
  std::string name;
};
QV_SCHEMA(SignalArgs, name)
struct TokenArgs {
  std::string token;
};
QV_SCHEMA(TokenArgs, token)
struct OpenArgs {
  std::string link;
  std::string token;
  std::optional<std::string> title;
};
QV_SCHEMA(OpenArgs, link, token, title)
struct OpenAnswer {
  OneOf<"focused", "created", "none", "browser"> action;
  std::optional<std::string> label;     ///< browser only: the window name to open
  std::optional<std::string> features;  ///< browser only
};
QV_SCHEMA(OpenAnswer, action, label, features)
struct SizeArgs {
  double width = 0;
  double height = 0;
};
QV_SCHEMA(SizeArgs, width, height)
struct PinArgs {
  bool on = false;
};
QV_SCHEMA(PinArgs, on)
struct CollapseArgs {
  std::optional<std::string> title;
};
QV_SCHEMA(CollapseArgs, title)
struct MinWidthArgs {
  double columns = 0;
  std::optional<double> gutter;
};
QV_SCHEMA(MinWidthArgs, columns, gutter)
struct OrdersPanelArgs {
  std::optional<bool> visible;
  std::optional<double> height;
};
QV_SCHEMA(OrdersPanelArgs, visible, height)

struct LadderWindowSettings {
  bool ordersVisible = false;
  double ordersHeight = 0;
  bool pinned = false;
  double width = 0;
  double height = 0;
};
QV_SCHEMA(LadderWindowSettings, ordersVisible, ordersHeight, pinned, width, height)

namespace cmd {
QV_COMMAND(LadderViewport, "ladder_viewport", ViewportArgs, ViewportRows);
QV_COMMAND(LadderTrade, "ladder_trade", TradeArgs, Nullable<Acted>);
QV_COMMAND(LadderCancelAt, "ladder_cancel_at", PriceArgs, Nothing);
QV_COMMAND(LadderCloseAt, "ladder_close_at", CloseArgs, Nullable<Acted>);
QV_COMMAND(LadderCenter, "ladder_center", Nothing, CentreRow);
QV_COMMAND(LadderHover, "ladder_hover", HoverArgs, Nothing);
QV_COMMAND(LadderGesture, "ladder_gesture", GestureArgs, GestureResult);
QV_COMMAND(LadderLayoutUpdate, "ladder_layout_update", LayoutUpdateArgs, LadderLayout);
QV_COMMAND(LadderLayoutReset, "ladder_layout_reset", Nothing, LadderLayout);
QV_COMMAND(LadderSkinUpdate, "ladder_skin_update", SkinUpdateArgs, LadderSkin);
QV_COMMAND(LadderSkinReset, "ladder_skin_reset", Nothing, LadderSkin);
QV_COMMAND(LadderSkinPalette, "ladder_skin_palette", IdArgs, LadderSkin);
QV_COMMAND(LadderSignal, "ladder_signal", SignalArgs, Nothing);
QV_COMMAND(LadderOpen, "ladder_open", OpenArgs, OpenAnswer);
QV_COMMAND(LadderSwitch, "ladder_switch", TokenArgs, Nothing);
QV_COMMAND(LadderRegister, "ladder_register", TokenArgs, Nothing);
QV_COMMAND(LadderSaveSize, "ladder_save_size", SizeArgs, Nothing);
QV_COMMAND(LadderPin, "ladder_pin", PinArgs, Nothing);
QV_COMMAND(LadderCollapse, "ladder_collapse", CollapseArgs, Nothing);
QV_COMMAND(LadderExpand, "ladder_expand", Nothing, Nothing);
QV_COMMAND(LadderMinWidth, "ladder_min_width", MinWidthArgs, Nothing);
QV_COMMAND(LadderOrdersPanel, "ladder_orders_panel", OrdersPanelArgs, LadderWindowSettings);
QV_COMMAND(LadderWindowCount, "ladder_window_count", Nothing, double);
}  // namespace cmd

/// CSS custom properties of the skin, name → value.
using StyleVars = std::map<std::string, std::string>;

namespace topic {
QV_TOPIC(Meta, "ladder", LadderMeta, State);
QV_TOPIC(Rows, "ladder.rows", RowsPush, Stream);
QV_TOPIC(Layout, "ladder_layout", LadderLayout, State);
QV_TOPIC(Skin, "ladder_skin", LadderSkin, State);
QV_TOPIC(SkinVars, "ladder_skin_vars", StyleVars, State);
QV_TOPIC(WindowSettings, "ladder_window", LadderWindowSettings, State);
}  // namespace topic

using Commands =
    bridge::List<cmd::LadderViewport, cmd::LadderTrade, cmd::LadderCancelAt, cmd::LadderCloseAt,
                 cmd::LadderCenter, cmd::LadderHover, cmd::LadderGesture, cmd::LadderLayoutUpdate,
                 cmd::LadderLayoutReset, cmd::LadderSkinUpdate, cmd::LadderSkinReset,
                 cmd::LadderSkinPalette, cmd::LadderSignal, cmd::LadderOpen, cmd::LadderSwitch,
                 cmd::LadderRegister, cmd::LadderSaveSize, cmd::LadderPin, cmd::LadderCollapse,
                 cmd::LadderExpand, cmd::LadderMinWidth, cmd::LadderOrdersPanel,
                 cmd::LadderWindowCount>;
using Topics = bridge::List<topic::Meta, topic::Rows, topic::Layout, topic::Skin, topic::SkinVars,
                            topic::WindowSettings>;

}  // namespace quorvane::ladder::protocol
