// Films file reader: header scan, then the body's tokens into film_table and
// star_table, each film's cast in cast storage that grows with the archive.
#include "loading/films_reader.h"

#include <cstring>

#include "driver/prefetch.h"
#include "driver/run_stop.h"
#include "driver/storage.h"
#include "driver/tables.h"
#include "loading/star_names.h"
#include "loading/read_ahead.h"
#include "loading/text_input.h"

namespace {

constexpr char MARKER[] = "%%DATABASE";
constexpr int32_t MARKER_LENGTH = sizeof MARKER - 1;
constexpr char FILM_SOURCE[] = "film file";

// Casts that no more fit the fixed cast storage go to blocks of at least this many entries.
constexpr int64_t CAST_BLOCK_ENTRIES = int64_t{1} << 21;

TextInput films_input;  // the films file's block buffer; static, it is 64 KiB

// The casts of an archive within the capacities; past it, blocks allocated as
// needed. Each film's cast is one stretch that never moves once the next
// film opens: the newest film's cast is moved whole to a new block when it
// outgrows the room left.
int32_t fixed_cast_storage[MAX_FILMS * MAX_CAST];
int32_t* cast_room;     // where the newest film's next cast entry goes
int64_t cast_room_left;  // entries left there

// Consumes header lines up to and including the marker line; false when the
// content ends first. A line counts only if it is exactly the marker's bytes.
bool skip_header() {
  for (;;) {
    const int32_t length = read_text_line(&films_input, read_buffer);
    if (length < 0) return false;
    if (length == MARKER_LENGTH && std::memcmp(read_buffer, MARKER, MARKER_LENGTH) == 0) return true;
  }
}

void open_film(const char* name, size_t length) {
  check_count(film_count, "films", FILM_SOURCE, films_path);
  make_room_for_film();
  FilmEntry& film = film_table[film_count];
  film.name = copy_name(name, length);
  film.cast_count = 0;
  film.cast = cast_room;
  film_count += 1;
}

// Moves the newest film's cast to a block with room for twice its entries,
// or for CAST_BLOCK_ENTRIES when that is more.
void move_cast(FilmEntry& film) {
  int64_t entries = int64_t{film.cast_count} * 2;
  if (entries < CAST_BLOCK_ENTRIES) entries = CAST_BLOCK_ENTRIES;
  if (static_cast<uint64_t>(entries) > SIZE_MAX / sizeof(int32_t)) stop_out_of_memory();
  int32_t* block = static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(entries)));
  std::memcpy(block, film.cast, sizeof(int32_t) * static_cast<size_t>(film.cast_count));
  film.cast = block;
  cast_room = block + film.cast_count;
  cast_room_left = entries - film.cast_count;
}

void add_cast_member(const char* name, size_t length, uint64_t hash) {
  const int32_t star = intern_star_hashed(name, length, hash, FILM_SOURCE, films_path);
  FilmEntry& film = film_table[film_count - 1];
  check_count(film.cast_count, "cast entries", FILM_SOURCE, films_path);
  if (cast_room_left == 0) move_cast(film);
  *cast_room++ = star;
  cast_room_left -= 1;
  film.cast_count += 1;
}

bool opens_film(const char* name, size_t length) { return length > 0 && name[0] == '['; }

// Handles one token: a film opens, or a star joins the newest film's cast.
// A star before the first film has no cast to join: it is not even interned
// (read_body passes over those before it takes any token).
void load_token(const char* name, size_t length, uint64_t hash) {
  if (opens_film(name, length)) {
    open_film(name, length);
  } else if (film_count > 0) {
    add_cast_member(name, length, hash);
  }
}

constexpr int32_t TOKEN_BATCH = 1024;  // tokens read ahead of their lookups
constexpr int32_t SLOT_AHEAD = 32;     // how many tokens ahead of its lookup a token's index slot is fetched
constexpr int32_t NAME_AHEAD = 16;     // and the name that slot holds

