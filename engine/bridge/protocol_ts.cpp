#include "bridge/protocol_ts.h"

#include <cctype>
#include <map>
#include <set>
#include <stdexcept>

namespace quorvane::bridge {

namespace {

using schema::Kind;
using schema::Type;

class Writer {
 public:
  std::string ts(const Type& t) {
    switch (t.kind) {
      case Kind::Unknown:
        return "unknown";
      case Kind::Null:
        return "null";
      case Kind::Bool:
        return "boolean";
      case Kind::Number:
        return "number";
      case Kind::String:
        return "string";
      case Kind::Literals: {
        std::string out;
        for (auto v : t.literals) out += (out.empty() ? "'" : " | '") + std::string(v) + "'";
        return out;
      }
      case Kind::Array: {
        std::string item = ts(t.item());
        return item.find(' ') != std::string::npos ? "(" + item + ")[]" : item + "[]";
      }
      case Kind::Record:
        return "Record<string, " + ts(t.item()) + ">";
      case Kind::Nullable:
        return ts(t.item()) + " | null";
      case Kind::Object:
        declare(t);
        return std::string(t.name);
    }
    return "unknown";
  }

  std::string types() const {
    std::string out;
    for (const auto& [name, text] : declared_) out += text;
    return out;
  }

 private:
  void declare(const Type& t) {
    auto [it, fresh] = owners_.emplace(t.name, &t);
    if (!fresh) {
      if (it->second != &t)
        throw std::logic_error("two declared types are named " + std::string(t.name));
      return;
    }
    std::string text = "export type " + std::string(t.name) + " = {\n";
    for (const auto& f : t.fields) {
      text += "  " + std::string(f.name) + (f.optional ? "?: " : ": ") + ts(f.type()) + ";\n";
    }
    text += "};\n\n";
    declared_.emplace(std::string(t.name), std::move(text));
  }

  std::map<std::string_view, const Type*> owners_;
  std::map<std::string, std::string> declared_;  // by name, so the output is stable
};

std::string pascal_case(std::string_view wire) {
  std::string out = camel_case(wire);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

bool all_optional(const Type& t) {
  if (t.kind != Kind::Object) return false;
  for (const auto& f : t.fields)
    if (!f.optional) return false;
  return true;
}

}  // namespace

std::string camel_case(std::string_view wire) {
  std::string out;
  bool upper = false;
  for (char c : wire) {
    if (c == '_' || c == '.' || c == ':' || c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::string render_typescript(const ProtocolInfo& protocol) {
  Writer w;
  std::set<std::string_view> names;
  for (const auto& c : protocol.commands) {
    if (!names.insert(c.name).second)
      throw std::logic_error("command " + std::string(c.name) + " declared twice");
  }
  std::set<std::string_view> topic_names;
  for (const auto& t : protocol.topics) {
    if (!topic_names.insert(t.name).second)
      throw std::logic_error("topic " + std::string(t.name) + " declared twice");
  }

  std::string commands;
  for (const auto& c : protocol.commands) {
    const std::string fn = camel_case(c.name);
    const std::string result = w.ts(*c.result);
    commands += "export function " + fn;
    if (c.args->kind == Kind::Null) {
      commands +=
          "(): Promise<" + result + "> {\n  return call('" + std::string(c.name) + "');\n}\n";
    } else {
      const std::string args = w.ts(*c.args);
      commands += "(args: " + args + (all_optional(*c.args) ? " = {}" : "") + "): Promise<" +
                  result + "> {\n  return call('" + std::string(c.name) + "', args);\n}\n";
    }
  }

  std::string topics = "export const TOPICS = {\n";
  std::string hooks;
  for (const auto& t : protocol.topics) {
    const std::string value = w.ts(*t.value);
    const std::string wire(t.name);
    const std::string pascal = pascal_case(t.name);
    topics += "  " + camel_case(t.name) + ": '" + wire + "',\n";
    if (t.kind == TopicKind::Stream) {
      hooks += "/** Deltas only: never replayed; a fresh page asks for a full view. */\n";
      hooks += "export function on" + pascal + "Stream(fn: (value: " + value +
               ") => void): () => void {\n  return listen('" + wire +
               "', fn as (value: unknown) => void);\n}\n";
    } else if (t.family) {
      hooks += "export function use" + pascal + "Topic(key: string): " + value +
               " | null {\n  return useTopic<" + value + " | null>('" + wire +
               "' + key, null);\n}\n";
    } else {
      hooks += "export function use" + pascal + "Topic(): " + value +
               " | null {\n  return useTopic<" + value + " | null>('" + wire + "', null);\n}\n";
      hooks += "export function subscribe" + pascal + "Topic(fn: (value: " + value +
               ") => void): () => void {\n  return subscribe('" + wire +
               "', fn as (value: unknown) => void);\n}\n";
    }
  }
  topics += "} as const;\n";

  return "// Generated by tools/protocol-gen from the engine's protocol declarations; do not "
         "edit.\n"
         "// The views call the engine only through these functions.\n"
         "import { useTopic } from './hooks';\n"
         "import { call, listen, subscribe } from './transports';\n\n" +
         w.types() + commands + "\n" + topics + "\n" + hooks;
}

}  // namespace quorvane::bridge
