// Ending an import on bad input or a failed write: the step that meets the
// problem throws, and main writes the message, removes any output not yet
// complete and exits with status 1.
#pragma once

#include <string>

constexpr int IMPORT_FAILED = 1;  // exit status of an import that wrote nothing

// Thrown by stop_import; the message without the program's name or a line feed.
struct ImportStopped {
  std::string message;
};

// Formats the message (printf rules) and throws ImportStopped.
[[noreturn]] void stop_import(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
