// Ending a run early on input the tables cannot hold or a file that cannot be
// read: the step that meets the problem throws, and main writes the message.
#pragma once

#include <cstdint>

constexpr int STOP_MESSAGE_SIZE = 8192;  // room for a message with a full path and a longest name
constexpr int STOP_STATUS = 1;           // exit status of a run stopped on its input

// Thrown by stop_run; carries the finished message text, line feed included.
struct RunStopped {
  char message[STOP_MESSAGE_SIZE];
};

// Formats the message (printf rules; a message that would overflow the buffer is
// cut at its end) and throws RunStopped. Nothing is written here, so the reader
// stops before touching any table past its capacity.
[[noreturn]] void stop_run(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The one stop for memory that has run out: "Out of memory <memory_stop_doing>\n",
// or "Out of memory <memory_stop_doing> <memory_stop_path>\n" when the path
// is not empty; each step that allocates sets both first.
[[noreturn]] void stop_out_of_memory();
extern const char* memory_stop_doing;  // what the run is doing: "reading film file"
extern const char* memory_stop_path;   // the file it is doing it to, or ""

// Stops the run when a table, a cast or query_list already holds count_limit
// entries: "Too many <what> for 32-bit indices in <source> <path> (at most N)".
void check_count(int32_t count, const char* what, const char* source, const char* path);

// Test-only: the most entries of a table, a cast or query_list; INT32_MAX but in tests.
extern int32_t count_limit;
