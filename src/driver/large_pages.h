// Large pages (2 MiB, advised with madvise MADV_HUGEPAGE) for the tables that
// a run fills whole after the films file is read, where the system has them.
#pragma once

#include <cstddef>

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
