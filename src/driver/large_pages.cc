// The large-page advice.
#include "driver/large_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

bool large_pages_pay;

bool prefer_large_pages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // A large page is used only where the advice covers the whole of it.
  // Where large pages are switched off the advice succeeds and changes nothing.
  const size_t whole = (bytes + LARGE_PAGE_ALIGNMENT - 1) & ~(LARGE_PAGE_ALIGNMENT - 1);
  return madvise(start, whole, MADV_HUGEPAGE) == 0;
#else
  (void)start;
  (void)bytes;
  return false;
#endif
}
