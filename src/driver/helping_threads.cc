// The processor gate, the start of a helping thread, and the page filler.
#include "driver/helping_threads.h"

#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#endif

bool helping_threads_refused = false;

namespace {

// The thread fill_pages_ahead starts, while it may still be at work. Only
// one runs at a time. A step that unmaps, moves or hands on mapped storage
// the thread works on waits for it first, so it never works on storage that
// has changed hands; other storage needs no wait, since no new mapping can
// land where mapped storage stands.
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
struct PageFill {
  void* start;
  size_t bytes;
};
PageFill page_fill;
pthread_t page_filler;
bool page_filler_running = false;

// The filler's stack: it calls one system function and holds nothing.
constexpr size_t PAGE_FILLER_STACK_SIZE = size_t{64} << 10;

void* fill_pages(void* fill) {
  const PageFill& pages = *static_cast<const PageFill*>(fill);
  // madvise(MADV_POPULATE_WRITE) backs every page of the stretch as a write
  // would, without writing: pages the caller has written meanwhile keep
  // their bytes. Where the system has no such advice it fails and changes nothing.
  madvise(pages.start, pages.bytes, MADV_POPULATE_WRITE);
  return nullptr;
}
#endif

}  // namespace

void wait_for_page_filler_on(const void* storage, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!page_filler_running) return;
  const auto at = reinterpret_cast<uintptr_t>(storage);
  const auto filled_at = reinterpret_cast<uintptr_t>(page_fill.start);
  if (at < filled_at + page_fill.bytes && filled_at < at + bytes) wait_for_page_filler();
#else
  (void)storage;
  (void)bytes;
#endif
}

bool helping_threads_pay() {
#if defined(__linux__) && defined(CPU_COUNT)
  // The processors the process may run on: fewer than the machine has
  // under taskset, a container's processor set or a job scheduler.
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable) > 1;
#endif
  return true;
}

#if defined(__linux__)
bool start_helping_thread(pthread_t* thread, void* (*work)(void*), void* argument, size_t stack_bytes) {
  if (helping_threads_refused) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, stack_bytes);
  const bool started = pthread_create(thread, &attributes, work, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}
#endif

void fill_pages_ahead(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  wait_for_page_filler();
  if (!helping_threads_pay()) return;
  page_fill = {start, bytes};
  page_filler_running = start_helping_thread(&page_filler, fill_pages, &page_fill, PAGE_FILLER_STACK_SIZE);
#else
  (void)start;
  (void)bytes;
#endif
}

void wait_for_page_filler() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!page_filler_running) return;
  pthread_join(page_filler, nullptr);
  page_filler_running = false;
#endif
}
