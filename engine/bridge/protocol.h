// How the bridge's commands and topics are declared. Each area declares its own in
// `<area>/<area>_protocol.h`; the TypeScript module of the views is generated from those
// declarations (tools/protocol-gen), so names and shapes are typed once, here.
//
//   QV_COMMAND(WalletConnect, "wallet_connect", WalletConnectArgs, Nullable<WalletState>)
//   QV_TOPIC(Wallet, "wallet", WalletState, State)
//
// Topics come in two kinds: a State topic carries the full value, is kept and sent again
// to a page that (re)loads; a Stream topic carries deltas, never kept, never compared,
// never replayed (a reloaded page asks for a full view by a command).
#pragma once

#include <string_view>

#include "bridge/schema.h"

namespace quorvane::bridge {

using json = nlohmann::json;
using schema::Nothing;
using schema::Nullable;
using schema::OneOf;

enum class TopicKind { State, Stream };

/// A list of command or topic declarations.
template <class... T>
struct List {};

template <class... A, class... B>
constexpr List<A..., B...> operator+(List<A...>, List<B...>) {
  return {};
}

}  // namespace quorvane::bridge

/// A command the views call: wire name, argument type, answer type.
#define QV_COMMAND(Id, wire, ArgsType, ResultType) \
  struct Id {                                      \
    static constexpr std::string_view id = #Id;    \
    static constexpr std::string_view name = wire; \
    using Args = ArgsType;                         \
    using Result = ResultType;                     \
  }

/// A topic the engine pushes: wire name, value type, kind (State or Stream).
#define QV_TOPIC(Id, wire, ValueType, Kind)                                                    \
  struct Id {                                                                                  \
    static constexpr std::string_view id = #Id;                                                \
    static constexpr std::string_view name = wire;                                             \
    static constexpr ::quorvane::bridge::TopicKind kind = ::quorvane::bridge::TopicKind::Kind; \
    static constexpr bool family = false;                                                      \
    using Value = ValueType;                                                                   \
  }

/// A family of state topics named `prefix` + a key chosen at run time.
#define QV_TOPIC_FAMILY(Id, prefix, ValueType)                                                  \
  struct Id {                                                                                   \
    static constexpr std::string_view id = #Id;                                                 \
    static constexpr std::string_view name = prefix;                                            \
    static constexpr ::quorvane::bridge::TopicKind kind = ::quorvane::bridge::TopicKind::State; \
    static constexpr bool family = true;                                                        \
    using Value = ValueType;                                                                    \
  }
