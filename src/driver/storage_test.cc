#include "driver/storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "driver/tables.h"
#include "loading/star_names.h"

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
