#include "marketdata/volume_profile.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace quorvane::marketdata {
namespace {

struct MemoryCache final : VolumeCacheStorage {
  std::map<std::string, std::string> values;
  bool fail = false;
  std::optional<std::string> read(const std::string& key) override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool write(const std::string& key, const std::string& text) override {
    if (fail) return false;
    values[key] = text;
    return true;
  }
};

constexpr runtime::Millis kNow = 1'700'000'000'000;
constexpr runtime::Millis kHour = 60 * 60 * 1000;

TEST(VolumeCache, RoundTripsWithExactKeys) {
  MemoryCache cache;
  VolumeMap v;
  v[price_key(0.07)] = 12.5;
  v[price_key(0.483)] = 3;
  ASSERT_TRUE(write_volume_cache(cache, "1111", v, kNow));
  VolumeMap back = read_volume_cache(cache, "1111", kNow + kHour);
  EXPECT_EQ(back, v);
  EXPECT_EQ(back.at_price(7.0 / 100), 12.5);  // grid price k / N hits the key
}

TEST(VolumeCache, OldUnreadableOrEmptyEntriesReadAsEmpty) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"13 hours old", R"({"ts":)" + std::to_string(kNow - 13 * kHour) + R"(,"v":[[0.5,3]]})"},
      {"exactly 12 hours", R"({"ts":)" + std::to_string(kNow - 12 * kHour) + R"(,"v":[[0.5,3]]})"},
      {"no ts", R"({"v":[[0.5,3]]})"},
      {"not json", "{{"},
      {"not a list", R"({"ts":)" + std::to_string(kNow) + R"(,"v":{}})"},
  };
  for (const auto& c : cases) {
    MemoryCache cache;
    cache.values["quorvane_vol_1111"] = c.text;
    EXPECT_TRUE(read_volume_cache(cache, "1111", kNow).empty()) << c.name;
  }
  MemoryCache cache;
  cache.values["quorvane_vol_1111"] =
      R"({"ts":)" + std::to_string(kNow) + R"(,"v":[[0.5,3],["x",1],[0.6,-1],[1.5,2],[0.2]]})";
  VolumeMap v = read_volume_cache(cache, "1111", kNow);
  EXPECT_EQ(v.size(), 1u);  // bad pairs skipped, good ones kept
  EXPECT_FALSE(write_volume_cache(cache, "1111", VolumeMap{}, kNow));  // never an empty profile
}

TEST(HistoryMerge, SnapsDiscardsAndMirrors) {
  const std::vector<HistoryTrade> rows = {
      {"1111", 0.4826, 2, 10}, {"2222", 0.30, 6, 20},  {"1111", 0, 1, 5},
      {"1111", 1, 1, 5},       {"1111", 0.5, 0, 5},    {"1111", std::nullopt, 1, 5},
      {"3333", 0.5, 1, 5},     {"1111", 0.0004, 1, 5},
  };
  const std::vector<CapturedTrade> capture = {{0.5, 3, 20'000}, {0.5, 4, 20'001}};
  auto m = merge_history(rows, "1111", "2222", 0.001, capture);
  EXPECT_EQ(m.volume.at_price(0.483), 2);
  EXPECT_EQ(m.volume.at_price(0.7), 6);
  EXPECT_EQ(m.used, 2u);
  EXPECT_EQ(m.discarded, 6u);  // 0.0004 snaps to 0 and drops out
  EXPECT_EQ(m.live_already, 1u);
  EXPECT_EQ(m.live_kept, 1u);
  EXPECT_EQ(m.volume.at_price(0.5), 4);
}

}  // namespace
}  // namespace quorvane::marketdata
