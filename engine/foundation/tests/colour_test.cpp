#include "foundation/colour.h"

#include <gtest/gtest.h>

namespace quorvane::foundation {
namespace {

TEST(Colour, HexColoursAreThreeOrSixDigitsAfterTheHash) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"#abc", true},  {"#A1b2C3", true},   {"#12345", false},   {"abc", false},
      {"#ggg", false}, {" #123456", false}, {"#1234567", false}, {"#", false},
      {"", false},     {"##12345", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_hex_colour(c.text), c.ok) << c.text;
}

TEST(Colour, DarkIsBrightnessAtMost140AndInkContrastsWithIt) {
  struct Case {
    const char* colour;
    bool dark;
    const char* ink;
  };
  const Case cases[] = {
      {"#8c8c8c", true, "#f2f2f2"},  // exactly 140
      {"#8d8d8d", false, "#0d0d0d"}, {"#fff", false, "#0d0d0d"}, {"#243040", true, "#f2f2f2"},
      {"#eaf3fc", false, "#0d0d0d"}, {"#00F", true, "#f2f2f2"},  // blue weighs little
      {"#0f0", false, "#0d0d0d"},                                // green weighs most
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_dark_colour(c.colour), c.dark) << c.colour;
    EXPECT_EQ(contrast_ink(c.colour), c.ink) << c.colour;
  }
  EXPECT_FALSE(is_dark_colour("black"));
  EXPECT_EQ(contrast_ink("#12345"), std::nullopt);
  EXPECT_EQ(brightness("#ff0000"), 299 * 255 / 1000.0);
}

TEST(Colour, MixIsCssColorMixInSrgb) {
  EXPECT_EQ(css_mix("var(--gt-ink)", 4.3, "var(--gt-paper)"),
            "color-mix(in srgb, var(--gt-ink) 4.3%, var(--gt-paper))");
  EXPECT_EQ(css_mix("#2f6fb5", 78, "#ffffff"), "color-mix(in srgb, #2f6fb5 78%, #ffffff)");
}

}  // namespace
}  // namespace quorvane::foundation
