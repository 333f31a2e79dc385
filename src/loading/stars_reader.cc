// Stars file reader: one asked-about star per line into query_list.
#include "loading/stars_reader.h"

#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/star_names.h"
#include "loading/text_input.h"

namespace {

TextInput stars_input;  // the stars file's block buffer

void add_query() {
  const int32_t star = intern_star(read_buffer, "stars file", stars_path);
  if (query_count == MAX_QUERIES) {
    stop_run("Too many lines in stars file %s (at most %d)\n", stars_path, MAX_QUERIES);
  }
  star_table[star].mark = MARK_TARGET;
  query_list[query_count] = star;
  query_count += 1;
  if (star < known_star_count) pending_targets += 1;
}

}  // namespace

void load_queries(FILE* stars_file) {
  query_count = 0;
  pending_targets = 0;
  open_text_input(&stars_input, stars_file);
  for (;;) {
    // Runs of empty lines, which name nobody, are passed over in one go.
    skip_empty_lines(&stars_input);
    const int32_t length = read_text_line(&stars_input, read_buffer);
    if (length < 0) break;
    if (length == 0) continue;  // an empty line names nobody
    if (length > MAX_NAME_LENGTH) {
      stop_run("Line longer than %d bytes in stars file %s\n", MAX_NAME_LENGTH, stars_path);
    }
    add_query();
  }
  if (stars_input.failed) stop_run("Can't read stars file %s\n", stars_path);
  std::fclose(stars_file);
}
