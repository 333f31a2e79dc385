#include "driver/tables.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// The heap is measured with glibc's mallinfo2, which came with glibc 2.33.
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define YUND_MEASURES_HEAP 1
#include <malloc.h>
#include <unistd.h>
#endif

#include "test_support.h"
#include "driver/helping_threads.h"
#include "driver/large_pages.h"
#include "driver/run_stop.h"
#include "search/separation_search.h"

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

TEST(ResetTables, GivesBackWhatARunPastTheFixedTablesTook) {
#if !defined(YUND_MEASURES_HEAP)
  GTEST_SKIP() << "the heap and the mapped storage are measured through glibc 2.33 or later and /proc";
#elif defined(YUND_UNDER_SANITIZER)
  GTEST_SKIP() << "a sanitizer keeps freed storage aside and serves it itself";
#else
  // Heap bytes in use, and the bytes of the process's mappings other than
  // the heap's own.
  const auto heap_in_use = [] {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
  };
  const auto mapped = [] {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    if (statm != nullptr) std::fclose(statm);
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) - heap.arena - heap.hblkhd;
  };
  // 200,000 stars: every table grows past its fixed storage, through heap
  // storage and then mapped storage, and the loading gives back storage
  // that the links reuse or leave spare.
  std::string films = "%%DATABASE\n[A] Yund";
  for (int k = 1; k <= 200000; ++k) films += " S" + std::to_string(k);
  films += "\n[B] S5 S7\n";
  const auto run_once = [&films] {
    load_inputs(films, "S7\nS200000\n");
    run_search();
    reset_tables(nullptr);
  };
  const size_t mapped_before = mapped();
  run_once();
  EXPECT_LE(mapped(), mapped_before + (size_t{1} << 20)) << "mapped storage outlives its run";
  // A first run sets up some heap storage for good (lists of blocks, the
  // index's scratch); no later run adds to it.
  const size_t heap_before = heap_in_use();
  run_once();
  EXPECT_LE(heap_in_use(), heap_before + (size_t{64} << 10)) << "the heap grows with every run";
  std::printf("[ memory   ] mapped %zu -> %zu bytes, heap %zu -> %zu bytes\n", mapped_before, mapped(), heap_before,
              heap_in_use());
#endif
}

TEST(TestSwitches, AreBackAsTheyWereWhenTheirScopeEndsFailedOrNot) {
  EXPECT_NONFATAL_FAILURE(
      {
        const SwitchesSet switches({.sparse_links = true, .count_limit = 4, .threads_refused = true});
        ADD_FAILURE() << "an assertion fails on the way";
      },
      "an assertion fails on the way");
  EXPECT_FALSE(sparse_links_forced);
  EXPECT_EQ(count_limit, INT32_MAX);
  EXPECT_FALSE(helping_threads_refused);
}
