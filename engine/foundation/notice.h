// What the views tell the trader: a text of the dictionaries with its arguments, or a text
// as it came (a server's own words); and a notice, the title and description of a toast.
// The engine formats numbers in the arguments for the window's language; the page only
// fills the holes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::foundation {

struct Phrase {
  std::string key;  ///< dictionary key; empty when `text` is the whole phrase
  /// Fill the key's holes {0}, {1}, … in order: a text, or a phrase of its own as
  /// {key, args} (a hole whose words depend on the language).
  std::vector<nlohmann::json> args;
  std::string text;  ///< a text as it came, when `key` is empty

  [[nodiscard]] static Phrase of(std::string key, std::vector<std::string> args = {}) {
    return Phrase{std::move(key), {args.begin(), args.end()}, {}};
  }
  [[nodiscard]] static Phrase nested(std::string key, std::vector<nlohmann::json> args) {
    return Phrase{std::move(key), std::move(args), {}};
  }
  [[nodiscard]] static Phrase literal(std::string text) { return Phrase{{}, {}, std::move(text)}; }
  [[nodiscard]] bool empty() const { return key.empty() && text.empty(); }
  friend bool operator==(const Phrase&, const Phrase&) = default;
};

/// {key, args, text}.
[[nodiscard]] inline nlohmann::json to_json(const Phrase& phrase) {
  return nlohmann::json{{"key", phrase.key}, {"args", phrase.args}, {"text", phrase.text}};
}
/// A phrase as a hole of another: {key, args}.
[[nodiscard]] inline nlohmann::json as_arg(const Phrase& phrase) {
  return nlohmann::json{{"key", phrase.key}, {"args", phrase.args}};
}

struct Notice {
  Phrase title;
  /// Shown joined with " · ".
  std::vector<Phrase> description;
  bool destructive = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

/// A notice as a toast topic carries it, {seq, title, description, destructive}; the view
/// shows each `seq` once.
[[nodiscard]] inline nlohmann::json toast_json(const Notice& notice, std::uint64_t seq) {
  nlohmann::json description = nlohmann::json::array();
  for (const Phrase& p : notice.description) description.push_back(to_json(p));
  return nlohmann::json{{"seq", seq},
                        {"title", to_json(notice.title)},
                        {"description", std::move(description)},
                        {"destructive", notice.destructive}};
}

}  // namespace quorvane::foundation
