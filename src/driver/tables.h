// Shared state of a run: every table, counter and capacity that the loading,
// search and report steps read and write, plus the reset that opens a run.
// Every table starts in fixed static storage and grows past it only for an
// archive that needs more; all of it lives until the process exits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#endif

// Where the system can back storage with large pages, the tables that may be
// advised for them (the link matrix, the report's text) start on a 2 MiB
// boundary so that they fill whole large pages. Elsewhere they get ordinary
// alignment: object formats such as PE/COFF cannot even express 2 MiB.
#if defined(__linux__)
constexpr size_t LARGE_PAGE_ALIGNMENT = size_t{2} << 20;
#else
constexpr size_t LARGE_PAGE_ALIGNMENT = alignof(std::max_align_t);
#endif

// Advises the large pages that the `bytes` bytes at `start`, which lies on a
// LARGE_PAGE_ALIGNMENT boundary, reach into, for large pages, before any of
// them is touched: a page touched before the advice stays an ordinary one.
// Whatever else lies in the last of those pages is advised too. Does nothing
// where the system has no such advice; true when it was given.
bool prefer_large_pages(void* start, size_t bytes);

// Whether this run's archive is large enough for the tables it fills after
// the films file is read (the link matrix and its bits, the report's text)
// to go on large pages: filling a whole 2 MiB page at each first touch (and,
// where the kernel compacts memory for it, waiting for that) then costs less
// than the thousands of ordinary page faults it saves. link_all_films sets it.
extern bool large_pages_pay;

// The capacities of the fixed tables. An archive within them is held in the
// fixed tables alone, and past any of them the tables grow. A films file of at
// most MAX_STARS stars and MAX_FILMS films has its links in the dense link
// matrix, the fastest way to search and report; a larger one takes them from
// the per-star film lists instead. The report is the same either way.
constexpr int MAX_STARS = 3000;         // entries of fixed_star_table; rows and columns of the link matrix; fixed queue slots
constexpr int MAX_FILMS = 3000;         // entries of fixed_film_table
constexpr int MAX_CAST = 50;            // cast entries of one film the fixed cast storage plans for
constexpr int MAX_QUERIES = 3000;       // entries of fixed_query_list
constexpr int LINE_BUFFER_SIZE = 1024;  // bytes of read_buffer: where a name split by a block edge is put together
constexpr int MAX_NAME_LENGTH = LINE_BUFFER_SIZE - 1;  // longest name read_buffer holds; longer ones grow a copy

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

// Hash index over star_table names, open addressing. A used slot's entry
// holds, from its low bits up, the star index + 1 (32 bits; 0 is a free
// slot), the name's length (22 bits, all set for 2^22 - 1 bytes or more) and
// the top 10 bits of the name's hash as a tag. Beside it, a name of at most
// SLOT_NAME_BYTES bytes, zeros after it, so that a lookup of a name that
// short reads the one slot and no other table: in a large archive each
// table read is a wait on memory. A longer name has its first
// SLOT_HEAD_BYTES bytes there and then the address of its stored copy, so
// that its lookup reads the copy and nothing else. Two slots share a cache
// line: the index's storage starts on a cache line (STORAGE_ALIGNMENT), so
// no slot straddles two. The type itself asks for no more than its fields
// do, so that a copy of slots in any storage is sound.
constexpr int SLOT_NAME_BYTES = 24;
constexpr int SLOT_HEAD_BYTES = SLOT_NAME_BYTES - static_cast<int>(sizeof(const char*));
struct IndexSlot {
  uint64_t entry;               // star index + 1, length and tag; 0 when the slot is free
  char name[SLOT_NAME_BYTES];  // the name, or its head and the address of its copy, when the slot is used
};
static_assert(sizeof(IndexSlot) == 32, "two index slots fill half a cache line each");
extern IndexSlot* star_index;
extern uint32_t star_index_size;    // slots of star_index, a power of two; 0 before the first reset
extern int32_t indexed_star_count;  // entries of star_table entered in star_index so far

