#include "foundation/language.h"

#include <gtest/gtest.h>

namespace quorvane::foundation {
namespace {

TEST(Language, OnlyExactlyEnglishIsEnglishAndTheLocaleFollowsTheLanguage) {
  const std::pair<json, const char*> cases[] = {
      {json{{"lang", "en"}}, "en"}, {json{{"lang", "es"}}, "pt"}, {json{{"lang", "EN"}}, "pt"},
      {json::object(), "pt"},       {json(nullptr), "pt"},        {json("en"), "pt"},
  };
  for (const auto& [stored, lang] : cases) {
    const json read = normalise_language(&stored);
    EXPECT_EQ(read, (json{{"lang", lang}})) << stored;
    EXPECT_EQ(locale_tag(read["lang"].get<std::string>()),
              std::string_view(lang) == "en" ? "en-US" : "pt-BR")
        << stored;
  }
  EXPECT_EQ(normalise_language(nullptr), (json{{"lang", "pt"}}));
}

}  // namespace
}  // namespace quorvane::foundation
