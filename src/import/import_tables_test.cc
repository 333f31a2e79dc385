// The key index past the growth of its first tables: every key keeps its row.
#include "import/import_tables.h"

#include <gtest/gtest.h>

#include <string>

TEST(KeyIndex, RowsSurviveEveryGrowth) {
  KeyIndex index;
  constexpr uint64_t KEYS = 5000;  // the first table of slots is doubled three times
  auto key_of = [](uint64_t row) { return "nm" + std::to_string(row * 7919); };
  for (uint64_t row = 0; row < KEYS; ++row) {
    const std::string key = key_of(row);
    bool added = false;
    ASSERT_EQ(add_key(index, key.data(), key.size(), &added), row);
    ASSERT_TRUE(added);
    // At most half full, so that a search always meets an empty slot.
    ASSERT_GE(index.slots.size(), 2 * key_count(index));
  }
  for (uint64_t row = 0; row < KEYS; ++row) {
    const std::string key = key_of(row);
    bool added = true;
    EXPECT_EQ(find_key(index, key.data(), key.size()), static_cast<int64_t>(row)) << key;
    EXPECT_EQ(add_key(index, key.data(), key.size(), &added), row) << key;
    EXPECT_FALSE(added) << key;
  }
  const std::string absent = "nm1";
  EXPECT_EQ(find_key(index, absent.data(), absent.size()), -1);
  EXPECT_EQ(key_count(index), KEYS);
}
