// Every key the program keeps in the preference store, in one table, with the module
// that owns its value format. A key not in this table must not be written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::foundation::keys {

inline constexpr std::string_view lang = "quorvane_lang";
inline constexpr std::string_view theme = "quorvane_theme";
inline constexpr std::string_view terms = "quorvane_terms";
inline constexpr std::string_view terms_lang = "quorvane_terms_lang";
inline constexpr std::string_view ladder_windows = "quorvane_ladder_windows";
inline constexpr std::string_view ladder_session = "quorvane_ladder_session";
inline constexpr std::string_view ladder_skin = "quorvane_ladder_skin";
inline constexpr std::string_view ladder_layout = "quorvane_ladder_layout";
inline constexpr std::string_view stake_mode = "quorvane_stakeMode";
inline constexpr std::string_view ladder_shortcuts = "quorvane_ladder_shortcuts";
inline constexpr std::string_view ladder_signal = "quorvane_ladder_signal";
inline constexpr std::string_view markets_skin = "quorvane_markets_skin";
inline constexpr std::string_view market_favorites = "quorvane_market_favorites";
inline constexpr std::string_view markets_sort = "quorvane_markets_sort";
inline constexpr std::string_view transport = "quorvane_transport";
inline constexpr std::string_view servidor = "quorvane_servidor";
inline constexpr std::string_view servidor_pref = "quorvane_servidor_pref";
inline constexpr std::string_view servidor_motivo = "quorvane_servidor_motivo";
inline constexpr std::string_view pm_recusa = "quorvane_pm_recusa";
inline constexpr std::string_view order_heartbeat = "quorvane_order_heartbeat";
inline constexpr std::string_view ordens_lendo = "quorvane_ordens_lendo";
inline constexpr std::string_view ordens_recado = "quorvane_ordens_recado";
inline constexpr std::string_view meta_mercado = "ladder.metaMercado.v1";

// Prefixes: the rest of the key is an identifier.
inline constexpr std::string_view marketfee_prefix = "quorvane_marketfee_";  // + condition id
inline constexpr std::string_view pnl_prefix = "quorvane_pnl_";              // + condition id
inline constexpr std::string_view fillseen_prefix = "quorvane_fillseen_";    // + condition id
inline constexpr std::string_view vol_prefix = "quorvane_vol_";              // + token id

[[nodiscard]] inline std::string marketfee(std::string_view condition_id) {
  return std::string(marketfee_prefix).append(condition_id);
}
[[nodiscard]] inline std::string pnl(std::string_view condition_id) {
  return std::string(pnl_prefix).append(condition_id);
}
[[nodiscard]] inline std::string fillseen(std::string_view condition_id) {
  return std::string(fillseen_prefix).append(condition_id);
}
[[nodiscard]] inline std::string vol(std::string_view token_id) {
  return std::string(vol_prefix).append(token_id);
}

enum class Kind {
  Typed,             ///< one JSON value, normalised on read, cached per window
  Direct,            ///< the owner reads and writes the raw text itself
  DirectReadOnly,    ///< legacy text, read but never written
  DirectTransient,   ///< written and removed at once: a message to the other windows
  DirectQuotaAware,  ///< raw text written with the quota-aware write
};

struct KeyInfo {
  std::string_view key;
  bool prefix;  ///< `key` is followed by an identifier
  Kind kind;
  std::string_view owner;  ///< module that defines and normalises the value
  std::string_view value;  ///< short description of the value
};

