// The commands of the markets view.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::markets::protocol {

using bridge::Nothing;

// ---- the market browser ----

using bridge::Nullable;
using bridge::OneOf;
using foundation::protocol::Phrase;

/// What the trader chose above the list. Every field of `MarketsSetArgs` is optional: the
/// ones given change, the rest stay.
struct MarketsFilters {
  std::string category = "all";  ///< one of the category ids
  std::string timeFilter = "today";
  std::string search;
  OneOf<"padrao", "alfabetica"> sort;
  bool favoritesOnly = false;
};
QV_SCHEMA(MarketsFilters, category, timeFilter, search, sort, favoritesOnly)

struct MarketsSetArgs {
  std::optional<std::string> category;
  std::optional<std::string> timeFilter;
  std::optional<std::string> search;
  std::optional<std::string> sort;
  std::optional<bool> favoritesOnly;
};
QV_SCHEMA(MarketsSetArgs, category, timeFilter, search, sort, favoritesOnly)

/// The "Buscando em" bar of a search confined to the open groups.
struct ConfinedSearch {
  Phrase groups;    ///< the open group names joined with " · ", or "{n} grupos"
  Phrase category;  ///< the selected category's label, else "toda a lista"
};
QV_SCHEMA(ConfinedSearch, groups, category)

/// The list area's message (first that applies), with an optional detail line; `star`
/// puts the star icon between `detail` and `detail2`; `searchAll` shows the "Buscar em"
/// button.
struct ListMessage {
  Phrase title;
  Nullable<Phrase> detail;
  Nullable<Phrase> detail2;
  bool star = false;
  bool searchAll = false;
};
QV_SCHEMA(ListMessage, title, detail, detail2, star, searchAll)

/// The state of the list above the rows.
struct MarketsState {
  MarketsFilters filters;
  bool loading = true;
  bool more = false;  ///< parts still arriving after the first display
  double games = 0;   ///< games shown (footer)
  double rowCount = 0;
  double version = 0;  ///< grows with every change of the rows
  Nullable<ConfinedSearch> confined;
  Nullable<ListMessage> message;
  bool dark = false;
  bool gammaDirect = false;
};
QV_SCHEMA(MarketsState, filters, loading, more, games, rowCount, version, confined, message, dark,
          gammaDirect)

struct StarCell {
  bool on = false;
  Phrase title;
};
QV_SCHEMA(StarCell, on, title)

/// One selection button of a market row.
struct SelectionCell {
  std::string label;
  std::string odd;  ///< "1.92" or "—"
  OneOf<"none", "green", "red"> flash;
  std::string token;
  Phrase title;  ///< "Abrir ladder · {label}"
};
QV_SCHEMA(SelectionCell, label, odd, flash, token, title)

/// One row of the tree, flattened. Every row has the same height; a market with more
/// selections than fit on one row continues on `market-more` rows.
struct MarketsRow {
  OneOf<"sport", "league", "game", "market", "market-more", "note"> kind;
  std::string key;  ///< stable id of the row (group, game or market key)
  double depth = 0;
  bool open = false;
  std::string label;       ///< sport label key, league name, game title, MARKET NAME
  Nullable<Phrase> count;  ///< "{ligas} lig · {jogos}" or the league's game count
  std::string icon;        ///< sport icon or league image address
  Nullable<StarCell> star;
  std::string time;  ///< game start, "HH:MM"
  bool live = false;
  Nullable<Phrase> status;  ///< the time status without a live flag
  std::string money;        ///< short form
  std::vector<Phrase> moneyTip;
  std::vector<SelectionCell> selections;
  Nullable<Phrase> note;  ///< a game's loading, error or empty line
  bool retry = false;     ///< the note offers "Tentar de novo"
};
QV_SCHEMA(MarketsRow, kind, key, depth, open, label, count, icon, star, time, live, status, money,
          moneyTip, selections, note, retry)

struct MarketsViewportArgs {
  double first = 0;
  double count = 0;
  double perRow = 4;  ///< selection buttons that fit on one row
};
QV_SCHEMA(MarketsViewportArgs, first, count, perRow)

struct MarketsRows {
  double version = 0;
  double first = 0;
  double rowCount = 0;
  std::vector<MarketsRow> rows;
};
QV_SCHEMA(MarketsRows, version, first, rowCount, rows)

struct RowKeyArgs {
  std::string key;
};
QV_SCHEMA(RowKeyArgs, key)

struct SelectionArgs {
  std::string key;  ///< the market row
  std::string token;
};
QV_SCHEMA(SelectionArgs, key, token)

/// What `ladder_open` needs to open a selection's ladder.
struct LadderTarget {
  std::string link;
  std::string token;
  std::string title;
};
QV_SCHEMA(LadderTarget, link, token, title)

struct DarkArgs {
  bool on = false;
};
QV_SCHEMA(DarkArgs, on)

/// The markets skin: stored colours by id, and the CSS variables derived from them.
struct MarketsSkin {
  std::map<std::string, std::string> colors;
  std::map<std::string, std::string> vars;
};
QV_SCHEMA(MarketsSkin, colors, vars)

struct SkinColorArgs {
  std::string id;
  Nullable<std::string> color;  ///< null: back to the default
};
QV_SCHEMA(SkinColorArgs, id, color)

struct PaletteArgs {
  std::string id;
};
QV_SCHEMA(PaletteArgs, id)

// ---- the account panels ----

