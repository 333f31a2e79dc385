// The one way an import stops early: an exception with the finished message.
#include "import/import_stop.h"

#include <cstdarg>
#include <cstdio>

void stop_import(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  ImportStopped stopped;
  if (length > 0) {
    stopped.message.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&stopped.message[0], stopped.message.size(), format, again);
    stopped.message.resize(static_cast<size_t>(length));
  }
  va_end(again);
  throw stopped;
}
