#include "relay/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace quorvane::relay {
namespace {

TEST(Decimal, ParsesWireTextExactlyAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> micros;
  };
  const Case cases[] = {
      {"0.48", 480'000},
      {".5", 500'000},
      {"10", 10'000'000},
      {"-0.000001", -1},
      {"+3.25", 3'250'000},
      {"1e-2", 10'000},
      {"0.0000004", 0},
      {"0.0000006", 1},
      {"123456.123456", 123'456'123'456},
      {"", std::nullopt},
      {".", std::nullopt},
      {"0.5 ", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"99999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto d = Decimal::parse(c.text);
    ASSERT_EQ(d.has_value(), c.micros.has_value()) << c.text;
    if (d) {
      EXPECT_EQ(d->micros(), *c.micros) << c.text;
    }
  }
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(Decimal::from_double(0.1)->micros(), 100'000);
}

TEST(Decimal, SumsAndDifferencesStayExactWhereDoublesDrift) {
  const Decimal a = *Decimal::parse("0.1");
  const Decimal b = *Decimal::parse("0.2");
  EXPECT_EQ(a + b, *Decimal::parse("0.3"));
  EXPECT_EQ(*Decimal::parse("5.3") - *Decimal::parse("0.3"), *Decimal::parse("5"));
  EXPECT_EQ(*Decimal::parse("10") * *Decimal::parse("0.55"), *Decimal::parse("5.5"));
  EXPECT_EQ((kOne - *Decimal::parse("0.43")).to_double(), 0.57);
  EXPECT_TRUE(Decimal::parse("0.999999")->is_price());
  EXPECT_FALSE(kOne.is_price());
}

TEST(Decimal, PrintsTheShortestText) {
  for (const char* text : {"0", "0.48", "10", "-0.000001", "123.4", "-7"}) {
    EXPECT_EQ(Decimal::parse(text)->text(), text);
  }
  EXPECT_EQ(Decimal::parse("1.500")->text(), "1.5");
}

}  // namespace
}  // namespace quorvane::relay
