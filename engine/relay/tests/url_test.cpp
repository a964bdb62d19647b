#include "relay/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::relay {
namespace {

TEST(PercentDecode, EscapesOfEitherCaseAndBrokenOnesAsWritten) {
  struct Case {
    const char* in;
    std::string path;  ///< `+` kept
    std::string form;  ///< `+` a space
  };
  const Case cases[] = {
      {"%41%62", "Ab", "Ab"},
      {"%e2%82%AC", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"100%", "100%", "100%"},
      {"%4", "%4", "%4"},
      {"%%41", "%A", "%A"},
      {"%g1", "%g1", "%g1"},
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
      {"a+b%2B", "a+b+", "a b+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode(c.in), c.path) << c.in;
    EXPECT_EQ(percent_decode(c.in, Plus::space), c.form) << c.in;
  }
}

TEST(ReadQuery, PairsInOrderFormDecodedUpToTheFragment) {
  EXPECT_TRUE(read_query("/ladder").empty());
  EXPECT_TRUE(read_query("/ladder?").empty());
  EXPECT_EQ(read_query("/x?&&a=1+2&flag&b=%zz&a=3=4#c=5"),
            (QueryParams{{"a", "1 2"}, {"flag", ""}, {"b", "%zz"}, {"a", "3=4"}}));
  EXPECT_EQ(read_query("/x?k%20y=v?w"), (QueryParams{{"k y", "v?w"}}));

  const QueryParams params = read_query("/x?a=1&b=&a=2");
  EXPECT_EQ(first_value(params, "a"), "1");
  EXPECT_EQ(first_value(params, "b"), "");
  EXPECT_EQ(first_value(params, "c"), std::nullopt);
}

TEST(EncodeForm, ReadsBackThroughTheQueryReader) {
  const std::string text = "A — B · Sim & x=y+z*-._~!";
  EXPECT_EQ(encode_form_component(text), "A+%E2%80%94+B+%C2%B7+Sim+%26+x%3Dy%2Bz*-._%7E%21");
  EXPECT_EQ(first_value(read_query("/x?t=" + encode_form_component(text)), "t"), text);
}

}  // namespace
}  // namespace quorvane::relay
