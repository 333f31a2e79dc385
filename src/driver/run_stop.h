// Ending a run early on input the tables cannot hold or a file that cannot be
// read: the step that meets the problem throws, and main writes the message.
#pragma once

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
