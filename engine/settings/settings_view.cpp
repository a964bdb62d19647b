#include "settings/settings_view.h"

#include <array>

#include "foundation/preference_keys.h"
#include "settings/settings_protocol.h"

namespace quorvane::settings {
namespace {

using bridge::CallContext;
using bridge::CallResult;
using bridge::json;
using bridge::ReplyFn;

constexpr std::array kTransportOrder = {
    relay::TransportMode::indirect, relay::TransportMode::automatic, relay::TransportMode::direct};

const std::string* text_arg(const json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The record belongs to the markets list: its fields keep their order and content.
nlohmann::ordered_json favorites_record(const std::string* stored) {
  if (stored != nullptr) {
    auto parsed = nlohmann::ordered_json::parse(*stored, nullptr, false);
    if (parsed.is_object()) return parsed;
  }
  return {{"leagues", json::array()},
          {"games", json::object()},
          {"markets", json::object()},
          {"types", json::array()}};
}

}  // namespace

json transport_state(relay::TransportMode mode) {
  json options = json::array();
  for (const auto option : kTransportOrder) {
    const std::string id(relay::to_string(option));
    const std::string base = "config.conexao.opcoes." + id;
    options.push_back({{"mode", id}, {"title", base + ".titulo"}, {"desc", base + ".desc"}});
  }
  return {{"mode", std::string(relay::to_string(mode))}, {"options", std::move(options)}};
}

std::string_view favorites_scope(const std::string* stored) {
  if (stored == nullptr) return "jogo";
  const auto parsed = json::parse(*stored, nullptr, false);
  if (!parsed.is_object()) return "jogo";
  const auto it = parsed.find("escopo");
  return it != parsed.end() && *it == "tipo" ? "tipo" : "jogo";
}

std::string with_favorites_scope(const std::string* stored, std::string_view scope) {
  auto record = favorites_record(stored);
  record["escopo"] = scope;
  return record.dump();
}

json links_state(const LinkOrigins& origins) {
  const ExternalLinks links = links_on(origins);
  return {{"keyReveal", links.key_reveal},
          {"terms", {links.terms_of_use, links.privacy, links.geo_restrictions}}};
}

SettingsView::SettingsView(foundation::Preferences& prefs, const LinkOrigins& origins,
                           bridge::CommandTable& commands, bridge::TopicPublisher& publisher)
    : prefs_(prefs), publisher_(publisher) {
  // Other windows change both preferences too; this one follows.
  sub_ = prefs_.listen([this](const foundation::PrefChange& change) {
    if (change.concerns(foundation::keys::transport)) publish_transport();
    if (change.concerns(foundation::keys::market_favorites)) publish_scope();
  });
  publisher_.publish<protocol::topic::Links>(links_state(origins));
  publish_transport();
  publish_scope();
  add_commands(commands);
}

void SettingsView::publish_transport() {
  publisher_.publish<protocol::topic::Transport>(
      transport_state(relay::read_transport_mode(prefs_.raw())));
}

void SettingsView::publish_scope() {
  publisher_.publish<protocol::topic::FavoritesScope>(
      {{"scope", favorites_scope(prefs_.raw().peek(foundation::keys::market_favorites))}});
}

void SettingsView::add_commands(bridge::CommandTable& commands) {
  using bridge::Access;
  commands.add<protocol::cmd::TransportModeSet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* mode = text_arg(args, "mode");
        if (mode == nullptr || (*mode != "indirect" && *mode != "auto" && *mode != "direct")) {
          return reply(CallResult::failure("transport_mode_set: mode must be a transport mode"));
        }
        if (!relay::store_transport_mode(prefs_.raw(), relay::parse_transport_mode(*mode))) {
          return reply(CallResult::failure("transport_mode_set: the store refused the mode"));
        }
        // A window does not hear its own raw writes.
        publish_transport();
        reply(CallResult::success(publisher_.current<protocol::topic::Transport>()));
      });
  commands.add<protocol::cmd::FavoritesScopeSet>(
      Access::View, [this](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* scope = text_arg(args, "scope");
        if (scope == nullptr || (*scope != "jogo" && *scope != "tipo")) {
          return reply(CallResult::failure("favorites_scope_set: scope must be jogo or tipo"));
        }
        // Read at the moment of the call, so favourites starred since are kept.
        const std::string* stored = prefs_.raw().peek(foundation::keys::market_favorites);
        const std::string text = with_favorites_scope(stored, *scope);
        if (prefs_.raw().set(foundation::keys::market_favorites, text) !=
            foundation::SetResult::Ok) {
          return reply(CallResult::failure("favorites_scope_set: the store refused the record"));
        }
        publish_scope();
        reply(CallResult::success(json{{"scope", *scope}}));
      });
}

}  // namespace quorvane::settings
