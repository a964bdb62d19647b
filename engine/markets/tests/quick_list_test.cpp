#include "markets/quick_list.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::markets {
namespace {

using nlohmann::json;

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

TEST(QuickList, ReadsOpenMarketsAndSkipsWhatCannotOpen) {
  const json events = json::parse(R"([
    {"id": "7", "title": "Lakers vs. Celtics", "markets": [
      {"question": "Who wins?", "conditionId": "0xc1", "groupItemTitle": "",
       "outcomes": "[\"Lakers\",\"Celtics\"]", "clobTokenIds": "[\"11\",\"12\"]"},
      {"question": "Closed one", "closed": true,
       "outcomes": "[\"Yes\",\"No\"]", "clobTokenIds": "[\"13\",\"14\"]"},
      {"question": "Counts differ", "outcomes": "[\"Yes\",\"No\"]", "clobTokenIds": "[\"15\"]"},
      {"question": "Version two", "conditionId": "0xc2", "groupItemTitle": "O/U 1.5",
       "outcomes": ["Over", "Under"], "positionIds": "[\"21\",\"22\"]"},
      {"question": "Bad list", "outcomes": "not json", "clobTokenIds": "[\"1\",\"2\"]"}
    ]},
    {"id": 8, "title": "Only closed", "markets": [{"closed": true}]},
    "garbage", {"id": "9"}
  ])");
  const auto list = read_quick_list(events);
  ASSERT_EQ(list.size(), 1u);
  const auto& ev = list[0];
  EXPECT_EQ(ev.id, "7");
  ASSERT_EQ(ev.markets.size(), 2u);
  const auto& first = ev.markets[0].outcomes;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].title, "Lakers vs. Celtics — Who wins? · Lakers");
  EXPECT_EQ(first[1].token, "12");
  // Each outcome's link names the other as its opposite.
  EXPECT_NE(first[1].link.find("&opp=11&oppLabel=Lakers&cond=0xc1&ev=7"), std::string::npos);
  const auto& second = ev.markets[1].outcomes;
  EXPECT_EQ(second[0].title, "Lakers vs. Celtics — O/U 1.5 · Over");
  EXPECT_EQ(second[1].token, "22");
}

TEST(QuickList, NonListAnswerGivesNothing) {
  EXPECT_TRUE(read_quick_list(json::object()).empty());
  EXPECT_TRUE(read_quick_list(json()).empty());
  EXPECT_EQ(to_json({}), json::array());
}

}  // namespace
}  // namespace quorvane::markets
