#include "loading/star_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "../tests/test_support.h"
#include "driver/tables.h"

namespace {

// What star_index tells names apart by before it compares their bytes: the
// first slot of the probe run, the name's length and the tag kept in the slot
// (the hash's top 10 bits). Names with equal keys collide fully.
uint64_t index_key(const std::string& name) {
  const uint64_t hash = star_name_hash(name.data(), name.size());
  const uint64_t slot = hash & (STAR_INDEX_SIZE - 1);
  const uint64_t tag = hash >> 54;
  return (tag << 48 | slot) ^ uint64_t{name.size()} << 16;
}

// The first two generated names with the same key, all of one length so that
// only their bytes can tell them apart: a birthday search.
std::pair<std::string, std::string> colliding_names() {
  std::unordered_map<uint64_t, std::string> seen;
  for (int i = 0;; ++i) {
    std::string number = std::to_string(i);
    std::string name = "Star" + std::string(8 - number.size(), '0') + number;
    const auto [at, added] = seen.emplace(index_key(name), name);
    if (!added) return {at->second, name};
  }
}

}  // namespace

TEST(InternStar, NamesWhoseHashesCollideStayTwoStars) {
  const auto [first, second] = colliding_names();
  ASSERT_NE(first, second);
  reset_tables(nullptr);
  EXPECT_EQ(intern_star(first.c_str(), "film file", "films.txt"), 1);
  ASSERT_EQ(intern_star(second.c_str(), "film file", "films.txt"), 2);
  EXPECT_EQ(intern_star(second.c_str(), "stars file", "stars.txt"), 2);
  EXPECT_EQ(intern_star(first.c_str(), "stars file", "stars.txt"), 1);
  EXPECT_EQ(star_count, 3);
  EXPECT_EQ(star_table[2].name, second);

  // A whole run: one link to the first, two to the second, each reported by its own name.
  const std::string films = "%%DATABASE\n[A] Yund " + first + " [B] " + first + " " + second + "\n";
  const ToolRun run = run_tool({path_with(films), path_with(second + "\n" + first + "\n")});
  EXPECT_EQ(run.status, 0);
  const std::string pad(13, ' ');
  EXPECT_EQ(run.output.substr(0, run.output.find("Initialization:\t")),
            "\n----  Here comes the result for Yund  ----\n\n"
            "yund (" + second + ") = 2\n" + pad + "[B] (2)\t*" + first + "\t+" + second + "\n" +
            pad + "[A] (1)\t*Yund\t+" + first + "\n\n"
            "yund (" + first + ") = 1\n" + pad + "[A] (1)\t*Yund\t+" + first + "\n\n");
}
