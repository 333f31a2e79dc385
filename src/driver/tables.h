// Shared state of a run: every table, counter and capacity that the loading,
// search and report steps read and write, plus the reset that opens a run.
// Every table starts in fixed static storage and grows past it only for an
// archive that needs more; all of it lives until the process exits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/large_pages.h"
#include "loading/index_slot.h"

// The capacities of the fixed tables. An archive within them is held in the
// fixed tables alone, and past any of them the tables grow. A films file of at
// most MAX_STARS stars and MAX_FILMS films has its links in the dense link
// matrix, the fastest way to search and report; a larger one takes them from
// the per-star film lists instead. The report is the same either way.
constexpr int MAX_STARS = 3000;         // entries of fixed_star_table; link matrix rows and columns; queue slots
constexpr int MAX_FILMS = 3000;         // entries of fixed_film_table
constexpr int MAX_CAST = 50;            // cast entries of one film the fixed cast storage plans for
constexpr int MAX_QUERIES = 3000;       // entries of fixed_query_list
constexpr int LINE_BUFFER_SIZE = 1024;  // bytes of read_buffer: where a name split by a block edge is put together
constexpr int MAX_NAME_LENGTH = LINE_BUFFER_SIZE - 1;  // longest name read_buffer holds; longer ones grow a copy

constexpr int16_t MARK_DONE = 0;    // the centre, or a star the search has reached
constexpr int16_t MARK_KNOWN = 1;   // a star nobody asked about that the search has yet to reach
constexpr int16_t MARK_TARGET = 2;  // a star named in the stars file that the search has yet to reach

constexpr int16_t NO_LINK = -1;  // link matrix entry of two stars who share no film
constexpr int32_t CENTRE = 0;    // star index of the star separation is measured from
constexpr const char* DEFAULT_CENTRE_NAME = "Yund";  // centre when the command line names none

struct StarEntry {
  const char* name;  // zero-terminated bytes: a copy in the name arena, except entry 0's
  int16_t mark;      // MARK_DONE, MARK_KNOWN or MARK_TARGET
};

struct FilmEntry {
  const char* name;     // copy of the film's token in the name arena, leading "[" included
  int32_t cast_count;   // entries of cast in use
  int32_t* cast;        // star indices in films-file order, duplicates included; never moves once the film is read
};

// star_table, film_table, query_list, search_queue and parent_slot start out
// as the fixed tables below and are moved to allocated storage of twice the
// size whenever they are full; code indexes them the same either way. A run
// out of memory stops with a message naming the file being read.
extern StarEntry* star_table;  // stars in order of first appearance; entry 0 is CENTRE
extern int32_t star_count;     // entries of star_table in use
extern int32_t star_capacity;  // entries star_table has room for
extern int32_t known_star_count;  // star_count right after the films file: stars below it come from films
extern size_t* star_name_length;  // strlen of every star_table name, kept beside star_table

// Bytes of the fixed name arena: every name an archive within the capacities
// can copy at its longest, zero byte included: all stars but the centre, and
// every film. Names past it go to blocks allocated as they are needed.
constexpr int NAME_ARENA_SIZE = (MAX_STARS - 1 + MAX_FILMS) * LINE_BUFFER_SIZE;

// Slots of the fixed star_index: a power of two above twice MAX_STARS, so
// probe runs stay short. A run starts with its first FIRST_STAR_INDEX_SIZE
// slots, and the index doubles whenever it is half full, within the fixed
// index and then past it.
constexpr int STAR_INDEX_SIZE = 8192;
constexpr int FIRST_STAR_INDEX_SIZE = 512;

// The hash index over star_table's names, in slots laid out as IndexSlot
// says; star_names.cc reads and writes it.
extern IndexSlot* star_index;
extern uint32_t star_index_size;    // slots of star_index, a power of two; 0 before the first reset
extern int32_t indexed_star_count;  // entries of star_table entered in star_index so far

extern char name_arena[NAME_ARENA_SIZE];  // the fixed storage of copied names, reused after every reset
extern char* name_room;                   // where the next name copy goes: in name_arena or in the newest block
extern size_t name_room_left;             // bytes left there

// Gives a grown star index's storage back for the tables built once both
// files are read. No name can be looked up after this until the next reset.
void release_star_index();

extern FilmEntry* film_table;  // films in films-file order
extern int32_t film_count;     // entries of film_table in use
extern int32_t film_capacity;  // entries film_table has room for

