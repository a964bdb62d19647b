#include "ladder/ladder_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace quorvane::ladder {
namespace {

struct Case {
  double x;
  const char* text;
};

TEST(LadderFormat, CompactAmount) {
  const Case cases[] = {{0, "0"},
                        {850, "850"},
                        {999.4, "999"},
                        {1'000, "1.0K"},
                        {1'500, "1.5K"},
                        {12'340, "12.3K"},
                        {999'999, "1000.0K"},
                        {1'000'000, "1.0M"},
                        {12'300'000, "12.3M"}};
  for (const auto& c : cases) EXPECT_EQ(compact_amount(c.x), c.text) << c.x;
}

TEST(LadderFormat, BookAmountGroupsByLocaleBelowTenThousand) {
  struct LocaleCase {
    double x;
    const char* pt;
    const char* en;
  };
  const LocaleCase cases[] = {
      {12, "12", "12"},           {999.6, "1.000", "1,000"},
      {1'234, "1.234", "1,234"},  {9'999.4, "9.999", "9,999"},
      {10'000, "10.0K", "10.0K"}, {1'234'567, "1.2M", "1.2M"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_amount(c.x, NumberLocale::pt), c.pt) << c.x;
    EXPECT_EQ(book_amount(c.x, NumberLocale::en), c.en) << c.x;
  }
  EXPECT_EQ(locale_for_language("en"), NumberLocale::en);
  EXPECT_EQ(locale_for_language("pt"), NumberLocale::pt);
  EXPECT_EQ(locale_for_language(""), NumberLocale::pt);
}

TEST(LadderFormat, VolumeAmount) {
  const Case cases[] = {
      {0, ""},
      {-5, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {0.4, "0"},
      {0.5, "1"},
      {9'999.4, "9999"},
      {10'000, "10.00K"},
      {9'999.5, "9.999K"},  // 9.9995 is stored just below the half
      {12'350, "12.35K"},
      {123'456, "123.5K"},
      {999'949, "999.9K"},
      {999'950, "1.000M"},
      {1'000'000, "1.000M"},
      {1'234'567, "1.235M"},
      {123'456'789, "123.5M"},
      {9'999'400'000, "9999M"},
      {12'000'000'000, "12000M"},
      {12'345'600'000, "12346M"},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_amount(c.x), c.text) << c.x;
}

TEST(LadderFormat, PnlAndOddTexts) {
  const Case pnl[] = {{1.234, "1.23"},   {-1.25, "-1.25"}, {0, "0.00"},      {-0.001, "0.00"},
                      {99.994, "99.99"}, {100, "100"},     {-123.6, "-124"}, {2'500.4, "2500"}};
  for (const auto& c : pnl) EXPECT_EQ(pnl_text(c.x), c.text) << c.x;
  EXPECT_EQ(odd_text(0.5, 2), "2.00");
  EXPECT_EQ(odd_text(0.3, 2), "3.33");
  EXPECT_EQ(odd_text(0.001, 3), "1000.000");
  EXPECT_EQ(odd_text(0, 2), "");
  // Money amounts from a broken feed still read as text.
  EXPECT_EQ(pnl_text(1e300).size(), 301u);
}

// The texts round exactly as printf does, ties included (0.125 is exact in binary: "0.12").
TEST(LadderFormat, RoundingMatchesPrintf) {
  EXPECT_EQ(pnl_text(0.125), "0.12");
  EXPECT_EQ(pnl_text(0.375), "0.38");
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> price(0.0001, 0.9999);
  std::uniform_real_distribution<double> money(-150, 150);
  char want[64];
  for (int i = 0; i < 20'000; ++i) {
    const double p = price(rng);
    const int d = 2 + (i & 1);
    std::snprintf(want, sizeof want, "%.*f", d, 1.0 / p);
    ASSERT_EQ(odd_text(p, d), want) << p;
    const double m = money(rng);
    std::snprintf(want, sizeof want, "%.*f", std::fabs(m) >= 100 ? 0 : 2, m);
    const std::string got = pnl_text(m);
    // printf keeps the sign of a negative that rounds to zero; the ladder drops it.
    ASSERT_EQ(got, std::string(want) == "-0.00" ? "0.00" : want) << m;
  }
}

}  // namespace
}  // namespace quorvane::ladder
