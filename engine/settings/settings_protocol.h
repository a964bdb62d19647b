// The commands and topics of the settings page's own rules: the transport mode, the
// favourites scope, and the addresses of the outside pages the views link to.
#pragma once

#include <string>
#include <vector>

#include "bridge/protocol.h"

namespace quorvane::settings::protocol {

using bridge::OneOf;

using TransportMode = OneOf<"indirect", "auto", "direct">;

/// A mode with the text keys of its title and description.
struct TransportOption {
  TransportMode mode;
  std::string title;
  std::string desc;
};
QV_SCHEMA(TransportOption, mode, title, desc)

/// The stored mode and every mode in display order.
struct TransportState {
  TransportMode mode;
  std::vector<TransportOption> options;
};
QV_SCHEMA(TransportState, mode, options)

struct TransportArgs {
  TransportMode mode;
};
QV_SCHEMA(TransportArgs, mode)

using FavoritesScope = OneOf<"jogo", "tipo">;
struct ScopeArgs {
  FavoritesScope scope;
};
QV_SCHEMA(ScopeArgs, scope)
struct ScopeState {
  FavoritesScope scope;
};
QV_SCHEMA(ScopeState, scope)

/// Addresses on the origins the host lets the views open.
struct ExternalLinks {
  std::string keyReveal;
  /// Terms of use, privacy policy, geographic restrictions, in that order.
  std::vector<std::string> terms;
};
QV_SCHEMA(ExternalLinks, keyReveal, terms)

namespace cmd {
/// Stores the mode; every window follows.
QV_COMMAND(TransportModeSet, "transport_mode_set", TransportArgs, TransportState);
/// Replaces the scope in the favourites record, keeping the rest of the record.
QV_COMMAND(FavoritesScopeSet, "favorites_scope_set", ScopeArgs, ScopeState);
}  // namespace cmd

namespace topic {
QV_TOPIC(Transport, "transport", TransportState, State);
QV_TOPIC(FavoritesScope, "favorites_scope", ScopeState, State);
QV_TOPIC(Links, "links", ExternalLinks, State);
}  // namespace topic

using Commands = bridge::List<cmd::TransportModeSet, cmd::FavoritesScopeSet>;
using Topics = bridge::List<topic::Transport, topic::FavoritesScope, topic::Links>;

}  // namespace quorvane::settings::protocol
