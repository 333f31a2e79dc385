// Reading tables line by line: line ends, the last line, long lines, fields.
#include "import/table_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "import/import_stop.h"
#include "test_support.h"

#if defined(YUND_IMPORT_ZLIB)
#include <zlib.h>
#endif

namespace {

#if defined(YUND_IMPORT_ZLIB)
// The bytes as a gzip file written with gzopen's `mode`: "wb0" stores them, so
// that the file is as large as they are.
std::string gzipped(const std::string& bytes, const char* mode = "wb") {
  const std::string path = scratch_path("table.tsv.gz");
  gzFile file = gzopen(path.c_str(), mode);
  gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(file);
  return file_bytes(path);
}
#endif

// Every line of the file, its fields joined by "|".
std::vector<std::string> rows_of(const std::string& bytes) {
  TableFile table{};
  open_table(table, path_with(bytes, "table.tsv"));
  std::vector<std::string> rows;
  while (read_row(table)) {
    std::string row;
    // The bar goes before every field but the first, so an empty line gives "" and two tabs give
    // "||". field_text makes a copy because the field's bytes last only until the next read.
    for (size_t i = 0; i < table.fields.size(); ++i) row += (i ? "|" : "") + field_text(table, i);
    rows.push_back(row);
  }
  close_table(table);
  return rows;
}

}  // namespace

TEST(TableReader, LinesAndFields) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;
  };
  const std::string long_field(3 << 20, 'x');  // longer than the buffer holds at first
  const Case cases[] = {
      {"an empty file", "", {}},
      {"a last line without its line feed", "a\tb\nc\td", {"a|b", "c|d"}},
      {"CR LF line ends", "a\tb\r\nc\r\n", {"a|b", "c"}},
      {"a lone CR stays", "a\rb\tc\n", {"a\rb|c"}},
      {"empty fields and lines", "\t\t\n\n", {"||", ""}},
      {"a line longer than the buffer", "h\n" + long_field + "\tend\nlast\n", {"h", long_field + "|end", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rows_of(c.bytes), c.rows);
#if defined(YUND_IMPORT_ZLIB)
    // Stored, not compressed: the long line's file is larger than a read of the file.
    EXPECT_EQ(rows_of(gzipped(c.bytes, "wb0")), c.rows) << "gzipped";
#endif
  }
}

TEST(TableReader, ColumnsAreFoundByName) {
  TableFile table{};
  open_table(table, path_with("b\ta\tc\n1\t2\n", "columns.tsv"));
  ASSERT_TRUE(read_row(table));
  // column_of searches the row last read, so the lookups must come before the second read_row;
  // positions count from 0.
  EXPECT_EQ(column_of(table, "a", "test"), 1u);
  EXPECT_EQ(column_of(table, "c", "test"), 2u);
  ASSERT_TRUE(read_row(table));
  try {
    // The row "1", "2" is one field short of the header's three.
    check_width(table, 3);
    ADD_FAILURE() << "no stop";
  } catch (const ImportStopped& stopped) {
    EXPECT_EQ(stopped.message, table.path + ":2: 2 fields where the header has 3");
  }
  close_table(table);
}

// zlib takes a request's size as an unsigned int and gives back what it read
// as an int, so no request may ask for more than an int holds, however long
// the line: with the most lowered to 3 bytes or 1, a table, plain or
// gzipped, is asked for that much at a time and still reads whole.
TEST(TableReader, EveryRequestFitsZlibsCounts) {
  EXPECT_LE(largest_stream_request, static_cast<size_t>(INT_MAX));
  struct Restore {
    size_t most = largest_stream_request;
    ~Restore() { largest_stream_request = most; }
  } restore;
  const std::string bytes = "ab\ncdefgh\tij\nk";
  std::vector<std::string> inputs = {bytes};
#if defined(YUND_IMPORT_ZLIB)
  inputs.push_back(gzipped(bytes));
#endif
  for (const size_t most : {size_t{3}, size_t{1}}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE(std::to_string(most) + (input.size() == bytes.size() ? " plain" : " gzipped"));
      largest_stream_request = most;
      TableFile table{};
      open_table(table, path_with(input, "requests.tsv"));
      ASSERT_TRUE(read_row(table));
      EXPECT_EQ(field_text(table, 0), "ab");
      EXPECT_EQ(table.end, 3u);  // what the requests that the first line took gave, and no more
      ASSERT_TRUE(read_row(table));
      EXPECT_EQ(field_text(table, 0) + "|" + field_text(table, 1), "cdefgh|ij");
      ASSERT_TRUE(read_row(table));
      EXPECT_EQ(field_text(table, 0), "k");
      EXPECT_FALSE(read_row(table));
      close_table(table);
    }
  }
}