inline constexpr std::array kTable = {
    KeyInfo{lang, false, Kind::Typed, "foundation/language",
            "field `lang`: \"pt\" (default) or \"en\""},
    KeyInfo{theme, false, Kind::Direct, "foundation/theme",
            "plain text \"classic\" or \"elegant\""},
    KeyInfo{terms, false, Kind::Typed, "foundation/terms",
            "fields `version` (at most 32 chars), `acceptedAt` ms (0: not accepted)"},
    KeyInfo{terms_lang, false, Kind::Typed, "foundation/terms",
            "field `lang`: \"pt\" (default), \"en\" or \"es\""},
    KeyInfo{ladder_windows, false, Kind::Direct, "foundation/routes",
            "label -> {token, at}, at most 32 entries"},
    KeyInfo{ladder_session, false, Kind::Typed, "foundation/routes",
            "`ordersVisible`, `ordersHeight`, `pinned`, `width`, `height`"},
    KeyInfo{ladder_skin, false, Kind::Typed, "ladder/skin",
            "grid font size, odds boost, row height, font family, colour overrides"},
    KeyInfo{ladder_layout, false, Kind::Typed, "ladder/layout",
            "column order and visibility, stakes, value mode, behaviour switches"},
    KeyInfo{stake_mode, false, Kind::DirectReadOnly, "ladder/layout",
            "legacy: \"1\" selects the stake value mode"},
    KeyInfo{ladder_shortcuts, false, Kind::Typed, "ladder/shortcuts",
            "`enabled`, `digitsSelectStake`, `keys`"},
    KeyInfo{ladder_signal, false, Kind::Direct, "ladder/skin",
            "`name`, `id` of the last signal to all ladders"},
    KeyInfo{markets_skin, false, Kind::Typed, "markets/list",
            "`colors` overrides of the markets list"},
    KeyInfo{market_favorites, false, Kind::Typed, "markets/list",
            "favourite leagues, games, markets, types and scope"},
    KeyInfo{markets_sort, false, Kind::Typed, "markets/list", "`mode` sort mode"},
    KeyInfo{transport, false, Kind::Direct, "relay/client",
            "plain text \"direct\", \"auto\" or \"indirect\" (default)"},
    KeyInfo{servidor, false, Kind::Direct, "relay/servers", "assigned relay server record"},
    KeyInfo{servidor_pref, false, Kind::Direct, "relay/servers",
            "plain text \"auto\" or a server name"},
    KeyInfo{servidor_motivo, false, Kind::Direct, "relay/servers",
            "`texto`, `em` reason of the last server decision"},
    KeyInfo{pm_recusa, false, Kind::Typed, "trading/exchange_status",
            "`recusaEm` ms of the last refusal attributed to Polymarket"},
    KeyInfo{order_heartbeat, false, Kind::Direct, "orders/heartbeat",
            "plain text \"on\": the exchange cancels the orders when heartbeats stop"},
    KeyInfo{ordens_lendo, false, Kind::Direct, "trading/open_orders",
            "account-orders message of the reading window"},
    KeyInfo{ordens_recado, false, Kind::DirectTransient, "trading/open_orders",
            "account-orders message to the other windows"},
    KeyInfo{meta_mercado, false, Kind::Direct, "trading/market_meta",
            "token -> trading metadata, 400 newest, 30 days"},
    KeyInfo{marketfee_prefix, true, Kind::Direct, "trading/market_meta",
            "`at`, `fd` fee descriptor, 7 days"},
    KeyInfo{pnl_prefix, true, Kind::Direct, "marketdata/position",
            "`position`, `realized`, `approx`, `at`, 5 minutes"},
    KeyInfo{fillseen_prefix, true, Kind::Direct, "marketdata/user_stream",
            "`at`, `fills` seen, 2000 newest, 7 days"},
    KeyInfo{vol_prefix, true, Kind::DirectQuotaAware, "marketdata/volume",
            "`ts`, `v` traded volume by price, 12 hours"},
};

/// The table entry a stored key belongs to; nothing for a key the program does not own.
[[nodiscard]] constexpr std::optional<KeyInfo> find(std::string_view key) {
  for (const KeyInfo& info : kTable) {
    if (info.prefix ? key.size() > info.key.size() && key.starts_with(info.key) : key == info.key) {
      return info;
    }
  }
  return std::nullopt;
}

/// Market caches removed by the cache purge once expired: prefix, time field, lifetime.
struct CachedPrefix {
  std::string_view prefix;
  std::string_view time_field;
  long long lifetime_ms;
};

inline constexpr std::array kCachedPrefixes = {
    CachedPrefix{vol_prefix, "ts", 12LL * 60 * 60 * 1000},
    CachedPrefix{marketfee_prefix, "at", 7LL * 24 * 60 * 60 * 1000},
};

}  // namespace quorvane::foundation::keys
