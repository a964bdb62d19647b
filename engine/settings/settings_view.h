// The settings page's rules in one window: the transport mode and the favourites scope
// (both preferences every window follows) and the outside addresses the views link to.
//
// Commands (Access::View):
//   transport_mode_set {mode}     -> {mode, options}
//   favorites_scope_set {scope}   -> {scope}
// Topics: "transport" {mode, options: [{mode, title, desc}]} (text keys),
//         "favorites_scope" {scope}, "links" {keyReveal, terms}.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "foundation/preferences.h"
#include "relay/transport_mode.h"
#include "settings/links.h"

namespace quorvane::settings {

/// The transport topic's value for a mode.
[[nodiscard]] bridge::json transport_state(relay::TransportMode mode);

/// "tipo" only when the stored favourites record says so; "jogo" otherwise.
[[nodiscard]] std::string_view favorites_scope(const std::string* stored);
/// The stored record with its scope replaced; an unreadable one starts from the defaults.
[[nodiscard]] std::string with_favorites_scope(const std::string* stored, std::string_view scope);

/// The links topic's value.
[[nodiscard]] bridge::json links_state(const LinkOrigins& origins);

class SettingsView {
 public:
  /// Everything given must outlive this object.
  SettingsView(foundation::Preferences& prefs, const LinkOrigins& origins,
               bridge::CommandTable& commands, bridge::TopicPublisher& publisher);
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

 private:
  void publish_transport();
  void publish_scope();
  void add_commands(bridge::CommandTable& commands);

  foundation::Preferences& prefs_;
  bridge::TopicPublisher& publisher_;
  foundation::Subscription sub_;
};

}  // namespace quorvane::settings
