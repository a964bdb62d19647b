#include "markets/ladder_link.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::markets {
namespace {

TEST(LadderLink, KeysInOrderAndFormEncoded) {
  struct Case {
    LadderLinkParts parts;
    std::string link;
  };
  const Case cases[] = {
      {{"123", "", "", "", "", ""}, "/ladder?token=123&popup=true&title="},
      {{"1", "A — B · Sim", "2", "Não", "0xab", "77"},
       "/ladder?token=1&popup=true&title=A+%E2%80%94+B+%C2%B7+Sim&opp=2&oppLabel=N%C3%A3o"
       "&cond=0xab&ev=77"},
      // An opposite outcome with an empty label still carries the label key.
      {{"1", "x&y=z", "2", "", "", ""},
       "/ladder?token=1&popup=true&title=x%26y%3Dz&opp=2&oppLabel="},
  };
  for (const auto& c : cases) EXPECT_EQ(ladder_link(c.parts), c.link);
}

TEST(LadderLink, TitleJoinsEventMarketAndSelection) {
  EXPECT_EQ(ladder_title("Lakers vs. Celtics", "Match Odds", "Lakers"),
            "Lakers vs. Celtics — Match Odds · Lakers");
}

}  // namespace
}  // namespace quorvane::markets
