#include "driver/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

TEST(ResetTables, InstallsTheCentre) {
  reset_tables(nullptr);
  EXPECT_EQ(star_count, 1);
  EXPECT_EQ(film_count, 0);
  EXPECT_STREQ(star_table[CENTRE].name, DEFAULT_CENTRE_NAME);
  EXPECT_EQ(star_table[CENTRE].mark, MARK_DONE);
}

TEST(ResetTables, AnEmptyCentreNameIsAGivenName) {
  reset_tables("");
  EXPECT_STREQ(star_table[CENTRE].name, "");
  reset_tables("Dorra");
  EXPECT_STREQ(star_table[CENTRE].name, "Dorra");
}

TEST(Tables, TheMatrixStartsOnALargePageWhereTheSystemHasThem) {
#if defined(__linux__)
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&link_tables) % (uintptr_t{2} << 20), 0u);
  std::error_code error;
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage", error)) {
    GTEST_SKIP() << "this kernel has no transparent large pages to advise";
  }
  EXPECT_TRUE(prefer_large_pages(&link_tables, sizeof link_tables));
#else
  GTEST_SKIP() << "large pages for the link matrix are asked for on Linux only";
#endif
}