// The dense links of a films file of at most MAX_STARS stars: link_tables.matrix
// and link_tables.bits, one stretch on a large-page boundary padded to whole
// large pages, so that no other table shares a large page with them (a page
// another step touched before the advice would keep its whole large page on
// ordinary pages).
//
// matrix: a square of link_width x link_width entries, row-major, at its
// start: link_at(x, y) with x and y below link_width, the films file's star
// count. Off the diagonal: the last film holding both stars, or NO_LINK. On
// the diagonal: the negated queue slot of a reached target (0 for the
// centre); NO_LINK after loading, unless a cast lists the star twice. Written
// and read only when dense_links is true, and then only inside the square,
// which load_films sets whole: entries past it hold whatever an earlier run
// left.
//
// bits: the links of the matrix as bits, for the search, link_width rows of
// link_words 64-bit words each at its start (link_bits_of(x) is row x): bit
// y % 64 of word y / 64 of row x is set when stars x and y share a film;
// diagonal bits are 0, and so are the bits past link_width. load_films
// writes them whole.
constexpr int LINK_WORDS = (MAX_STARS + 63) / 64;  // 64-bit words of the longest row of bits
struct alignas(LARGE_PAGE_ALIGNMENT) LinkTables {
  int16_t matrix[MAX_STARS * MAX_STARS];
  uint64_t bits[MAX_STARS * LINK_WORDS];
};
extern LinkTables link_tables;
extern int32_t link_width;
extern int32_t link_words;
static_assert(MAX_FILMS - 1 <= INT16_MAX, "every film index must fit a 16-bit link matrix entry");
static_assert(-(MAX_STARS - 1) >= INT16_MIN, "every negated queue slot must fit a 16-bit link matrix entry");

// Whether this run's links are in link_tables: the films file's stars and
// films fit it. Otherwise the search takes each star's co-stars from its film
// list and records the linking films in link_film and the reached targets'
// slots in target_slot.
extern bool dense_links;

// Every films-file star's films, in file order, one entry per place the star
// holds in a cast: star x's lie at film_list[film_list_start[x]] up to, not
// including, film_list[film_list_start[x + 1]]. Built once the body is read,
// for known_star_count stars; the dense rows are written from it.
extern int64_t* film_list_start;
extern int32_t* film_list;

extern int32_t* query_list;    // star index of every asked-about name, in stars-file order
extern int32_t query_count;    // entries of query_list in use
extern int32_t query_capacity; // entries query_list has room for
extern int32_t pending_targets;  // distinct films-file stars asked about, the centre aside, less those reached

// The search's tables, with room for every films-file star (at least
// MAX_STARS slots).
extern int32_t* search_queue;  // star indices in the order the search reaches them
extern int32_t* parent_slot;   // for each filled queue slot, the slot it was reached from; -1 at 0
extern int32_t* link_film;     // without dense_links: for each filled slot but 0, the film linking it to its parent
extern int32_t* target_slot;   // without dense_links: each reached target's queue slot, by star index
// Scratch of the search without dense_links: a bit per film whose cast an
// expansion has gone through (every member has then been met), room for
// the films of the stars met in one expansion while they are put in order,
extern uint64_t* film_done_bits;
extern int32_t* film_scratch;
// and two bits for every films-file star, read in random order by every
// expansion: one set while the star is yet to be met, one set for a target.
// A bit a star keeps them small enough to stay in the nearest caches.
extern uint64_t* unmet_bits;
extern uint64_t* target_bits;

extern const char* films_path;  // path of the films file, for messages about it
extern const char* stars_path;  // path of the stars file, for messages about it

// Test-only switch, set by the tests and the fuzz target (no operand or
// setting of the tool reaches it), as are count_limit and
// helping_threads_refused beside the code they steer. True: an archive
// within the capacities takes the large-archive tables too, and its films
// file is read ahead in short blocks.
extern bool sparse_links_forced;

// The link matrix entry of stars x and y.
inline int16_t& link_at(int32_t x, int32_t y) { return link_tables.matrix[x * link_width + y]; }
// Star x's row of link bits.
inline uint64_t* link_bits_of(int32_t x) { return link_tables.bits + x * link_words; }

// The queue slot at which the search reached star, a star it reached (0 for
// the centre), and the film that links the star of slot k > 0 with the star
// of its parent slot: from the link matrix or from the large-archive tables.
inline int32_t reached_slot(int32_t star) { return dense_links ? -link_at(star, star) : target_slot[star]; }
inline int32_t linking_film(int32_t k) {
  return dense_links ? link_at(search_queue[k], search_queue[parent_slot[k]]) : link_film[k];
}

// Opens a run: entry 0 becomes the centre (centre_name, or DEFAULT_CENTRE_NAME
// when it is null; the name is not copied), film_count 0, star_count 1, and
// star_index and the name arena empty. Earlier entries' names are dropped,
// and all storage an earlier run took past the fixed tables is given back.
// link_tables is left as it is: load_films sets the square it uses.
void reset_tables(const char* centre_name);

// Room for one more entry: star_table (with star_name_length), film_table
// or query_list, moved to storage of twice the size when it is full. Stop the
// run with the out-of-memory message when memory is short.
void make_room_for_star();
void make_room_for_film();
void make_room_for_query();

// Sets the search's tables up (search_queue, parent_slot, link_film,
// target_slot, film_scratch, unmet_bits, target_bits for known_star_count
// stars, film_done_bits for film_count films): the fixed tables when they
// have room, or storage of their size; the out-of-memory stop as above.
void reserve_search_tables();
