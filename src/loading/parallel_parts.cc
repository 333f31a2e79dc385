// Parts of a step on POSIX threads with small stacks, started for the step
// and joined at its end, so that no thread outlives the step.
#include "loading/parallel_parts.h"

#if defined(YUND_THREADS)

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace {

// A part's code does not recurse and keeps its tables elsewhere.
constexpr size_t PART_STACK_SIZE = size_t{256} << 10;

struct Step {
  void (*job)(int, void*);
  void* context;
  int parts;
  std::atomic<int> next;  // the next part no thread has taken
};

void take_parts(Step& step) {
  for (int part = step.next.fetch_add(1); part < step.parts; part = step.next.fetch_add(1)) step.job(part, step.context);
}

void* serve(void* step) {
  take_parts(*static_cast<Step*>(step));
  return nullptr;
}

}  // namespace

int part_threads() {
#if defined(__linux__)
  cpu_set_t set;
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
#else
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const int usable = online > 0 ? static_cast<int>(online < MOST_PART_THREADS ? online : MOST_PART_THREADS) : 1;
#endif
  return usable < 1 ? 1 : usable < MOST_PART_THREADS ? usable : MOST_PART_THREADS;
}

void run_parts(int parts, void (*job)(int part, void* context), void* context) {
  Step step{job, context, parts, {0}};
  int helpers = part_threads() - 1;
  if (helpers > parts - 1) helpers = parts - 1;
  pthread_t threads[MOST_PART_THREADS];
  int started = 0;
  pthread_attr_t attributes;
  if (helpers > 0 && pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, PART_STACK_SIZE);
    // Short of memory or of threads, fewer threads serve.
    while (started < helpers && pthread_create(&threads[started], &attributes, serve, &step) == 0) ++started;
    pthread_attr_destroy(&attributes);
  }
  take_parts(step);
  for (int k = 0; k < started; ++k) pthread_join(threads[k], nullptr);
}

#else

int part_threads() { return 1; }

void run_parts(int parts, void (*job)(int part, void* context), void* context) {
  for (int part = 0; part < parts; ++part) job(part, context);
}

#endif
