// Running the independent parts of one step of a large archive's loading
// on several threads at once.
#pragma once

// The threads run_parts runs parts on at most, the caller's included.
constexpr int MOST_PART_THREADS = 4;

// How many threads run_parts would use: the processors the process may run
// on, at most MOST_PART_THREADS; 1 where the system has no threads for this
// program.
int part_threads();

// Runs job(part, context) once for every part from 0 to parts - 1, on up to
// part_threads() threads, the caller's one of them, and returns when all
// are done. Each thread takes parts in turn, in no fixed order; where no
// other thread can be started, the caller runs them all. The job must not
// throw, and may change only what no other part reads or writes.
void run_parts(int parts, void (*job)(int part, void* context), void* context);
