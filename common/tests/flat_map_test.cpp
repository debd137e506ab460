// The sorted-vector map against std::map: the same entries in the same order
// after the same insertions, whatever order the keys come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "common/flat_map.h"

namespace {

TEST(FlatMap, MatchesStdMapOverRandomInsertions) {
  std::mt19937 random(16);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    qz::FlatMap<uint16_t, int> flat;
    std::map<uint16_t, int> model;
    for (int i = 0; i < 300; ++i) {
      uint16_t key = uint16_t(random() % (round + 1 < 10 ? 8u << round : 65536u));
      if (random() % 2) {
        auto [it, fresh] = flat.try_emplace(key, i);
        auto [model_it, model_fresh] = model.try_emplace(key, i);
        EXPECT_EQ(fresh, model_fresh);
        EXPECT_EQ(it->second, model_it->second);
      } else {
        flat[key] += i;
        model[key] += i;
      }
    }
    ASSERT_EQ(flat.size(), model.size());
    auto m = model.begin();
    for (const auto& [key, value] : flat) {
      EXPECT_EQ(key, m->first);
      EXPECT_EQ(value, m->second);
      ++m;
    }
  }
}

TEST(FlatMap, LookupFindsOnlyWhatIsThere) {
  qz::FlatMap<uint32_t, float> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(7), map.end());
  map[7] = 1.5f;
  map[3] = 2.5f;
  map[0xffffffffu] = 3.5f;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.begin()->first, 3u);
  EXPECT_EQ(map.at(7), 1.5f);
  EXPECT_EQ(map.at(0xffffffffu), 3.5f);
  EXPECT_EQ(map.find(4), map.end());
  // try_emplace leaves a present entry as it is.
  auto [it, fresh] = map.try_emplace(3, 9.0f);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(it->second, 2.5f);
}

// A key that is not there stops the process through the fatal path, with
// one line, as every failure of the system does.
TEST(FlatMapDeathTest, AtOfAMissingKeyIsFatal) {
  qz::FlatMap<uint32_t, float> map;
  map[7] = 1.5f;
  EXPECT_EXIT(map.at(4), ::testing::ExitedWithCode(1), "^FlatMap::at: no entry has the key\n$");
}

}  // namespace