// Handles a batch of tokens whose names' lengths and hashes are known.
// While each token is looked up, the index slot of the token SLOT_AHEAD
// places on is fetched, and the name in the slot of the token NAME_AHEAD
// places on, so the lookups overlap their waits on memory instead of taking
// them one after another, with no more fetches at a time than the processor
// keeps track of. With fetch_names, the tokens' own bytes were written by
// another thread, and are fetched SLOT_AHEAD places on too.
void load_hashed(const TokenView* tokens, const size_t* lengths, const uint64_t* hashes, int32_t count,
                 bool fetch_names) {
  for (int32_t i = 0; i < count && i < SLOT_AHEAD; ++i) {
    prefetch_star_slot(hashes[i]);
    if (fetch_names) prefetch(tokens[i].bytes);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (i + SLOT_AHEAD < count) {
      prefetch_star_slot(hashes[i + SLOT_AHEAD]);
      if (fetch_names) prefetch(tokens[i + SLOT_AHEAD].bytes);
    }
    if (i + NAME_AHEAD < count) prefetch_star_name(hashes[i + NAME_AHEAD], lengths[i + NAME_AHEAD]);
    load_token(tokens[i].bytes, lengths[i], hashes[i]);
  }
}

// Handles a batch of tokens that lie in the block: their names are hashed
// first, then taken.
void load_batch(const TokenView* tokens, int32_t count) {
  size_t lengths[TOKEN_BATCH];
  uint64_t hashes[TOKEN_BATCH];
  const bool zero_in_block = films_input.zero_in_block;  // every token of the batch lies in the block
  for (int32_t i = 0; i < count; ++i) {
    lengths[i] =
        zero_in_block ? name_length_of(tokens[i].bytes, tokens[i].length) : static_cast<size_t>(tokens[i].length);
    hashes[i] = opens_film(tokens[i].bytes, lengths[i]) ? 0 : star_name_hash(tokens[i].bytes, lengths[i]);
  }
  load_hashed(tokens, lengths, hashes, count, false);
}

// A large body is read, split and hashed by a thread of its own, a block
// ahead, while this one takes the tokens.
bool read_body_ahead() {
  if (!start_read_ahead(&films_input)) return false;
  struct Stop {
    ~Stop() { stop_read_ahead(); }
  } stop;  // also when the run stops on the way
  TokenBatch batch;
  while (next_token_batch(&batch)) load_hashed(batch.tokens, batch.lengths, batch.hashes, batch.count, true);
  return true;
}

// Passes over the tokens before the first film, up to the first film's
// token, left unread; false when the body holds no film. Such tokens have no
// cast to join, so none is held, however long.
bool skip_to_first_film() {
  for (int first = skip_to_token(&films_input); first != '['; first = skip_to_token(&films_input)) {
    if (first < 0) return false;
    skip_text_token(&films_input);
  }
  return true;
}

// Tokens are taken where they lie in the block, a batch at a time; only one
// that crosses a block edge is put together, and taken on its own.
void read_body() {
  if (!skip_to_first_film()) return;
  if (read_body_ahead()) return;
  for (;;) {
    TokenView tokens[TOKEN_BATCH];
    const int32_t count = take_block_tokens(&films_input, tokens, TOKEN_BATCH);
    if (count > 0) {
      load_batch(tokens, count);
      continue;
    }
    const char* token = nullptr;
    const int64_t length = take_text_token(&films_input, &token);
    if (length < 0) break;
    const size_t name_length = name_length_of(token, length);
    load_token(token, name_length, opens_film(token, name_length) ? 0 : star_name_hash(token, name_length));
  }
}

}  // namespace

void load_films(FILE* films_file) {
  memory_stop_doing = "reading film file";
  memory_stop_path = films_path;
  cast_room = fixed_cast_storage;
  cast_room_left = MAX_FILMS * MAX_CAST;
  open_text_input(&films_input, films_file);
  const bool has_marker = skip_header();
  if (films_input.failed) stop_run("Can't read film file %s\n", films_path);
  if (!has_marker) stop_run("No %s line in film file %s\n", MARKER, films_path);
  read_body();
  if (films_input.failed) stop_run("Can't read film file %s\n", films_path);
  known_star_count = star_count;
  std::fclose(films_file);
}
