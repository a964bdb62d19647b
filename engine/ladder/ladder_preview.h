// The settings panels' samples: the nine fixed rows of the ladder previews, shaped by the
// layout (visible columns in order, direction, Back and Lay exchanged), and the colour
// choices of the ladder and markets skin editors (palettes with their swatches and the
// chosen one, colours in effect, fonts).
//
// Topics: `ladder_preview` (PreviewState), `ladder_skin_choices` and
// `markets_skin_choices` (SkinChoices), republished whenever their record changes.
//
// Runs on the event loop's thread.
#pragma once

#include "bridge/bridge.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_skin.h"
#include "markets/markets_skin.h"

namespace quorvane::ladder {

/// The preview grid of a layout: {columns, tracks, rows} in display order.
[[nodiscard]] json preview_state(const LadderLayout& layout);
[[nodiscard]] json ladder_skin_choices(const LadderSkin& skin);
[[nodiscard]] json markets_skin_choices(const markets::MarketsSkinRecord& skin);

class LadderPreview {
 public:
  /// Everything given must outlive this object; `markets` null where the window has no
  /// markets skin.
  LadderPreview(LayoutRecord& layout, SkinRecord& skin, markets::MarketsSkinView* markets,
                bridge::TopicPublisher& publisher);
  LadderPreview(const LadderPreview&) = delete;
  LadderPreview& operator=(const LadderPreview&) = delete;

  /// A page (re)loaded: publishes every topic.
  void start();

 private:
  void publish_preview();
  void publish_ladder_choices();
  void publish_markets_choices();

  LayoutRecord& layout_;
  SkinRecord& skin_;
  markets::MarketsSkinView* markets_;
  bridge::TopicPublisher& publisher_;
  foundation::Subscription layout_sub_;
  foundation::Subscription skin_sub_;
  foundation::Subscription markets_sub_;
};

}  // namespace quorvane::ladder
