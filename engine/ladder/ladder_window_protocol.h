// The commands and topics of a ladder window's trading face: the selected size and value
// mode, the keyboard shortcuts, the header (money row, selection, line arrows, menus), the
// orders panel, the stale-order alert, chimes, merges and the ladder settings previews.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"
#include "ladder/ladder_protocol.h"

namespace quorvane::ladder::protocol {

using ValueMode = OneOf<"cotas", "stake", "liability">;
using Phrase = foundation::protocol::Phrase;

// ---- the selected size and the value mode ----

struct TradingState {
  double selectedSize = 0;
  ValueMode valueMode;          ///< the mode in force
  Nullable<ValueMode> ownMode;  ///< the window's own (only with `valorPorJanela`)
  bool moneyMode = false;       ///< valueMode is not `cotas`
  bool hasPosition = false;     ///< either side holds at least 0.01 share
  bool closeArmed = false;      ///< "Fechar" was clicked once in the last 3 s
  bool canLay = false;          ///< the opposite outcome is known
};
QV_SCHEMA(TradingState, selectedSize, valueMode, ownMode, moneyMode, hasPosition, closeArmed,
          canLay)

struct StakeArgs {
  double size = 0;
};
QV_SCHEMA(StakeArgs, size)
/// `mode` sets it; without it the mode toggles cotas → stake → liability → cotas.
struct ValueModeArgs {
  std::optional<ValueMode> mode;
};
QV_SCHEMA(ValueModeArgs, mode)
/// `shortcut`: the close came from the keyboard (its "no position" text differs).
struct CloseMarketArgs {
  std::optional<bool> shortcut;
};
QV_SCHEMA(CloseMarketArgs, shortcut)
/// `id` only with scope `one`.
struct CancelArgs {
  OneOf<"all", "back", "lay", "one"> scope;
  std::optional<std::string> id;
};
QV_SCHEMA(CancelArgs, scope, id)

// ---- keyboard shortcuts (`quorvane_ladder_shortcuts`) ----

struct ShortcutAction {
  std::string id;         ///< cancelAll, cancelBack, … in table order
  std::string key;        ///< the combination text, "" when none
  std::string display;    ///< its displayed form ("—" when none)
  bool conflict = false;  ///< another action has the same non-empty key
};
QV_SCHEMA(ShortcutAction, id, key, display, conflict)

struct Shortcuts {
  bool enabled = true;
  bool digitsSelectStake = true;
  std::vector<ShortcutAction> actions;
  bool conflicts = false;
  /// combination → the action it runs (first in table order); empty while disabled.
  std::map<std::string, std::string> bindings;
};
QV_SCHEMA(Shortcuts, enabled, digitsSelectStake, actions, conflicts, bindings)

struct ShortcutKey {
  std::string id;
  std::string key;
};
QV_SCHEMA(ShortcutKey, id, key)
struct ShortcutsUpdateArgs {
  std::optional<bool> enabled;
  std::optional<bool> digitsSelectStake;
  std::optional<ShortcutKey> key;
};
QV_SCHEMA(ShortcutsUpdateArgs, enabled, digitsSelectStake, key)

/// A key press the page did not keep for a text field or the settings panel.
struct KeyArgs {
  std::string combo;
};
QV_SCHEMA(KeyArgs, combo)
/// What the press ran: an action id, "stake" for a digit, or null.
struct KeyResult {
  Nullable<std::string> action;
};
QV_SCHEMA(KeyResult, action)

// ---- the header ----

/// A money text with its sign class.
struct Money {
  std::string t;
  OneOf<"up", "down", "flat"> cls;
};
QV_SCHEMA(Money, t, cls)

struct Projection {
  Money wins;
  Money loses;
  Nullable<std::string> fee;  ///< money text without "$"; null when 0
  double feeValue = 0;
};
QV_SCHEMA(Projection, wins, loses, fee, feeValue)

struct MergeButton {
  std::string pairs;  ///< money text of the free pairs, "$1.20"
  double value = 0;
  bool busy = false;
};
QV_SCHEMA(MergeButton, pairs, value, busy)

struct LineArrow {
  std::string label;  ///< "{market · selection}"
};
QV_SCHEMA(LineArrow, label)
struct LineArrows {
  Nullable<LineArrow> up;
  Nullable<LineArrow> down;
};
QV_SCHEMA(LineArrows, up, down)

struct Header {
  std::string name;       ///< the selection name, "" while unknown (the page says "Seleção")
  std::string event;      ///< the title before the selection, cut first when too long
  std::string selection;  ///< the title's selection part
  bool nameMenu = false;  ///< the event id is known: the name opens the selection menu
  /// The money row: the current if-wins (or the realised result without a position);
  /// null while unknown ("…").
  Nullable<Money> result;
  bool approx = false;
  Nullable<Money> loses;  ///< shown with a position or while projecting
  bool hasPosition = false;
  Nullable<Projection> projection;
  Nullable<Money> floor;  ///< the locked floor badge
  Nullable<MergeButton> merge;
  Nullable<bool> release;  ///< the V2 "Liberar" button; true while releasing
  Nullable<LineArrows> lines;
  bool collapsed = false;
};
QV_SCHEMA(Header, name, event, selection, nameMenu, result, approx, loses, hasPosition, projection,
          floor, merge, release, lines, collapsed)

struct MenuItem {
  std::string key;  ///< what `ladder_menu_pick` sends back
  std::string label;
  std::string odd;  ///< "2.10" or "—"
  bool current = false;
};
QV_SCHEMA(MenuItem, key, label, odd, current)
struct MenuMarket {
  std::string name;
  bool current = false;
  std::vector<MenuItem> items;
};
QV_SCHEMA(MenuMarket, name, current, items)
struct MenuGroup {
  OneOf<"match_odds", "handicap", "totals", "other"> id;
  std::vector<MenuMarket> markets;
};
QV_SCHEMA(MenuGroup, id, markets)
/// The game's markets, read once per event for the menus and the line arrows.
struct GameMenu {
  OneOf<"idle", "loading", "failed", "ready"> status;
  std::vector<MenuGroup> groups;     ///< favourites only when filtered
  std::vector<MenuItem> selections;  ///< the current market's
  bool filtered = false;             ///< `menuSoFavoritos` hides some markets
  double total = 0;                  ///< markets in all
};
QV_SCHEMA(GameMenu, status, groups, selections, filtered, total)

struct MenuOpenArgs {
  std::optional<bool> all;  ///< lift the favourites filter for this opening
};
QV_SCHEMA(MenuOpenArgs, all)
struct MenuPickArgs {
  std::string key;
  bool newWindow = false;
};
QV_SCHEMA(MenuPickArgs, key, newWindow)
struct LineArgs {
  double step = 0;  ///< 1 up, -1 down
};
QV_SCHEMA(LineArgs, step)
/// The token strip of a ladder that is not a pop-up: connect to `token`, or stop.
struct StreamArgs {
  std::string token;
  bool on = false;
};
QV_SCHEMA(StreamArgs, token, on)
/// Where a menu pick, a line arrow or the token strip takes the trader: this window (the
/// page moves to `link`; the engine already registered the window for `token`) or a new
/// ladder window (the page opens it as `ladder_open` does).
struct Goto {
  std::string link;
  std::string token;
  std::string title;
  bool newWindow = false;
};
QV_SCHEMA(Goto, link, token, title, newWindow)

// ---- the orders panel, alerts and chimes ----

struct UnmatchedRow {
  std::string id;
  Side side;
  std::string odd;
  std::string amount;
  bool entry = false;
};
QV_SCHEMA(UnmatchedRow, id, side, odd, amount, entry)
struct MatchedRow {
  std::string key;
  Side side;
  std::string odd;
  std::string amount;
  std::string age;
};
QV_SCHEMA(MatchedRow, key, side, odd, amount, age)
struct OrdersPanelState {
  std::vector<UnmatchedRow> unmatched;
  std::vector<MatchedRow> matched;
};
QV_SCHEMA(OrdersPanelState, unmatched, matched)

struct AlertState {
  bool blink = false;
};
QV_SCHEMA(AlertState, blink)

struct Chime {
  OneOf<"buy", "sell", "stale"> kind;
};
QV_SCHEMA(Chime, kind)

/// Where the page's own copy of the diagnostics went, after `ladder_diag_copy` answered
/// `copied` false: the engine shows the toast.
struct DiagCopiedArgs {
  bool copied = false;
};
QV_SCHEMA(DiagCopiedArgs, copied)

// ---- the ladder settings previews ----

struct PreviewState {
  std::vector<ColumnId> columns;
  std::string tracks;
  std::vector<Row> rows;  ///< the nine sample rows, in display order
};
QV_SCHEMA(PreviewState, columns, tracks, rows)

/// One palette of a colour editor: its six sample colours and whether the skin's colours
/// are exactly the palette's.
struct PaletteChoice {
  std::string id;
  std::vector<std::string> swatches;
  bool selected = false;
};
QV_SCHEMA(PaletteChoice, id, swatches, selected)
/// One editable colour: the value in effect (override or base) and whether it is changed.
struct ColourChoice {
  std::string id;
  std::string group;
  std::string value;
  bool changed = false;
};
QV_SCHEMA(ColourChoice, id, group, value, changed)
struct FontChoice {
  std::string id;
  std::string stack;
  bool selected = false;
};
QV_SCHEMA(FontChoice, id, stack, selected)
/// What a colour editor offers, in display order (fonts: the ladder's only).
struct SkinChoices {
  std::vector<std::string> groups;
  std::vector<ColourChoice> colours;
  std::vector<PaletteChoice> palettes;
  std::vector<FontChoice> fonts;
};
QV_SCHEMA(SkinChoices, groups, colours, palettes, fonts)

namespace cmd {
QV_COMMAND(LadderStake, "ladder_stake", StakeArgs, Nothing);
QV_COMMAND(LadderValueMode, "ladder_value_mode", ValueModeArgs, Nothing);
QV_COMMAND(LadderCloseMarket, "ladder_close_market", CloseMarketArgs, Nothing);
QV_COMMAND(LadderCancel, "ladder_cancel", CancelArgs, Nothing);
QV_COMMAND(LadderKey, "ladder_key", KeyArgs, KeyResult);
QV_COMMAND(LadderShortcutsUpdate, "ladder_shortcuts_update", ShortcutsUpdateArgs, Shortcuts);
QV_COMMAND(LadderShortcutsReset, "ladder_shortcuts_reset", Nothing, Shortcuts);
QV_COMMAND(LadderMenuOpen, "ladder_menu_open", MenuOpenArgs, Nothing);
QV_COMMAND(LadderMenuPick, "ladder_menu_pick", MenuPickArgs, Nothing);
QV_COMMAND(LadderLine, "ladder_line", LineArgs, Nothing);
QV_COMMAND(LadderStream, "ladder_stream", StreamArgs, Nothing);
QV_COMMAND(LadderMerge, "ladder_merge", Nothing, Nothing);
QV_COMMAND(LadderRelease, "ladder_release", Nothing, Nothing);
QV_COMMAND(LadderStaleAck, "ladder_stale_ack", Nothing, Nothing);
QV_COMMAND(LadderDiagCopy, "ladder_diag_copy", Nothing, foundation::protocol::DiagCopyResult);
QV_COMMAND(LadderDiagCopied, "ladder_diag_copied", DiagCopiedArgs, Nothing);
}  // namespace cmd

namespace topic {
QV_TOPIC(Trading, "ladder_trading", TradingState, State);
QV_TOPIC(ShortcutsTopic, "ladder_shortcuts", Shortcuts, State);
QV_TOPIC(HeaderTopic, "ladder_header", Header, State);
QV_TOPIC(Menu, "ladder_menu", GameMenu, State);
QV_TOPIC(GotoTopic, "ladder_goto", Goto, Stream);
QV_TOPIC(OrdersPanel, "ladder_orders", OrdersPanelState, State);
QV_TOPIC(Alert, "ladder_alert", AlertState, State);
QV_TOPIC(ChimeTopic, "ladder_chime", Chime, Stream);
QV_TOPIC(Preview, "ladder_preview", PreviewState, State);
QV_TOPIC(LadderSkinChoices, "ladder_skin_choices", SkinChoices, State);
QV_TOPIC(MarketsSkinChoices, "markets_skin_choices", SkinChoices, State);
}  // namespace topic

using WindowCommands =
    bridge::List<cmd::LadderStake, cmd::LadderValueMode, cmd::LadderCloseMarket, cmd::LadderCancel,
                 cmd::LadderKey, cmd::LadderShortcutsUpdate, cmd::LadderShortcutsReset,
                 cmd::LadderMenuOpen, cmd::LadderMenuPick, cmd::LadderLine, cmd::LadderStream,
                 cmd::LadderMerge, cmd::LadderRelease, cmd::LadderStaleAck, cmd::LadderDiagCopy,
                 cmd::LadderDiagCopied>;
using WindowTopics =
    bridge::List<topic::Trading, topic::ShortcutsTopic, topic::HeaderTopic, topic::Menu,
                 topic::GotoTopic, topic::OrdersPanel, topic::Alert, topic::ChimeTopic,
                 topic::Preview, topic::LadderSkinChoices, topic::MarketsSkinChoices>;

}  // namespace quorvane::ladder::protocol
