// The ladder skin record shared by every ladder window (`quorvane_ladder_skin`): grid font
// size, odd emphasis, row height, font family and colour overrides; the colour catalogue
// with its base values and the four palettes; and the style variables a skin puts on a
// ladder window's document root.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/preferences.h"

namespace quorvane::ladder {

using json = nlohmann::json;

struct FontFamily {
  std::string_view id;     ///< label: dictionary `aparencia.fontes.{id}.label`
  std::string_view stack;  ///< the CSS font list
};

inline constexpr std::array kFontFamilies = {
    FontFamily{"tahoma", R"(Tahoma, "Segoe UI", "Helvetica Neue", Arial, sans-serif)"},
    FontFamily{
        "system",
        R"(system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif)"},
    FontFamily{
        "narrow",
        R"("Arial Narrow", "Liberation Sans Narrow", "Helvetica Neue Condensed", Tahoma, sans-serif)"},
    FontFamily{"mono",
               R"(ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace)"},
};

/// Colour groups in display order; labels `aparencia.grupos.{id}.label`.
inline constexpr std::array<std::string_view, 6> kColourGroups = {"janela", "grade",      "book",
                                                                  "minhas", "marcadores", "cursor"};

/// An editable colour: its group, the style variable it sets, its base value and each
/// non-empty palette's value (empty: that palette leaves the base value).
struct ColourInfo {
  std::string_view id;  ///< label: `aparencia.cores.{id}.label`
  std::string_view group;
  std::string_view variable;
  std::string_view base;
  std::string_view contraste;
  std::string_view suave;
  std::string_view escuro;
};

inline constexpr std::array kColours = {
    ColourInfo{"title", "janela", "--gt-title-b", "#1c5aa8", "", "", ""},
    ColourInfo{"paper", "grade", "--gt-paper", "#ffffff", "", "#fcfcfd", "#161719"},
    ColourInfo{"ink", "grade", "--gt-ink", "#000000", "", "", "#e4e4e6"},
    ColourInfo{"grid", "grade", "--gt-grid", "#808080", "#4a4a4a", "#bcbcbc", "#3d3f44"},
    ColourInfo{"face", "grade", "--gt-face", "#d4d0c8", "", "#e8e5df", "#2b2d31"},
    ColourInfo{"back", "book", "--gt-back", "#c6cee4", "#a3b8e8", "#dae2f3", "#24405f"},
    ColourInfo{"backInk", "book", "--gt-back-ink", "#000080", "#00003d", "#2a3d70", "#a9cbf2"},
    ColourInfo{"lay", "book", "--gt-lay", "#edb9d1", "#eb96c1", "#f4d5e4", "#5b2542"},
    ColourInfo{"layInk", "book", "--gt-lay-ink", "#800040", "#5c002e", "#7a2b52", "#f2acce"},
    ColourInfo{"mybetBack", "minhas", "--gt-mybet-back", "#7f9fd8", "#4a7ad0", "#9db4e0",
               "#3d74b8"},
    ColourInfo{"mybetLay", "minhas", "--gt-mybet-lay", "#dd93b8", "#d4649c", "#e6afca", "#ad4d83"},
    ColourInfo{"ltp", "marcadores", "--gt-ltp", "#90ee90", "#5ce65c", "#c9efc9", "#2f6b34"},
    ColourInfo{"profit", "marcadores", "--gt-profit", "#008000", "#006b00", "#2e7d32", "#4ade80"},
    ColourInfo{"loss", "marcadores", "--gt-loss", "#cc0000", "#c40000", "#c62828", "#f87171"},
    ColourInfo{"barUp", "marcadores", "--gt-bar-up", "#90ee90", "#7ce07c", "#d3eed3", "#2c5c30"},
    ColourInfo{"barDn", "marcadores", "--gt-bar-dn", "#ff9999", "#ff8080", "#f6d2d2", "#6d2c2c"},
    ColourInfo{"hoverBook", "cursor", "--gt-hover-book", "#ff8c00", "", "", ""},
    ColourInfo{"hoverOdd", "cursor", "--gt-hover-odd", "#0a84ff", "", "", ""},
};

/// Palettes in display order; labels `aparencia.paletas.{id}.label`. `classica` has no
/// overrides.
inline constexpr std::array<std::string_view, 4> kPalettes = {"classica", "contraste", "suave",
                                                              "escuro"};

/// The stylesheet's values when the skin sets nothing, derived ones as CSS mixes of the
/// variables they follow (so palettes and overrides move them too).
struct BaseVariable {
  std::string_view variable;
  std::string_view value;
};

inline constexpr std::array kBaseVariables = {
    BaseVariable{"--gt-title-a", "#4a8fd4"},
    BaseVariable{"--gt-title-b", "#1c5aa8"},
    BaseVariable{"--gt-title-c", "#0d3f80"},
    BaseVariable{"--gt-border", "#0d3f80"},
    BaseVariable{"--gt-face", "#d4d0c8"},
    BaseVariable{"--gt-face-lit", "color-mix(in srgb, var(--gt-face) 44%, var(--gt-paper))"},
    BaseVariable{"--gt-grid", "#808080"},
    BaseVariable{"--gt-grid-soft", "color-mix(in srgb, var(--gt-grid) 43%, var(--gt-paper))"},
    BaseVariable{"--gt-paper", "#ffffff"},
    BaseVariable{"--gt-ink", "#000000"},
    BaseVariable{"--gt-ink-soft", "color-mix(in srgb, var(--gt-ink) 69%, var(--gt-paper))"},
    BaseVariable{"--gt-ink-faint", "color-mix(in srgb, var(--gt-ink) 44%, var(--gt-paper))"},
    BaseVariable{"--gt-zebra", "color-mix(in srgb, var(--gt-ink) 4.3%, var(--gt-paper))"},
    BaseVariable{"--gt-back", "#c6cee4"},
    BaseVariable{"--gt-back-lit", "color-mix(in srgb, var(--gt-back) 56%, var(--gt-paper))"},
    BaseVariable{"--gt-back-ink", "#000080"},
    BaseVariable{"--gt-lay", "#edb9d1"},
    BaseVariable{"--gt-lay-lit", "color-mix(in srgb, var(--gt-lay) 45%, var(--gt-paper))"},
    BaseVariable{"--gt-lay-ink", "#800040"},
    BaseVariable{"--gt-mybet-back", "#7f9fd8"},
    BaseVariable{"--gt-mybet-lay", "#dd93b8"},
    BaseVariable{"--gt-mybet-ink", "#10203f"},
    BaseVariable{"--gt-ltp", "#90ee90"},
    BaseVariable{"--gt-ltp-edge", "#4caf50"},
    BaseVariable{"--gt-profit", "#008000"},
    BaseVariable{"--gt-loss", "#cc0000"},
    BaseVariable{"--gt-bar-up", "#90ee90"},
    BaseVariable{"--gt-bar-dn", "#ff9999"},
    BaseVariable{"--gt-hover-book", "#ff8c00"},
    BaseVariable{"--gt-hover-odd", "#0a84ff"},
    BaseVariable{"--gt-font", R"(Tahoma, "Segoe UI", "Helvetica Neue", Arial, sans-serif)"},
    BaseVariable{"--gt-fs-grid", "11px"},
    BaseVariable{"--gt-fs-odd", "11px"},
    BaseVariable{"--gt-hdr-h", "18px"},
};

/// Colour overrides: colour id → lower-case "#rgb" or "#rrggbb". Ordered, so two maps
/// compare equal exactly when they hold the same ids and values.
using ColourMap = std::map<std::string, std::string, std::less<>>;

struct LadderSkin {
  int fontSize = 11;   ///< px, 8..18
  int oddBoost = 0;    ///< px, -2..8
  int rowHeight = 18;  ///< px, 12..40
  std::string fontFamily = "tahoma";
  ColourMap colors;

