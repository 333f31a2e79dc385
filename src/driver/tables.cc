// Storage of the shared tables and the reset step that opens every run.
#include "driver/tables.h"

#include <cstring>

StarEntry star_table[MAX_STARS];
int32_t star_count;
int32_t known_star_count;
FilmEntry film_table[MAX_FILMS];
int32_t film_count;
int16_t link_matrix[MAX_STARS * MAX_STARS];
int32_t query_list[MAX_QUERIES];
int32_t query_count;
int32_t pending_targets;
int32_t search_queue[MAX_STARS];
int32_t parent_slot[MAX_STARS];
char read_buffer[LINE_BUFFER_SIZE];
const char* films_path = "";
const char* stars_path = "";

void reset_tables(const char* centre_name) {
  star_table[CENTRE].name = centre_name != nullptr ? centre_name : DEFAULT_CENTRE_NAME;
  film_count = 0;
  star_table[CENTRE].mark = MARK_DONE;
  star_count = 1;
  known_star_count = 0;
  // NO_LINK is -1, all bits set, so a byte fill of 0xFF sets every entry to it.
  std::memset(link_matrix, 0xFF, sizeof link_matrix);
}
