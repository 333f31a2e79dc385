// Stars file reader: one asked-about star per line into query_list.
#include "loading/stars_reader.h"

#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/star_names.h"
#include "loading/text_input.h"

namespace {

constexpr char STARS_SOURCE[] = "stars file";

TextInput stars_input;  // the stars file's block buffer

void add_query(const char* name, size_t length) {
  const int32_t star = intern_star_bytes(name, length, STARS_SOURCE, stars_path);
  check_count(query_count, "lines", STARS_SOURCE, stars_path);
  make_room_for_query();
  // Each films-file star counts once, however often it is named, and the
  // centre not at all: the search then stops as soon as the last one is
  // reached, whatever the stars file repeats.
  if (star < known_star_count && star != CENTRE && star_table[star].mark != MARK_TARGET) pending_targets += 1;
  star_table[star].mark = MARK_TARGET;
  query_list[query_count] = star;
  query_count += 1;
}

}  // namespace

void load_queries(FILE* stars_file) {
  memory_stop_doing = "reading stars file";
  memory_stop_path = stars_path;
  query_count = 0;
  pending_targets = 0;
  open_text_input(&stars_input, stars_file);
  for (;;) {
    // Runs of empty lines, which name nobody, are passed over in one go.
    skip_empty_lines(&stars_input);
    const char* line = nullptr;
    const int64_t length = take_text_line(&stars_input, &line);
    if (length < 0) break;
    if (length == 0) continue;  // an empty line names nobody
    add_query(line, name_length_of(line, length));
  }
  if (stars_input.failed) stop_run("Can't read stars file %s\n", stars_path);
  std::fclose(stars_file);
}