  friend bool operator==(const LadderSkin&, const LadderSkin&) = default;
};

[[nodiscard]] const ColourInfo* find_colour(std::string_view id);
[[nodiscard]] const FontFamily* find_font_family(std::string_view id);

/// Total: any parsed value (nullptr: nothing stored) gives a complete record.
[[nodiscard]] LadderSkin normalise_skin(const json* parsed);
[[nodiscard]] json skin_to_json(const LadderSkin& skin);

/// A palette's overrides; nothing for an unknown id.
[[nodiscard]] std::optional<ColourMap> palette_colours(std::string_view id);
/// The palette whose overrides equal the skin's `colors` exactly; nothing when none does.
[[nodiscard]] std::optional<std::string_view> selected_palette(const LadderSkin& skin);
/// Replaces `colors` by the palette's overrides; false (and unchanged) for an unknown id.
bool choose_palette(LadderSkin& skin, std::string_view id);
/// Back to the base value of one colour.
void reset_colour(LadderSkin& skin, std::string_view id);
/// The markets list's dark switch: on puts the `escuro` palette, off clears the colours.
void set_dark(LadderSkin& skin, bool on);

/// The style variables the skin puts on the document root, variable → value; the
/// stylesheet's base values stand for everything absent.
[[nodiscard]] json skin_style_vars(const LadderSkin& skin);

/// One window's handle on the skin record: read (cheap when nothing changed), update
/// with a partial record, reset to the defaults, and observe.
class SkinRecord {
 public:
  explicit SkinRecord(foundation::Preferences& prefs);

  [[nodiscard]] const LadderSkin& read() { return pref_.read(); }
  bool save(const LadderSkin& skin) { return pref_.save(skin); }
  /// Merges the fields of `patch` over the current record, then normalises and saves.
  bool update(const json& patch) { return pref_.update(patch); }
  bool reset() { return pref_.reset(); }
  /// Replaces the colours by a palette's; false for an unknown palette.
  bool palette(std::string_view id);
  /// `on_value` runs after a save here, a change in another window, or focus.
  [[nodiscard]] foundation::Subscription use(std::function<void(const LadderSkin&)> on_value) {
    return pref_.use(std::move(on_value));
  }
  [[nodiscard]] foundation::TypedPreference<LadderSkin>& preference() { return pref_; }

 private:
  foundation::TypedPreference<LadderSkin> pref_;
};

}  // namespace quorvane::ladder