/// The account as the title bar and the footer show it.
struct MarketsAccount {
  bool ready = false;
  std::string walletLabel;  ///< "0x12ab…cdef", or the nickname; "" before any
  Nullable<std::string> balance;  ///< "pUSD {saldo}" text, null when unknown
  double openOrders = 0;
};
QV_SCHEMA(MarketsAccount, ready, walletLabel, balance, openOrders)

struct PositionRow {
  std::string tokenId;
  std::string title;    ///< may be empty: `mercados.mercadoSemNome`
  std::string outcome;  ///< may be empty: "?"
  std::string prices;   ///< "40.0¢→50.0¢"
  std::string value;    ///< "$5.00"
  std::string pnl;      ///< "+$1.00"
  std::string pct;      ///< "+25.00%"
  bool up = true;       ///< pnl ≥ 0
};
QV_SCHEMA(PositionRow, tokenId, title, outcome, prices, value, pnl, pct, up)

struct PositionsPanel {
  bool loading = false;
  double count = 0;
  std::string total;  ///< the active positions' value
  std::string pnl;
  std::string pct;
  bool up = true;
  std::vector<PositionRow> active;
  std::vector<PositionRow> settled;
  double toRedeem = 0;
};
QV_SCHEMA(PositionsPanel, loading, count, total, pnl, pct, up, active, settled, toRedeem)

struct PositionArgs {
  std::string tokenId;
};
QV_SCHEMA(PositionArgs, tokenId)

struct PanelsArgs {
  std::optional<bool> positions;
  std::optional<bool> orders;
};
QV_SCHEMA(PanelsArgs, positions, orders)

/// The orders panel: one row per open order.
struct OrderRow {
  std::string id;
  OneOf<"back", "lay"> side;  ///< BUY draws in back colours
  std::string sideText;        ///< "BUY" / "SELL"
  std::string odd;             ///< "odd 1.92"
  std::string filled;          ///< "{size_matched}/{original_size}"
};
QV_SCHEMA(OrderRow, id, side, sideText, odd, filled)

struct OrdersPanel {
  bool loading = false;
  std::vector<OrderRow> orders;
};
QV_SCHEMA(OrdersPanel, loading, orders)

struct MarketsPanels {
  bool positions = false;
  bool orders = false;
};
QV_SCHEMA(MarketsPanels, positions, orders)

namespace cmd {
QV_COMMAND(MarketsStart, "markets_start", Nothing, Nothing);
QV_COMMAND(MarketsSet, "markets_set", MarketsSetArgs, Nothing);
QV_COMMAND(MarketsViewport, "markets_viewport", MarketsViewportArgs, MarketsRows);
QV_COMMAND(MarketsToggle, "markets_toggle", RowKeyArgs, Nothing);  ///< open or close a row
QV_COMMAND(MarketsStar, "markets_star", RowKeyArgs, Nothing);
QV_COMMAND(MarketsRetry, "markets_retry", RowKeyArgs, Nothing);   ///< a game's markets again
QV_COMMAND(MarketsSearchAll, "markets_search_all", Nothing, Nothing);  ///< close the groups
QV_COMMAND(MarketsReload, "markets_reload", Nothing, Nothing);
QV_COMMAND(MarketsLadder, "markets_ladder", SelectionArgs, LadderTarget);
QV_COMMAND(MarketsDark, "markets_dark", DarkArgs, Nothing);
QV_COMMAND(MarketsSkinColor, "markets_skin_color", SkinColorArgs, MarketsSkin);
QV_COMMAND(MarketsSkinPalette, "markets_skin_palette", PaletteArgs, MarketsSkin);
QV_COMMAND(MarketsPanelsSet, "markets_panels", PanelsArgs, Nothing);  ///< opening reads
QV_COMMAND(PositionsRefresh, "positions_refresh", Nothing, Nothing);
QV_COMMAND(PositionLadder, "position_ladder", PositionArgs, LadderTarget);
QV_COMMAND(OrdersRefresh, "orders_refresh", Nothing, Nothing);
QV_COMMAND(OrderCancelRow, "orders_cancel_row", RowKeyArgs, Nothing);
}  // namespace cmd

namespace topic {
QV_TOPIC(Markets, "markets", MarketsState, State);
/// The rows of the viewport the page last asked for, again whenever they change.
QV_TOPIC(Rows, "markets_rows", MarketsRows, State);
QV_TOPIC(Skin, "markets_skin", MarketsSkin, State);
QV_TOPIC(Account, "markets_account", MarketsAccount, State);
QV_TOPIC(Panels, "markets_panels", MarketsPanels, State);
QV_TOPIC(Positions, "positions_panel", PositionsPanel, State);
QV_TOPIC(Orders, "orders_panel", OrdersPanel, State);
/// Failures of the panels' reads and cancels.
QV_TOPIC(Toast, "markets_toast", Nullable<foundation::protocol::EngineToast>, State);
}  // namespace topic

using Commands = bridge::List<
    cmd::MarketsStart, cmd::MarketsSet, cmd::MarketsViewport, cmd::MarketsToggle, cmd::MarketsStar, cmd::MarketsRetry, cmd::MarketsSearchAll, cmd::MarketsReload,
    cmd::MarketsLadder, cmd::MarketsDark, cmd::MarketsSkinColor, cmd::MarketsSkinPalette,
    cmd::MarketsPanelsSet, cmd::PositionsRefresh, cmd::PositionLadder, cmd::OrdersRefresh,
    cmd::OrderCancelRow>;
using Topics = bridge::List<topic::Markets, topic::Rows, topic::Skin, topic::Account,
                            topic::Panels, topic::Positions, topic::Orders, topic::Toast>;

}  // namespace quorvane::markets::protocol
