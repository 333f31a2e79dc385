// The least any run of yund over the same two files has to cost: a 3000 x 3000
// table of 16-bit entries with every bit set, as yund's link table starts out,
// and both files read to their end in large blocks. It parses nothing, searches
// nothing and writes no report, so the time above it is what yund spends on
// its own work.
//
//   floor [--large-pages | --tokens] FILMS STARS
//
// --large-pages aligns the table to 2 MiB and asks the system to back it with
// large pages, as yund does with its link matrix: the floor of yund's own
// fixed costs, against which its cost per star token is measured. --tokens is
// the floor of an archive past the fixed tables, which holds no such table:
// no table is filled, and every byte read is looked at once to count the
// tokens, as any reader of the films file has to. Prints the bytes it read
// (and the tokens it counted) and exits 0; 1 when a file cannot be read.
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

// 1 for white space, 0 otherwise, without branches.
unsigned is_space(unsigned char byte) {
  return static_cast<unsigned>(byte == ' ') |
         static_cast<unsigned>(static_cast<unsigned char>(byte - '\t') <= '\r' - '\t');
}

// Starts of tokens in data, given whether the byte before it was white space;
// updates that flag. White space as yund's body reader has it. Each byte is
// compared with the one before it rather than with a running flag, so that
// the loop has no chain from byte to byte and the compiler can vectorise it.
unsigned long long count_tokens(const unsigned char* data, size_t size, bool* after_space) {
  if (size == 0) return 0;
  unsigned long long starts = (*after_space ? 1u : 0u) & (is_space(data[0]) ^ 1u);
  for (size_t i = 1; i < size; ++i) starts += is_space(data[i - 1]) & (is_space(data[i]) ^ 1u);
  *after_space = is_space(data[size - 1]) != 0;
  return starts;
}

// Reads path to its end, counting its tokens into *tokens when tokens is not
// null; false on an error.
bool read_whole(const char* path, unsigned long long* bytes, unsigned long long* tokens) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  size_t got;
  bool after_space = true;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    *bytes += got;
    if (tokens != nullptr) *tokens += count_tokens(block, got, &after_space);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool large_pages = argc == 4 && std::strcmp(argv[1], "--large-pages") == 0;
  const bool tokens_only = argc == 4 && std::strcmp(argv[1], "--tokens") == 0;
  if (argc != 3 && !large_pages && !tokens_only) {
    std::printf("Usage: floor [--large-pages | --tokens] FILMS STARS\n");
    return 1;
  }
  if (tokens_only) {
    unsigned long long bytes = 0;
    unsigned long long tokens = 0;
    for (int i = 2; i <= 3; ++i) {
      if (!read_whole(argv[i], &bytes, &tokens)) {
        std::printf("floor: cannot read %s\n", argv[i]);
        return 1;
      }
    }
    std::printf("%llu bytes read, %llu tokens\n", bytes, tokens);
    return 0;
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
    if (!read_whole(argv[i], &bytes, nullptr)) {
      std::printf("floor: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("%llu bytes read, table check %ld\n", bytes, sum);
  return 0;
}
