#include "ladder/ladder_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ladder/ladder_format.h"
#include "ladder/ladder_rows.h"
#include "ladder/ladder_view.h"
#include "ladder/ladder_window_protocol.h"

namespace quorvane::ladder {

namespace {

struct SampleRow {
  double odd;
  double pnl;
  double back;  ///< 0: empty
  double lay;
  double traded;
  std::initializer_list<double> trend;
  char own;  ///< 'b' Back, 'l' Lay, 0 none
  double ownSize;
};

constexpr double kSampleCurrentOdd = 1.85;

// Highest odd first, as the grid shows them by default.
const std::array<SampleRow, 9> kSampleRows = {{
    {2.08, -0.14, 0, 0, 0, {}, 0, 0},
    {2.00, -0.06, 3, 0, 12, {}, 0, 0},
    {1.96, -0.03, 22, 0, 48, {}, 0, 0},
    {1.92, 0, 64, 0, 130, {0.3, 0.6}, 'b', 50},
    {1.89, 0.03, 88, 0, 96, {0.4, 0.9, 0.5}, 0, 0},
    {1.85, 0.06, 0, 0, 210, {0.7, 0.4, 0.8, 1}, 0, 0},
    {1.82, 0.10, 0, 92, 74, {}, 0, 0},
    {1.79, 0.14, 0, 67, 30, {}, 'l', 25},
    {1.72, 0.22, 0, 23, 0, {}, 0, 0},
}};

json depth(double value, double largest) {
  if (value <= 0) return nullptr;
  return {{"t", book_amount(value, NumberLocale::pt)}, {"pct", value / largest * 100}};
}

json sample_row(std::size_t index, const SampleRow& s, bool swap, double back_max, double lay_max) {
  RowCells c;
  c.p = 1 / s.odd;
  c.pnlShown = true;
  c.pnlT = pnl_text(s.pnl);
  c.pnlCls = std::fabs(s.pnl) < 0.005 ? PnlClass::flat : s.pnl > 0 ? PnlClass::up : PnlClass::down;
  const bool at = s.odd == kSampleCurrentOdd;
  const bool above = s.odd > kSampleCurrentOdd;
  if (s.own != 0) {
    c.mine = true;
    c.bets = s.own == 'b' ? BetsKind::back : BetsKind::lay;
    c.betsT = compact_amount(s.ownSize);
    c.oddState = s.own == 'b' ? OddState::mine_back : OddState::mine_lay;
    c.odd = compact_amount(s.ownSize);
  } else {
    c.odd = odd_text(c.p, 2);
    c.oddState = at ? OddState::ltp : OddState::none;
  }
  c.volT = volume_amount(s.traded);
  c.volDir = c.volT.empty() ? 0 : above ? 1 : -1;
  c.bar = at ? Bar::at : above ? Bar::up : Bar::dn;
  json row = row_json(index, c);
  // The figures move with the columns' meaning; each bar is scaled to its own column.
  const double back = swap ? s.lay : s.back;
  const double lay = swap ? s.back : s.lay;
  row["back"] = depth(back, swap ? lay_max : back_max);
  row["lay"] = depth(lay, swap ? back_max : lay_max);
  // Ticks spread across the cell the way the grid places slot k at (k + 0.5) × 10 %.
  json trend = json::array();
  std::size_t k = 0;
  for (double v : s.trend) {
    trend.push_back({{"slot", 0.9 + 1.8 * static_cast<double>(k++)}, {"dir", v > 0.5 ? 1 : -1}});
  }
  row["trend"] = std::move(trend);
  return row;
}

}  // namespace

json preview_state(const LadderLayout& layout) {
  double back_max = 1;
  double lay_max = 1;
  for (const SampleRow& s : kSampleRows) {
    back_max = std::max(back_max, s.back);
    lay_max = std::max(lay_max, s.lay);
  }
  std::vector<std::size_t> order(kSampleRows.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  if (layout.invertOdds) std::reverse(order.begin(), order.end());
  json rows = json::array();
  for (std::size_t i = 0; i < order.size(); ++i) {
    rows.push_back(sample_row(i, kSampleRows[order[i]], layout.swapDepth, back_max, lay_max));
  }
  const std::vector<std::string> columns = visible_columns(layout);
  return {{"columns", columns}, {"tracks", grid_tracks(columns).tracks}, {"rows", std::move(rows)}};
}

json ladder_skin_choices(const LadderSkin& skin) {
  json groups = json::array();
  for (std::string_view g : kColourGroups) groups.push_back(g);
  json colours = json::array();
  for (const ColourInfo& c : kColours) {
    auto it = skin.colors.find(c.id);
    const bool changed = it != skin.colors.end();
    colours.push_back({{"id", c.id},
                       {"group", c.group},
                       {"value", changed ? it->second : std::string(c.base)},
                       {"changed", changed}});
  }
  const auto selected = selected_palette(skin);
  json palettes = json::array();
  for (std::string_view id : kPalettes) {
    const ColourMap own = palette_colours(id).value_or(ColourMap{});
    json swatches = json::array();
    for (std::string_view sw : {"paper", "back", "lay", "ltp", "profit", "loss"}) {
      auto it = own.find(sw);
      swatches.push_back(it != own.end() ? it->second : std::string(find_colour(sw)->base));
    }
    palettes.push_back(
        {{"id", id}, {"swatches", std::move(swatches)}, {"selected", selected && *selected == id}});
  }
  json fonts = json::array();
  for (const FontFamily& f : kFontFamilies) {
    fonts.push_back({{"id", f.id}, {"stack", f.stack}, {"selected", skin.fontFamily == f.id}});
  }
  return {{"groups", std::move(groups)},
          {"colours", std::move(colours)},
          {"palettes", std::move(palettes)},
          {"fonts", std::move(fonts)}};
}

json markets_skin_choices(const markets::MarketsSkinRecord& skin) {
  json groups = json::array();
  for (std::string_view g : markets::kSkinGroups) groups.push_back(g);
  json colours = json::array();
  for (const markets::SkinColour& c : markets::kSkinColours) {
    colours.push_back({{"id", c.id},
                       {"group", c.group},
                       {"value", markets::effective_colour(skin, c.id)},
                       {"changed", skin.colors.contains(c.id)}});
  }
  json palettes = json::array();
  for (std::string_view id : markets::kSkinPalettes) {
    const markets::SkinColourMap own =
        markets::markets_palette(id).value_or(markets::SkinColourMap{});
    markets::MarketsSkinRecord as_palette{own};
    json swatches = json::array();
    for (std::string_view sw : {"papel", "azul", "liga", "odd", "aoVivo", "lucro"}) {
      swatches.push_back(markets::effective_colour(as_palette, sw));
    }
    palettes.push_back(
        {{"id", id}, {"swatches", std::move(swatches)}, {"selected", skin.colors == own}});
  }
  return {{"groups", std::move(groups)},
          {"colours", std::move(colours)},
          {"palettes", std::move(palettes)},
          {"fonts", json::array()}};
}

LadderPreview::LadderPreview(LayoutRecord& layout, SkinRecord& skin,
                             markets::MarketsSkinView* markets, bridge::TopicPublisher& publisher)
    : layout_(layout), skin_(skin), markets_(markets), publisher_(publisher) {
  layout_sub_ = layout_.use([this](const LadderLayout&) { publish_preview(); });
  skin_sub_ = skin_.use([this](const LadderSkin&) { publish_ladder_choices(); });
  if (markets_) {
    markets_sub_ =
        markets_->use([this](const markets::MarketsSkinRecord&) { publish_markets_choices(); });
  }
}

void LadderPreview::start() {
  publish_preview();
  publish_ladder_choices();
  if (markets_) publish_markets_choices();
}

void LadderPreview::publish_preview() {
  json value = preview_state(layout_.read());
  if (publisher_.current<protocol::topic::Preview>() == value) return;
  publisher_.publish<protocol::topic::Preview>(std::move(value));
}

void LadderPreview::publish_ladder_choices() {
  json value = ladder_skin_choices(skin_.read());
  if (publisher_.current<protocol::topic::LadderSkinChoices>() == value) return;
  publisher_.publish<protocol::topic::LadderSkinChoices>(std::move(value));
}

void LadderPreview::publish_markets_choices() {
  json value = markets_skin_choices(markets_->read());
  if (publisher_.current<protocol::topic::MarketsSkinChoices>() == value) return;
  publisher_.publish<protocol::topic::MarketsSkinChoices>(std::move(value));
}

}  // namespace quorvane::ladder
