// Prefetching: asks the processor to start fetching memory a step is about to
// read, where the tables are read in random order.
#pragma once

// Issues a prefetch (__builtin_prefetch) for the cache line at address.
// Does nothing where the compiler has no way to ask.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}
