#include "ladder/ladder_skin.h"

#include <algorithm>
#include <cmath>

#include "foundation/colour.h"
#include "foundation/preference_keys.h"
#include "foundation/text.h"
#include "ladder/ladder_layout.h"

namespace quorvane::ladder {

using foundation::ascii_lower;
using foundation::contrast_ink;
using foundation::css_mix;

namespace {

/// A number, or a non-blank text read as one; rounded and clamped; else the default.
int skin_int(const json& j, const char* key, int lo, int hi, int fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  std::optional<double> n;
  if (it->is_number()) {
    n = it->get<double>();
  } else if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    const bool blank = std::all_of(s.begin(), s.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    if (!blank) n = script_number(*it);
  }
  if (!n || !std::isfinite(*n)) return fallback;
  return static_cast<int>(std::clamp<double>(script_round(*n), lo, hi));
}

std::string_view palette_value(const ColourInfo& c, std::string_view palette) {
  if (palette == "contraste") return c.contraste;
  if (palette == "suave") return c.suave;
  if (palette == "escuro") return c.escuro;
  return {};
}

std::string px(int v) { return std::to_string(v) + "px"; }

}  // namespace

const ColourInfo* find_colour(std::string_view id) {
  for (const ColourInfo& c : kColours) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const FontFamily* find_font_family(std::string_view id) {
  for (const FontFamily& f : kFontFamilies) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

LadderSkin normalise_skin(const json* parsed) {
  static const json kEmpty = json::object();
  const json& j = parsed != nullptr && parsed->is_object() ? *parsed : kEmpty;
  LadderSkin out;
  out.fontSize = skin_int(j, "fontSize", 8, 18, 11);
  out.oddBoost = skin_int(j, "oddBoost", -2, 8, 0);
  out.rowHeight = skin_int(j, "rowHeight", 12, 40, 18);
  if (auto it = j.find("fontFamily");
      it != j.end() && it->is_string() && find_font_family(it->get_ref<const std::string&>())) {
    out.fontFamily = it->get<std::string>();
  }
  if (auto it = j.find("colors"); it != j.end() && it->is_object()) {
    for (auto c = it->begin(); c != it->end(); ++c) {
      if (!find_colour(c.key()) || !c->is_string()) continue;
      const auto& value = c->get_ref<const std::string&>();
      if (foundation::is_hex_colour(value)) out.colors[c.key()] = ascii_lower(value);
    }
  }
  return out;
}

json skin_to_json(const LadderSkin& s) {
  json colors = json::object();
  for (const auto& [id, value] : s.colors) colors[id] = value;
  return json{{"fontSize", s.fontSize},
              {"oddBoost", s.oddBoost},
              {"rowHeight", s.rowHeight},
              {"fontFamily", s.fontFamily},
              {"colors", std::move(colors)}};
}

std::optional<ColourMap> palette_colours(std::string_view id) {
  if (std::find(kPalettes.begin(), kPalettes.end(), id) == kPalettes.end()) return std::nullopt;
  ColourMap out;
  for (const ColourInfo& c : kColours) {
    std::string_view v = palette_value(c, id);
    if (!v.empty()) out.emplace(std::string(c.id), std::string(v));
  }
  return out;
}

std::optional<std::string_view> selected_palette(const LadderSkin& skin) {
  for (std::string_view id : kPalettes) {
    if (palette_colours(id) == skin.colors) return id;
  }
  return std::nullopt;
}

bool choose_palette(LadderSkin& skin, std::string_view id) {
  auto colours = palette_colours(id);
  if (!colours) return false;
  skin.colors = std::move(*colours);
  return true;
}

void reset_colour(LadderSkin& skin, std::string_view id) {
  if (auto it = skin.colors.find(id); it != skin.colors.end()) skin.colors.erase(it);
}

void set_dark(LadderSkin& skin, bool on) {
  if (on) {
    (void)choose_palette(skin, "escuro");
  } else {
    skin.colors.clear();
  }
}

json skin_style_vars(const LadderSkin& skin) {
  json vars = json::object();
  vars["--gt-fs-grid"] = px(skin.fontSize);
  vars["--gt-fs-odd"] = px(std::max(8, skin.fontSize + skin.oddBoost));
  vars["--gt-hdr-h"] = px(std::max(16, skin.rowHeight));
  if (skin.fontFamily != "tahoma") {
    if (const FontFamily* f = find_font_family(skin.fontFamily)) vars["--gt-font"] = f->stack;
  }
  for (const auto& [id, value] : skin.colors) {
    if (const ColourInfo* c = find_colour(id)) vars[std::string(c->variable)] = value;
  }
  const auto& colors = skin.colors;
  if (auto it = colors.find("ltp"); it != colors.end()) {
    vars["--gt-ltp-edge"] = css_mix(it->second, 60, "#000000");
  }
  auto mine = colors.find("mybetBack");
  if (mine == colors.end()) mine = colors.find("mybetLay");
  if (mine != colors.end()) {
    if (auto ink = contrast_ink(mine->second)) vars["--gt-mybet-ink"] = *ink;
  }
  if (auto it = colors.find("title"); it != colors.end()) {
    vars["--gt-title-a"] = css_mix(it->second, 68, "#ffffff");
    const std::string dark = css_mix(it->second, 74, "#000000");
    vars["--gt-title-c"] = dark;
    vars["--gt-border"] = dark;
  }
  return vars;
}

namespace {

foundation::PrefSpec<LadderSkin> skin_spec() {
  return {foundation::keys::ladder_skin, normalise_skin, skin_to_json};
}

}  // namespace

SkinRecord::SkinRecord(foundation::Preferences& prefs) : pref_(prefs, skin_spec()) {}

bool SkinRecord::palette(std::string_view id) {
  LadderSkin skin = pref_.read();
  if (!choose_palette(skin, id)) return false;
  return pref_.save(skin);
}

}  // namespace quorvane::ladder
