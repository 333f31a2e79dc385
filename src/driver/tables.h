// Shared state of a run: every table, counter and capacity that the loading,
// search and report steps read and write, plus the reset that opens a run.
// All of it has static storage and lives until the process exits.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the system can back static storage with large pages (Linux: all of it
// is advised for them before main runs), the largest tables start on a 2 MiB
// boundary so that they fill whole large pages. Elsewhere they get ordinary
// alignment: object formats such as PE/COFF cannot even express 2 MiB.
#if defined(__linux__)
constexpr size_t LARGE_PAGE_ALIGNMENT = size_t{2} << 20;
#else
constexpr size_t LARGE_PAGE_ALIGNMENT = alignof(std::max_align_t);
#endif

// Whether every range of zero-initialised static storage was advised for
// large pages before main ran; always false where the system has no such advice.
extern bool large_pages_advised;

constexpr int MAX_STARS = 3000;         // entries of star_table; rows and columns of link_matrix; queue slots
constexpr int MAX_FILMS = 3000;         // entries of film_table
constexpr int MAX_CAST = 50;            // cast entries of one film
constexpr int MAX_QUERIES = 3000;       // entries of query_list (non-empty lines of the stars file)
constexpr int LINE_BUFFER_SIZE = 1024;  // bytes of read_buffer: the text of one token or line plus its zero byte
constexpr int MAX_NAME_LENGTH = LINE_BUFFER_SIZE - 1;  // longest token or line, in bytes as read

// Bytes of name_arena: every name a run can copy at its longest, zero byte
// included: all stars but the centre, and every film.
constexpr int NAME_ARENA_SIZE = (MAX_STARS - 1 + MAX_FILMS) * LINE_BUFFER_SIZE;

// Slots of star_index: a power of two above twice MAX_STARS, so probe runs stay short.
constexpr int STAR_INDEX_SIZE = 8192;

constexpr int16_t MARK_DONE = 0;    // the centre, or a star the search has reached
constexpr int16_t MARK_KNOWN = 1;   // a star nobody asked about that the search has yet to reach
constexpr int16_t MARK_TARGET = 2;  // a star named in the stars file that the search has yet to reach

constexpr int16_t NO_LINK = -1;  // link_matrix entry of two stars who share no film
constexpr int32_t CENTRE = 0;    // star index of the star separation is measured from
constexpr const char* DEFAULT_CENTRE_NAME = "Yund";  // centre when the command line names none

struct StarEntry {
  const char* name;  // zero-terminated bytes: a copy in name_arena, except entry 0's
  int16_t mark;      // MARK_DONE, MARK_KNOWN or MARK_TARGET
};

struct FilmEntry {
  const char* name;         // copy of the film's token in name_arena, leading "[" included
  int32_t cast_count;       // entries of cast in use
  int32_t cast[MAX_CAST];   // star indices in films-file order, duplicates included
};

extern StarEntry star_table[MAX_STARS];  // stars in order of first appearance; entry 0 is CENTRE
extern int32_t star_count;               // entries of star_table in use
extern int32_t known_star_count;         // star_count right after the films file: stars below it come from films

// Hash index over star_table names, open addressing. A used slot holds the
// upper bits of the name's hash above the star index + 1 (low 12 bits); 0 is free.
extern uint32_t star_index[STAR_INDEX_SIZE];
extern int32_t indexed_star_count;  // entries of star_table entered in star_index so far

extern char name_arena[NAME_ARENA_SIZE];  // the copied names of star_table and film_table, each zero-terminated
extern int32_t name_arena_used;           // bytes of name_arena in use

extern FilmEntry film_table[MAX_FILMS];  // films in films-file order
extern int32_t film_count;               // entries of film_table in use

// MAX_STARS x MAX_STARS, row-major. Off the diagonal: the last film holding both
// stars, or NO_LINK. On the diagonal: the negated queue slot of a reached target
// (0 for the centre); NO_LINK after loading, unless a cast lists the star twice.
// load_films sets every entry; the reset leaves the matrix as it is.
extern int16_t link_matrix[MAX_STARS * MAX_STARS];
static_assert(MAX_FILMS - 1 <= INT16_MAX, "every film index must fit a 16-bit link_matrix entry");
static_assert(-(MAX_STARS - 1) >= INT16_MIN, "every negated queue slot must fit a 16-bit link_matrix entry");
// Rows and columns from 0 that may hold entries other than NO_LINK: every
// entry in a row or a column past them is NO_LINK. load_films sets it to
// star_count; each load fills only what an earlier one may have written.
extern int32_t linked_stars;

// The links of link_matrix as bits, for the search: bit y % 64 of word y / 64
// of row x is set when stars x and y share a film; diagonal bits are 0.
// load_films writes the words that cover the films file's stars in their rows;
// the search reads no others.
constexpr int LINK_WORDS = (MAX_STARS + 63) / 64;  // 64-bit words of a row of link_bits
extern uint64_t link_bits[MAX_STARS][LINK_WORDS];

extern int32_t query_list[MAX_QUERIES];  // star index of every asked-about name, in stars-file order
extern int32_t query_count;              // entries of query_list in use
extern int32_t pending_targets;          // query entries naming a films-file star, less those reached

extern int32_t search_queue[MAX_STARS];  // star indices in the order the search reaches them
extern int32_t parent_slot[MAX_STARS];   // for each filled queue slot, the slot it was reached from; -1 at 0

extern char read_buffer[LINE_BUFFER_SIZE];  // the one buffer every token and line read goes through

extern const char* films_path;  // path of the films file, for messages about it
extern const char* stars_path;  // path of the stars file, for messages about it

// The link_matrix entry of stars x and y.
inline int16_t& link_at(int32_t x, int32_t y) { return link_matrix[x * MAX_STARS + y]; }

// Opens a run: entry 0 becomes the centre (centre_name, or DEFAULT_CENTRE_NAME
// when it is null; the name is not copied), film_count 0, star_count 1, and
// star_index and name_arena empty. Earlier entries' names are dropped.
// link_matrix is left as it is: load_films sets every entry of it.
void reset_tables(const char* centre_name);
