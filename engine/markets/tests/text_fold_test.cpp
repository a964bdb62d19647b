#include "markets/text_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::markets {
namespace {

TEST(TextFold, LowerCaseKeepsByteLengthsAndFoldingDropsAccents) {
  struct Case {
    std::string text;
    std::string lower;
    std::string folded;
  };
  const Case cases[] = {
      {"ÁRSENAL Vs", "ársenal vs", "arsenal vs"},
      {"PRORROGAÇÃO 1º", "prorrogação 1º", "prorrogacao 1º"},
      {"ŸŻ", "ÿż", "yz"},
      {"ΑΘΗΝΑ МОСКВА", "αθηνα москва", "αθηνα москва"},
      {"Cafe\u0301 ⚽ 🏀", "cafe\u0301 ⚽ 🏀", "cafe ⚽ 🏀"},
      {"bad \xC3 \xFF\x80 end", "bad \xC3 \xFF\x80 end", "bad \xC3 \xFF\x80 end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_text(c.text), c.lower) << c.text;
    EXPECT_EQ(lower_text(c.text).size(), c.text.size()) << c.text;
    EXPECT_EQ(fold_text(c.text), c.folded) << c.text;
  }
}

}  // namespace
}  // namespace quorvane::markets
