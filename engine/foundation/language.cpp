#include "foundation/language.h"

namespace quorvane::foundation {

json normalise_language(const json* parsed) {
  bool en = parsed != nullptr && parsed->is_object() && parsed->contains("lang") &&
            (*parsed)["lang"] == "en";
  return json{{"lang", en ? "en" : std::string(kDefaultLanguage)}};
}

PrefSpec<json> language_spec() { return json_spec(keys::lang, normalise_language); }

}  // namespace quorvane::foundation
