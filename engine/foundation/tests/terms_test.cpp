#include "foundation/terms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::foundation {
namespace {

using bridge::json;

struct RecordCase {
  const char* name;
  json stored;  // null: nothing stored
  json normalised;
  bool accepted;
};

class TermsRecordNormalisation : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TermsRecordNormalisation, ReadsAsExpected) {
  const RecordCase& c = GetParam();
  const json* in = c.stored.is_null() ? nullptr : &c.stored;
  const json out = normalise_terms(in);
  EXPECT_EQ(out, c.normalised);
  EXPECT_EQ(terms_accepted(c.stored.is_null() ? json::object() : c.stored), c.accepted);
}

const std::string k33 = "2026-07-29" + std::string(23, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TermsRecordNormalisation,
    ::testing::Values(
        RecordCase{"nothing_stored", nullptr, {{"version", ""}, {"acceptedAt", 0}}, false},
        RecordCase{"current_version_and_time",
                   {{"version", "2026-07-29"}, {"acceptedAt", 1700000000000}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 1700000000000}},
                   true},
        RecordCase{"one_day_older_version",
                   {{"version", "2026-07-28"}, {"acceptedAt", 1700000000000}},
                   {{"version", "2026-07-28"}, {"acceptedAt", 1700000000000}},
                   false},
        RecordCase{"current_version_time_zero",
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   false},
        RecordCase{"negative_time",
                   {{"version", "2026-07-29"}, {"acceptedAt", -5}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   false},
        RecordCase{"time_as_text",
                   {{"version", "2026-07-29"}, {"acceptedAt", "1700000000000"}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   false},
        RecordCase{"fractional_time_kept",
                   {{"version", "2026-07-29"}, {"acceptedAt", 0.5}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0.5}},
                   true},
        RecordCase{"version_not_a_text",
                   {{"version", 20260729}, {"acceptedAt", 1}},
                   {{"version", ""}, {"acceptedAt", 1}},
                   false},
        RecordCase{"long_version_cut_to_32",
                   {{"version", k33}, {"acceptedAt", 1}},
                   {{"version", k33.substr(0, 32)}, {"acceptedAt", 1}},
                   false},
        // 33 two-byte characters: the cut keeps 32 whole characters, never half of one.
        RecordCase{"cut_counts_characters_not_bytes",
                   {{"version",
                     [] {
                       std::string s;
                       for (int i = 0; i < 33; ++i) s += "é";
                       return s;
                     }()},
                    {"acceptedAt", 1}},
                   {{"version",
                     [] {
                       std::string s;
                       for (int i = 0; i < 32; ++i) s += "é";
                       return s;
                     }()},
                    {"acceptedAt", 1}},
                   false},
        RecordCase{"not_an_object",
                   json::array({"2026-07-29", 5}),
                   {{"version", ""}, {"acceptedAt", 0}},
                   false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TermsLanguageNormalisation, OnlyThreeLanguagesAndPortugueseOtherwise) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"lang", "pt"}}, "pt"},   {json{{"lang", "en"}}, "en"}, {json{{"lang", "es"}}, "es"},
      {json{{"lang", "EN"}}, "pt"},   {json{{"lang", "fr"}}, "pt"}, {json{{"lang", 3}}, "pt"},
      {json{{"idioma", "es"}}, "pt"}, {json("es"), "pt"},
  };
  for (const auto& [stored, lang] : cases) {
    EXPECT_EQ(normalise_terms_lang(&stored), (json{{"lang", lang}})) << stored.dump();
  }
  EXPECT_EQ(normalise_terms_lang(nullptr), (json{{"lang", "pt"}}));
}

}  // namespace
}  // namespace quorvane::foundation
