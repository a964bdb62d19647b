#include "markets/markets_skin.h"

#include <algorithm>
#include <utility>

#include "foundation/colour.h"
#include "foundation/preference_keys.h"
#include "foundation/text.h"
#include "markets/markets_protocol.h"

namespace quorvane::markets {

namespace {

std::string_view palette_value(const SkinColour& c, std::string_view palette) {
  if (palette == "contraste") return c.contraste;
  if (palette == "suave") return c.suave;
  if (palette == "escuro") return c.escuro;
  return {};
}

}  // namespace

const SkinColour* find_skin_colour(std::string_view id) {
  for (const SkinColour& c : kSkinColours) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

MarketsSkinRecord normalise_markets_skin(const json* parsed) {
  MarketsSkinRecord out;
  if (parsed == nullptr || !parsed->is_object()) return out;
  auto it = parsed->find("colors");
  if (it == parsed->end() || !it->is_object()) return out;
  for (auto c = it->begin(); c != it->end(); ++c) {
    if (!find_skin_colour(c.key()) || !c->is_string()) continue;
    const auto& value = c->get_ref<const std::string&>();
    if (foundation::is_hex_colour(value)) out.colors[c.key()] = foundation::ascii_lower(value);
  }
  return out;
}

json markets_skin_to_json(const MarketsSkinRecord& skin) {
  json colors = json::object();
  for (const auto& [id, value] : skin.colors) colors[id] = value;
  return json{{"colors", std::move(colors)}};
}

foundation::PrefSpec<MarketsSkinRecord> markets_skin_spec() {
  return {foundation::keys::markets_skin, normalise_markets_skin, markets_skin_to_json};
}

std::optional<SkinColourMap> markets_palette(std::string_view id) {
  if (std::find(kSkinPalettes.begin(), kSkinPalettes.end(), id) == kSkinPalettes.end()) {
    return std::nullopt;
  }
  SkinColourMap out;
  for (const SkinColour& c : kSkinColours) {
    std::string_view v = palette_value(c, id);
    if (!v.empty()) out.emplace(std::string(c.id), std::string(v));
  }
  return out;
}

std::string effective_colour(const MarketsSkinRecord& skin, std::string_view id) {
  if (auto it = skin.colors.find(id); it != skin.colors.end()) return it->second;
  const SkinColour* c = find_skin_colour(id);
  return c ? std::string(c->base) : std::string();
}

bool is_dark(const MarketsSkinRecord& skin) {
  static const SkinColourMap kDark = *markets_palette("escuro");
  return skin.colors == kDark;
}

std::map<std::string, std::string> markets_skin_vars(const MarketsSkinRecord& skin) {
  using foundation::css_mix;
  std::map<std::string, std::string> vars;
  for (const auto& [id, value] : skin.colors) {
    if (const SkinColour* c = find_skin_colour(id)) vars[std::string(c->variable)] = value;
  }
  const std::string azul = effective_colour(skin, "azul");
  if (foundation::is_dark_colour(effective_colour(skin, "odd"))) {
    vars["--mk-odd-ink"] = css_mix(azul, 32, "#ffffff");
  }
  vars["--gt-title-a"] = css_mix(azul, 78, "#ffffff");
  vars["--gt-title-b"] = azul;
  const std::string shade = css_mix(azul, 72, "#000000");
  vars["--gt-title-c"] = shade;
  vars["--gt-border"] = shade;
  return vars;
}

// ---- the view part

MarketsSkinView::MarketsSkinView(foundation::Preferences& prefs, bridge::CommandTable& commands,
                                 bridge::TopicPublisher& publisher, LadderDarkFn ladder_dark)
    : publisher_(publisher),
      ladder_dark_(std::move(ladder_dark)),
      pref_(prefs, markets_skin_spec()) {
  add_commands(commands);
  sub_ = pref_.use([this](const MarketsSkinRecord&) { publish(); });
}

void MarketsSkinView::start() { publish(); }

bool MarketsSkinView::set_colour(std::string_view id, std::optional<std::string_view> colour) {
  if (!find_skin_colour(id)) return false;
  if (colour && !foundation::is_hex_colour(*colour)) return false;
  MarketsSkinRecord skin = pref_.read();
  if (colour) {
    skin.colors[std::string(id)] = foundation::ascii_lower(*colour);
  } else if (auto it = skin.colors.find(id); it != skin.colors.end()) {
    skin.colors.erase(it);
  }
  if (skin == pref_.read()) return true;
  (void)pref_.save(skin);
  return true;
}

bool MarketsSkinView::palette(std::string_view id) {
  auto colours = markets_palette(id);
  if (!colours) return false;
  if (colours != pref_.read().colors) (void)pref_.save({std::move(*colours)});
  return true;
}

void MarketsSkinView::set_dark(bool on) {
  (void)palette(on ? "escuro" : "padrao");
  if (ladder_dark_) ladder_dark_(on);
}

protocol::MarketsSkin MarketsSkinView::skin_state() {
  const MarketsSkinRecord& skin = pref_.read();
  protocol::MarketsSkin value;
  value.colors.insert(skin.colors.begin(), skin.colors.end());
  value.vars = markets_skin_vars(skin);
  return value;
}

void MarketsSkinView::publish() {
  json value = skin_state();
  // Focus and other keys' notifications re-read too; only real changes go to the page.
  if (publisher_.current<protocol::topic::Skin>() == value) return;
  publisher_.publish<protocol::topic::Skin>(std::move(value));
}

void MarketsSkinView::add_commands(bridge::CommandTable& commands) {
  using bridge::Access;
  using bridge::CallContext;
  namespace cmd = protocol::cmd;

  commands.add<cmd::MarketsSkinColor>(
      Access::View, [this](const CallContext&, const protocol::SkinColorArgs& args,
                           bridge::Reply<protocol::MarketsSkin> reply) {
        if (!find_skin_colour(args.id)) return reply.fail("unknown colour");
        std::optional<std::string_view> colour;
        if (args.color) colour = *args.color;
        if (!set_colour(args.id, colour)) return reply.fail("invalid colour");
        reply(skin_state());
      });
  commands.add<cmd::MarketsSkinPalette>(
      Access::View, [this](const CallContext&, const protocol::PaletteArgs& args,
                           bridge::Reply<protocol::MarketsSkin> reply) {
        if (!palette(args.id)) return reply.fail("unknown palette");
        reply(skin_state());
      });
  commands.add<cmd::MarketsDark>(Access::View,
                                 [this](const CallContext&, const protocol::DarkArgs& args,
                                        bridge::Reply<bridge::Nothing> reply) {
                                   set_dark(args.on);
                                   reply(bridge::Nothing{});
                                 });
}

}  // namespace quorvane::markets
