// The markets list's colour skin (`quorvane_markets_skin`): the colour catalogue with its
// defaults, groups and palettes, the style variables a skin puts on the view's root, the
// dark switch, and the view part that gives the page the skin.
//
// Commands (Access::View):
//   markets_skin_color {id, color}   -> the skin (color null: back to the default)
//   markets_skin_palette {id}        -> the skin (error: unknown palette)
//   markets_dark {on}                -> null (the ladders' skin follows through a hook)
// Topic `markets_skin`: {colors, vars}.
//
// Runs on the event loop's thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "foundation/preferences.h"
#include "markets/markets_protocol.h"

namespace quorvane::markets {

using json = nlohmann::json;

/// Colour groups in display order; labels `mercadosCores.grupos.{id}.label`.
inline constexpr std::array<std::string_view, 3> kSkinGroups = {"janela", "arvore", "marcadores"};

/// An editable colour: its group, the style variable it sets, its default and each
/// palette's value (empty: that palette keeps the default).
struct SkinColour {
  std::string_view id;  ///< label: `mercadosCores.cores.{id}.label`
  std::string_view group;
  std::string_view variable;
  std::string_view base;
  std::string_view contraste;
  std::string_view suave;
  std::string_view escuro;
};

inline constexpr std::array kSkinColours = {
    SkinColour{"azul", "janela", "--mk-azul", "#2f6fb5", "#1f5fa8", "#6f9dcb", "#2a4d75"},
    SkinColour{"barra", "janela", "--mk-barra", "#eef3f9", "#e3ecf6", "#f6f8fb", "#22252a"},
    SkinColour{"borda", "janela", "--mk-borda", "#c3d4e6", "#8fa9c6", "#dde5ee", "#3a3f47"},
    SkinColour{"papel", "arvore", "--mk-papel", "#ffffff", "", "", "#161719"},
    SkinColour{"texto", "arvore", "--mk-texto", "#1e293b", "#0b1220", "#3d4a5c", "#e4e4e6"},
    SkinColour{"textoFraco", "arvore", "--mk-texto-fraco", "#94a3b8", "#5b6b7f", "#a9b4c2",
               "#8b909a"},
    SkinColour{"filete", "arvore", "--mk-filete", "#eef2f7", "#d7e0ea", "#f2f5f9", "#2a2d33"},
    SkinColour{"esporte", "arvore", "--mk-esporte", "#dbe9f7", "#bcd8f2", "#e8f0f8", "#2c3a4c"},
    SkinColour{"liga", "arvore", "--mk-liga", "#e4edf6", "#cfe0f0", "#f0f4f9", "#242a33"},
    SkinColour{"hover", "arvore", "--mk-hover", "#f2f7fc", "#e2eefb", "#f7fafd", "#20242a"},
    SkinColour{"aoVivo", "marcadores", "--mk-ao-vivo", "#dc2626", "#c40000", "#e06666", "#f87171"},
    SkinColour{"hora", "marcadores", "--mk-hora", "#047857", "#00603f", "#4f9078", "#4ade80"},
    SkinColour{"favorito", "marcadores", "--mk-favorito", "#f59e0b", "#e08c00", "#e8c06a",
               "#fbbf24"},
    SkinColour{"odd", "marcadores", "--mk-odd", "#eaf3fc", "#dcebfa", "#f2f7fc", "#243040"},
    SkinColour{"lucro", "marcadores", "--mk-lucro", "#15803d", "#006b2d", "#4f9068", "#4ade80"},
    SkinColour{"prejuizo", "marcadores", "--mk-prejuizo", "#b91c1c", "#a10000", "#c07a7a",
               "#f87171"},
};

/// Palettes in display order; `padrao` keeps every default.
inline constexpr std::array<std::string_view, 4> kSkinPalettes = {"padrao", "contraste", "suave",
                                                                  "escuro"};

/// Colour id → lower-case "#rgb" or "#rrggbb". Ordered, so two maps compare equal exactly
/// when they hold the same ids and values.
using SkinColourMap = std::map<std::string, std::string, std::less<>>;

struct MarketsSkinRecord {
  SkinColourMap colors;

  friend bool operator==(const MarketsSkinRecord&, const MarketsSkinRecord&) = default;
};

[[nodiscard]] const SkinColour* find_skin_colour(std::string_view id);

/// Total: any parsed value (nullptr: nothing stored) gives a complete record.
[[nodiscard]] MarketsSkinRecord normalise_markets_skin(const json* parsed);
[[nodiscard]] json markets_skin_to_json(const MarketsSkinRecord& skin);
[[nodiscard]] foundation::PrefSpec<MarketsSkinRecord> markets_skin_spec();

/// A palette's colours; nothing for an unknown id.
[[nodiscard]] std::optional<SkinColourMap> markets_palette(std::string_view id);
/// The colour in effect: the stored one, else the default ("" for an unknown id).
[[nodiscard]] std::string effective_colour(const MarketsSkinRecord& skin, std::string_view id);
/// The dark switch is on: the colours are exactly the `escuro` palette.
[[nodiscard]] bool is_dark(const MarketsSkinRecord& skin);

/// The style variables the skin puts on the view's root, variable → value: every stored
/// colour, the title bar's shades of `azul`, and a light odd ink on a dark odd colour. The
/// stylesheet's defaults stand for everything absent.
[[nodiscard]] std::map<std::string, std::string> markets_skin_vars(const MarketsSkinRecord& skin);

/// The skin of one window: its commands and topic, kept in step with other windows.
class MarketsSkinView {
 public:
  /// Turns the ladders' dark palette on or off with the list's.
  using LadderDarkFn = std::function<void(bool on)>;

  /// `prefs`, `commands` and `publisher` must outlive this object.
  MarketsSkinView(foundation::Preferences& prefs, bridge::CommandTable& commands,
                  bridge::TopicPublisher& publisher, LadderDarkFn ladder_dark = {});
  MarketsSkinView(const MarketsSkinView&) = delete;
  MarketsSkinView& operator=(const MarketsSkinView&) = delete;

  /// A page (re)loaded: publishes the skin.
  void start();

  [[nodiscard]] const MarketsSkinRecord& read() { return pref_.read(); }
  [[nodiscard]] bool dark() { return is_dark(pref_.read()); }
  /// One colour, or back to its default without `colour`; false (and nothing saved) for an
  /// unknown id or a value that is not a hex colour.
  bool set_colour(std::string_view id, std::optional<std::string_view> colour);
  /// False for an unknown palette.
  bool palette(std::string_view id);
  /// The list's dark switch; the ladders' skin follows.
  void set_dark(bool on);

  /// `on_value` runs after a save here, a change in another window, or focus.
  [[nodiscard]] foundation::Subscription use(
      std::function<void(const MarketsSkinRecord&)> on_value) {
    return pref_.use(std::move(on_value));
  }

 private:
  void add_commands(bridge::CommandTable& commands);
  void publish();
  [[nodiscard]] protocol::MarketsSkin skin_state();

  bridge::TopicPublisher& publisher_;
  LadderDarkFn ladder_dark_;
  foundation::TypedPreference<MarketsSkinRecord> pref_;
  foundation::Subscription sub_;
};

}  // namespace quorvane::markets