extern char name_arena[NAME_ARENA_SIZE];  // the fixed storage of copied names, reused after every reset
extern char* name_room;                   // where the next name copy goes: in name_arena or in the newest block
extern size_t name_room_left;             // bytes left there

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

extern char read_buffer[LINE_BUFFER_SIZE];  // holds a name that a block edge splits, when it fits

extern const char* films_path;  // path of the films file, for messages about it
extern const char* stars_path;  // path of the stars file, for messages about it

// Test-only switches, set by the tests and the fuzz target (no operand or
// setting of the tool reaches them).
extern bool sparse_links_forced;  // true: an archive within the capacities takes the large-archive tables too, and its films file is read ahead in short blocks
extern int32_t count_limit;       // most entries of a table, a cast or query_list: INT32_MAX but in tests
extern bool helping_threads_refused;  // true: no helping thread starts, as where the system gives none

// Asks the processor to start fetching the memory at address, which a step
// is about to read: the large-archive tables are read in random order. Does
// nothing where the compiler has no way to ask.
inline void fetch_ahead(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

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

// Where storage from lasting_storage, and every table grown past its fixed
// storage, starts: a cache line, which is more than any entry put there asks
// for, so that no index slot or list entry straddles two lines.
constexpr size_t STORAGE_ALIGNMENT = 64;

// Storage for `bytes` bytes on a STORAGE_ALIGNMENT boundary that lives
// until the next reset (in the tool, until the process exits), zero-filled
// from 2 MiB up (mapped, and advised
// for large pages where the system has them); stops the run with the
// out-of-memory message when memory is short. Storage given back earlier
// in the run serves first.
void* lasting_storage(size_t bytes);

// Gives back, before the next reset, storage from lasting_storage that the
// run is done with: mapped storage is kept for later requests of the run.
void release_lasting_storage(void* storage);

// The mapped storage from lasting_storage at `storage` enlarged to `bytes`
// bytes where the system can move its pages, its bytes kept and the rest
// zero-filled; null where it cannot (storage not mapped whole, or not Linux),
// the storage then left as it was.
void* enlarged_lasting_storage(void* storage, size_t bytes);

// Asks the system to back the `bytes` bytes of mapped storage at `start`
// with pages now, from a thread of its own, while the caller goes on: for
// fresh storage the caller is about to write whole and at once, whose pages
// the system would otherwise fill with zeros one at a time, each in the
// caller's way, on a large archive a good part of the run. Changes no byte
// and no memory figure: only when the pages are filled. Where the system
// cannot, or helping_threads_pay says no, nothing happens.
void fill_pages_ahead(void* start, size_t bytes);

// Waits until the thread fill_pages_ahead started, if any, is done, and
// joins it. Storage it fills waits for it before it changes hands, and the
// loading waits for it before its star index is given up; a run that stops
// early waits for it before the process ends.
void wait_for_page_filler();

// Whether this process may run on more than one processor at once, so that
// a helping thread runs beside the one it helps rather than taking turns
// with it on one processor, which costs more than the help saves. Where the
// system cannot tell, true.
bool helping_threads_pay();

// Starts `work(argument)` on a thread of its own with a stack of
// `stack_bytes`, into *thread; false, with nothing started, where the
// system gives no thread (or helping_threads_refused is set).
#if defined(__linux__)
bool start_helping_thread(pthread_t* thread, void* (*work)(void*), void* argument, size_t stack_bytes);
#endif

// Gives a grown star index's storage back for the tables built once both
// files are read. No name can be looked up after this until the next reset.
void release_star_index();

// The one stop for memory that has run out: "Out of memory <memory_stop_doing>\n".
// The message is "Out of memory <memory_stop_doing> <memory_stop_path>\n", or
// without the path when it is empty; each step that allocates sets both first.
[[noreturn]] void stop_out_of_memory();
extern const char* memory_stop_doing;  // what the run is doing: "reading film file"
extern const char* memory_stop_path;   // the file it is doing it to, or ""

// Stops the run when a table, a cast or query_list already holds count_limit
// entries: "Too many <what> for 32-bit indices in <source> <path> (at most N)".
void check_count(int32_t count, const char* what, const char* source, const char* path);
