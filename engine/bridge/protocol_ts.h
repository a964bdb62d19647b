// Writes the views' TypeScript module from protocol declarations: one typed function per
// command, typed hooks per topic, and a type per declared struct.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol.h"

namespace quorvane::bridge {

struct CommandInfo {
  std::string_view name;
  const schema::Type* args;
  const schema::Type* result;
};

struct TopicInfo {
  std::string_view name;
  TopicKind kind;
  bool family;
  const schema::Type* value;
};

struct ProtocolInfo {
  std::vector<CommandInfo> commands;
  std::vector<TopicInfo> topics;
};

template <class... C>
void add_commands(ProtocolInfo& out, List<C...>) {
  (out.commands.push_back(
       {C::name, &schema::type_of<typename C::Args>(), &schema::type_of<typename C::Result>()}),
   ...);
}

template <class... T>
void add_topics(ProtocolInfo& out, List<T...>) {
  (out.topics.push_back({T::name, T::kind, T::family, &schema::type_of<typename T::Value>()}), ...);
}

/// `ladder_cancel_at` → `ladderCancelAt`, `ladder.rows` → `ladderRows`, `pref:` → `pref`.
[[nodiscard]] std::string camel_case(std::string_view wire);

/// The module text. Throws std::logic_error when two declarations share a wire name or
/// two different structs share a type name.
[[nodiscard]] std::string render_typescript(const ProtocolInfo& protocol);

}  // namespace quorvane::bridge
