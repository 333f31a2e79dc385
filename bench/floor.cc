// The least any run of yund over the same two files has to cost: a 3000 x 3000
// table of 16-bit entries with every bit set, as yund's link table starts out,
// and both files read to their end in large blocks. It parses nothing, searches
// nothing and writes no report, so the time above it is what yund spends on
// its own work.
//
//   floor [--large-pages] FILMS STARS
//
// --large-pages aligns the table to 2 MiB and asks the system to back it with
// large pages, as yund does with its link matrix: the floor of yund's own
// fixed costs, against which its cost per star token is measured. Prints the
// bytes it read and exits 0; 1 when a file cannot be read.
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

constexpr long TABLE_SIDE = 3000;
constexpr long TABLE_ENTRIES = TABLE_SIDE * TABLE_SIDE;
constexpr long PAGE_ENTRIES = 4096 / sizeof(int16_t);

alignas(2 << 20) static int16_t matrix[TABLE_ENTRIES];
static unsigned char block[1 << 20];

namespace {

// Reads path to its end; false on an error.
bool read_whole(const char* path, unsigned long long* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) *bytes += got;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool large_pages = argc == 4 && std::strcmp(argv[1], "--large-pages") == 0;
  if (argc != 3 && !large_pages) {
    std::printf("Usage: floor [--large-pages] FILMS STARS\n");
    return 1;
  }
  if (large_pages) {
#if defined(MADV_HUGEPAGE)
    madvise(matrix, sizeof matrix, MADV_HUGEPAGE);
#endif
    argv += 1;
  }
  std::memset(matrix, 0xFF, sizeof matrix);
  // Read one entry of every page back through a pointer the compiler cannot
  // see through, so the fill has to happen in full.
  const int16_t* volatile table = matrix;
  long sum = 0;
  for (long i = 0; i < TABLE_ENTRIES; i += PAGE_ENTRIES) sum += table[i];
  unsigned long long bytes = 0;
  for (int i = 1; i <= 2; ++i) {
    if (!read_whole(argv[i], &bytes)) {
      std::printf("floor: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("%llu bytes read, table check %ld\n", bytes, sum);
  return 0;
}
