#include "driver/tables.h"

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

#include "../tests/test_support.h"
#include "loading/star_names.h"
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

TEST(LastingStorage, MappedStorageGivenBackServesTheSmallestLaterRequestItFitsZeroFilled) {
#if !defined(__linux__)
  GTEST_SKIP() << "storage is mapped, and kept when given back, on Linux only";
#else
  // Each request fits one block given back exactly: it takes that block, not
  // part of the larger one, which the next request then needs whole.
  constexpr size_t SMALL = size_t{2} << 20;
  constexpr size_t LARGE = size_t{8} << 20;
  reset_tables(nullptr);
  char* const small = static_cast<char*>(lasting_storage(SMALL));
  char* const large = static_cast<char*>(lasting_storage(LARGE));
  std::memset(small, 'x', SMALL);
  std::memset(large, 'x', LARGE);
  release_lasting_storage(small);
  release_lasting_storage(large);
  char* const small_again = static_cast<char*>(lasting_storage(SMALL));
  char* const large_again = static_cast<char*>(lasting_storage(LARGE));
  EXPECT_EQ(small_again, small);
  EXPECT_EQ(large_again, large);
  size_t filled = 0;  // bytes handed out again that are not zero
  for (size_t k = 0; k < SMALL; ++k) filled += small_again[k] != 0;
  for (size_t k = 0; k < LARGE; ++k) filled += large_again[k] != 0;
  EXPECT_EQ(filled, 0u);
  reset_tables(nullptr);
#endif
}

TEST(LastingStorage, EveryBlockAndGrownTableStartsOnACacheLine) {
  // The sizes the heap serves (glibc maps blocks from 128 KiB up and hands
  // out addresses 16 bytes past a page) and the sizes that are mapped.
  reset_tables(nullptr);
  for (const size_t bytes : {size_t{1}, size_t{24}, size_t{4096}, size_t{512} << 10, size_t{1} << 20,
                             (size_t{2} << 20) + 5, size_t{6} << 20}) {
    const void* storage = lasting_storage(bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(storage) % STORAGE_ALIGNMENT, 0u) << bytes << " bytes";
  }
  // A star index grown to 32,768 slots (1 MiB) is in such storage, as is a grown star table.
  for (int k = 1; k <= 9000; ++k) intern_star(("S" + std::to_string(k)).c_str(), "film file", "films.txt");
  ASSERT_EQ(star_index_size, 32768u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(star_index) % STORAGE_ALIGNMENT, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(star_table) % STORAGE_ALIGNMENT, 0u);
  reset_tables(nullptr);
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
