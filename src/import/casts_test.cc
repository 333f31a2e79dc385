// Casts put together from credits read in any order.
#include "import/casts.h"

#include <gtest/gtest.h>

#include <vector>

#include "import/import_tables.h"

TEST(Casts, OrderedByOrderingEachPersonOnce) {
  reset_import_tables();
  title_table.assign(3, ImportFilm{{0, 0}, 0, 0, {0, 0}});
  person_table.assign(4, ImportPerson{{0, 0}, true, 0, {0, 0}});
  credit_table = {
      {2, 0, 7}, {0, 3, 2}, {2, 1, 1}, {0, 1, 1}, {2, 0, 3},  // person 0 twice in film 2: kept at ordering 3
      {2, 2, 5}, {0, 2, 2},                                     // a tie in film 0: read order decides
  };
  EXPECT_EQ(build_casts(), 1u);
  EXPECT_TRUE(credit_table.empty());
  auto cast_of = [](uint32_t film) {
    const ImportFilm& entry = title_table[film];
    return std::vector<uint32_t>(cast_table.begin() + static_cast<std::ptrdiff_t>(entry.cast_begin),
                                 cast_table.begin() + static_cast<std::ptrdiff_t>(entry.cast_begin + entry.cast_count));
  };
  EXPECT_EQ(cast_of(0), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(cast_of(1), (std::vector<uint32_t>{}));
  EXPECT_EQ(cast_of(2), (std::vector<uint32_t>{1, 0, 2}));
  std::vector<uint32_t> credits;
  for (const ImportPerson& person : person_table) credits.push_back(person.credits);
  EXPECT_EQ(credits, (std::vector<uint32_t>{1, 2, 2, 1}));
}

// A cast past the length where sorting takes shortcuts: equal orderings keep
// the order the credits were read in.
TEST(Casts, TiesInALargeCastKeepTheReadOrder) {
  reset_import_tables();
  title_table.assign(1, ImportFilm{{0, 0}, 0, 0, {0, 0}});
  constexpr uint32_t CAST = 40;
  person_table.assign(CAST, ImportPerson{{0, 0}, true, 0, {0, 0}});
  std::vector<uint32_t> read_order;
  for (uint32_t i = 0; i < CAST; ++i) {
    const uint32_t person = (i * 7) % CAST;  // every person once, not in row order
    credit_table.push_back({0, person, i % 2 == 0 ? 1 : 2});
    if (i % 2 == 0) read_order.push_back(person);
  }
  for (uint32_t i = 1; i < CAST; i += 2) read_order.push_back((i * 7) % CAST);
  EXPECT_EQ(build_casts(), 0u);
  EXPECT_EQ(cast_table, read_order);
}
