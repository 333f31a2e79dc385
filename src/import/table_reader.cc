// Buffered reading of tab-separated tables through zlib (or plain stdio when
// built without it), line splitting, and the progress line on a terminal.
#include "import/table_reader.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "import/import_stop.h"
#include "import/output_files.h"

#if defined(YUND_IMPORT_ZLIB)
#include <zlib.h>
#endif

namespace {

constexpr size_t READ_SIZE = size_t{1} << 20;     // bytes asked of the stream at a time
constexpr uint64_t PROGRESS_ROWS = 4096;          // rows between looks at the clock
constexpr double PROGRESS_DELAY = 1.0;            // seconds of quiet before progress shows
constexpr double PROGRESS_INTERVAL = 0.25;        // seconds between two progress lines

using Clock = std::chrono::steady_clock;

constexpr size_t LARGEST_REQUEST = size_t{1} << 30;  // bytes; within an int, and so an unsigned int
static_assert(LARGEST_REQUEST <= static_cast<size_t>(INT_MAX));

bool progress_on = false;            // whether progress goes to a terminal
bool any_progress_shown = false;     // whether some has been shown
Clock::time_point progress_start;    // when start_progress was called
Clock::time_point progress_last;     // when the last progress line was written

double seconds_since(Clock::time_point stamp) {
  return std::chrono::duration<double>(Clock::now() - stamp).count();
}

void write_progress(TableFile& table, const char* end) {
  std::fprintf(stderr, "\r%s: %llu lines%s", table.path.c_str(), static_cast<unsigned long long>(table.line), end);
  std::fflush(stderr);
}

void show_progress(TableFile& table) {
  if (seconds_since(progress_start) < PROGRESS_DELAY) return;
  if (table.progress_shown && seconds_since(progress_last) < PROGRESS_INTERVAL) return;
  write_progress(table, "");
  table.progress_shown = true;
  any_progress_shown = true;
  progress_last = Clock::now();
}

// A stop while the next line is being read: a fault of the stream, told
// with the number of the line it spoils.
[[noreturn]] void stop_in_stream(TableFile& table, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void stop_in_stream(TableFile& table, const char* format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  ++table.line;
  stop_at_line(table, "%s", message);
}

#if defined(YUND_IMPORT_ZLIB)

// Reads up to `size` bytes (at most largest_stream_request) into `into`; the
// count, 0 at the end. Stops on a read error or bad gzip data.
size_t read_bytes(TableFile& table, char* into, size_t size) {
  gzFile stream = static_cast<gzFile>(table.stream);
  const int count = gzread(stream, into, static_cast<unsigned>(size));
  int code = Z_OK;
  const char* reason = gzerror(stream, &code);
  if (count > 0) return static_cast<size_t>(count);
  // A stream that stops before its end reads as an end with Z_BUF_ERROR, so
  // that a file still being written can be read on; here it is a broken file.
  if (code == Z_BUF_ERROR) stop_in_stream(table, "the gzip stream ends early: the file is cut short");
  if (code == Z_ERRNO) stop_in_stream(table, "cannot read the file: %s", std::strerror(errno));
  if (code != Z_OK) {
    // zlib puts the path it was given before its reason.
    const std::string prefix = table.path + ": ";
    if (std::strncmp(reason, prefix.c_str(), prefix.size()) == 0) reason += prefix.size();
    stop_in_stream(table, "corrupt gzip data: %s", reason);
  }
  return 0;
}

void* open_stream(const std::string& path) {
  gzFile stream = open_gzip_input(path);
  if (stream != nullptr) gzbuffer(stream, 256 * 1024);
  return stream;
}

void close_stream(void* stream) { gzclose(static_cast<gzFile>(stream)); }

#else

size_t read_bytes(TableFile& table, char* into, size_t size) {
  FILE* stream = static_cast<FILE*>(table.stream);
  const size_t count = std::fread(into, 1, size, stream);
  if (std::ferror(stream)) stop_in_stream(table, "cannot read the file: %s", std::strerror(errno));
  if (table.line == 0 && table.end == 0 && count >= 2 && static_cast<unsigned char>(into[0]) == 0x1F &&
      static_cast<unsigned char>(into[1]) == 0x8B) {
    stop_in_stream(table, "the file is gzipped, and this yund-import was built without zlib: gunzip it first");
  }
  return count;
}

void* open_stream(const std::string& path) { return open_plain_input(path); }

void close_stream(void* stream) { std::fclose(static_cast<FILE*>(stream)); }

#endif

// Moves the unread bytes to the front of the buffer, doubles it when they
// fill it (a line longer than the buffer), and reads more after them.
void refill(TableFile& table) {
  const size_t unread = table.end - table.begin;
  if (table.begin > 0 && unread > 0) std::memmove(table.buffer.data(), table.buffer.data() + table.begin, unread);
  table.begin = 0;
  table.end = unread;
  if (table.buffer.size() - unread < READ_SIZE) table.buffer.resize(table.buffer.size() * 2);
  const size_t room = table.buffer.size() - table.end;
  const size_t count =
      read_bytes(table, table.buffer.data() + table.end, room < largest_stream_request ? room : largest_stream_request);
  if (count == 0) table.input_ended = true;
  table.end += count;
}

void split_fields(TableFile& table, char* line, size_t length) {
  if (length > 0 && line[length - 1] == '\r') --length;
  table.fields.clear();
  const char* end = line + length;
  const char* field = line;
  for (;;) {
    const char* tab = static_cast<const char*>(std::memchr(field, '\t', static_cast<size_t>(end - field)));
    if (tab == nullptr) break;
    table.fields.push_back({field, static_cast<size_t>(tab - field)});
    field = tab + 1;
  }
  table.fields.push_back({field, static_cast<size_t>(end - field)});
}

}  // namespace

size_t largest_stream_request = LARGEST_REQUEST;

TableFile::~TableFile() {
  if (stream != nullptr) close_stream(stream);
}

void open_table(TableFile& table, const std::string& path) {
  table.path = path;
  table.stream = open_stream(path);
  if (table.stream == nullptr) stop_import("cannot open %s: %s", path.c_str(), std::strerror(errno));
  table.buffer.assign(2 * READ_SIZE, '\0');
  table.begin = 0;
  table.end = 0;
  table.input_ended = false;
  table.line = 0;
  table.fields.clear();
  table.progress_shown = false;
}

bool read_row(TableFile& table) {
  size_t searched = table.begin;  // bytes before this hold no line feed
  for (;;) {
    char* from = table.buffer.data() + searched;
    char* line_feed = static_cast<char*>(std::memchr(from, '\n', table.end - searched));
    if (line_feed != nullptr) {
      char* line = table.buffer.data() + table.begin;
      table.begin = static_cast<size_t>(line_feed - table.buffer.data()) + 1;
      ++table.line;
      split_fields(table, line, static_cast<size_t>(line_feed - line));
      break;
    }
    if (table.input_ended) {
      table.fields.clear();
      if (table.begin == table.end) return false;
      ++table.line;
      split_fields(table, table.buffer.data() + table.begin, table.end - table.begin);
      table.begin = table.end;
      break;
    }
    const size_t scanned = table.end - table.begin;
    refill(table);
    searched = table.begin + scanned;
  }
  if (progress_on && table.line % PROGRESS_ROWS == 0) show_progress(table);
  return true;
}

void close_table(TableFile& table) {
  if (table.progress_shown) write_progress(table, "\n");
  table.progress_shown = false;
  if (table.stream != nullptr) close_stream(table.stream);
  table.stream = nullptr;
  table.buffer = {};
}

void stop_at_line(const TableFile& table, const char* format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  // A line ending half-way on the screen would run into the message.
  if (table.progress_shown) std::fputc('\n', stderr);
  if (table.line == 0) stop_import("%s: %s", table.path.c_str(), message);
  stop_import("%s:%llu: %s", table.path.c_str(), static_cast<unsigned long long>(table.line), message);
}

size_t column_of(const TableFile& table, const char* name, const char* kind) {
  if (table.line == 0) stop_at_line(table, "not a %s table: the file is empty", kind);
  for (size_t column = 0; column < table.fields.size(); ++column) {
    if (field_is(table.fields[column], name)) return column;
  }
  stop_at_line(table, "not a %s table: no column %s in its header line", kind, name);
}

void check_width(const TableFile& table, size_t width) {
  if (table.fields.size() != width) {
    stop_at_line(table, "%llu field%s where the header has %llu", static_cast<unsigned long long>(table.fields.size()),
                 table.fields.size() == 1 ? "" : "s", static_cast<unsigned long long>(width));
  }
}

std::string field_text(const TableFile& table, size_t column) {
  return std::string(table.fields[column].bytes, table.fields[column].length);
}

bool field_is(const Field& field, const char* text) {
  const size_t length = std::strlen(text);
  return field.length == length && std::memcmp(field.bytes, text, length) == 0;
}

void start_progress(bool to_terminal) {
  progress_on = to_terminal;
  any_progress_shown = false;
  progress_start = Clock::now();
}

bool progress_was_shown() { return any_progress_shown; }
