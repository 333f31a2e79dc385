// Helping threads beside the loading's: whether they pay at all (the
// processor gate), how one starts, and the page filler, which backs fresh
// mapped storage with pages (madvise MADV_POPULATE_WRITE) while the loading
// goes on.
#pragma once

#include <cstddef>

#if defined(__linux__)
#include <pthread.h>
#endif

// Whether this process may run on more than one processor at once
// (sched_getaffinity), so that a helping thread runs beside the one it helps
// rather than taking turns with it on one processor, which costs more than
// the help saves. Where the system cannot tell, true.
bool helping_threads_pay();

// Starts `work(argument)` on a thread of its own with a stack of
// `stack_bytes`, into *thread; false, with nothing started, where the
// system gives no thread (or helping_threads_refused is set).
#if defined(__linux__)
bool start_helping_thread(pthread_t* thread, void* (*work)(void*), void* argument, size_t stack_bytes);
#endif

// Test-only: true makes every start fail, as where the system gives no thread.
extern bool helping_threads_refused;

// Backs the `bytes` bytes of fresh mapped storage at `start`, which the
// caller is about to write whole, with pages (madvise MADV_POPULATE_WRITE)
// from a thread of its own, so that the caller's writes do not each wait for
// a zero-filled page. Changes no byte; nothing happens where the system
// cannot or helping_threads_pay says no.
void fill_pages_ahead(void* start, size_t bytes);

// Waits until the page filler, if one runs, is done, and joins it. Storage
// it fills waits for it before it changes hands (wait_for_page_filler_on),
// the star index before it is given up, and a run that stops early before
// the process ends.
void wait_for_page_filler();

// wait_for_page_filler when the `bytes` bytes at `storage` take in any the
// filler works on.
void wait_for_page_filler_on(const void* storage, size_t bytes);
