// Buffered reading of tab-separated tables through zlib (or plain stdio when
// built without it), line splitting, and the progress line on a terminal.
#include "import/table_reader.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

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

constexpr unsigned char GZIP_MAGIC[2] = {0x1F, 0x8B};  // the first bytes of every gzip member

bool starts_gzip(const unsigned char* bytes) { return bytes[0] == GZIP_MAGIC[0] && bytes[1] == GZIP_MAGIC[1]; }

// Reads up to `size` bytes of the file itself into `into`; the count, short
// only at the end of the file. Stops on a read error.
size_t read_file(TableFile& table, void* into, size_t size) {
  const size_t count = std::fread(into, 1, size, table.file);
  if (std::ferror(table.file)) stop_in_stream(table, "cannot read the file: %s", std::strerror(errno));
  return count;
}

}  // namespace

#if defined(YUND_IMPORT_ZLIB)

// The decompression of a gzipped table: zlib's inflate on the file's bytes,
// member after member, so that what follows the last member can be checked
// (gzread passes over any bytes after a member that do not start another).
struct GzipReading {
  z_stream stream{};
  std::vector<unsigned char> input = std::vector<unsigned char>(256 * 1024);  // bytes of the file
  bool file_ended = false;    // the file has given its last byte
  bool member_ended = false;  // a member is complete: another must follow, or nothing
};

namespace {

// Starts the decompression with the first bytes of the file.
void start_gzip(TableFile& table, const unsigned char* first, size_t count) {
  table.gzip = new GzipReading;
  z_stream& stream = table.gzip->stream;
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {  // 16: gzip members only
    delete table.gzip;
    table.gzip = nullptr;
    throw std::bad_alloc();
  }
  if (count > table.gzip->input.size()) table.gzip->input.resize(count);
  std::memcpy(table.gzip->input.data(), first, count);
  stream.next_in = table.gzip->input.data();
  stream.avail_in = static_cast<uInt>(count);
}

// Reads more of the file after the input not yet decompressed.
void read_input(TableFile& table) {
  GzipReading& gzip = *table.gzip;
  const size_t kept = gzip.stream.avail_in;
  if (kept > 0) std::memmove(gzip.input.data(), gzip.stream.next_in, kept);
  const size_t wanted = gzip.input.size() - kept;
  const size_t count = read_file(table, gzip.input.data() + kept, wanted);
  if (count < wanted) gzip.file_ended = true;
  gzip.stream.next_in = gzip.input.data();
  gzip.stream.avail_in = static_cast<uInt>(kept + count);
}

// Decompresses up to `size` bytes into `into`; the count, 0 at the end.
size_t inflate_bytes(TableFile& table, char* into, size_t size) {
  GzipReading& gzip = *table.gzip;
  z_stream& stream = gzip.stream;
  for (;;) {
    if (stream.avail_in == 0 && !gzip.file_ended) read_input(table);
    if (gzip.member_ended) {
      if (stream.avail_in == 0) return 0;
      if (stream.avail_in == 1 && !gzip.file_ended) {
        read_input(table);
        continue;
      }
      if (stream.avail_in < 2 || !starts_gzip(stream.next_in)) {
        stop_in_stream(table, "bytes after the end of the gzip data: the file is corrupt");
      }
      inflateReset(&stream);
      gzip.member_ended = false;
    }
    stream.next_out = reinterpret_cast<Bytef*>(into);
    stream.avail_out = static_cast<uInt>(size);
    const int code = inflate(&stream, Z_NO_FLUSH);
    if (code == Z_STREAM_END) {
      gzip.member_ended = true;
    } else if (code == Z_BUF_ERROR) {
      // No progress for want of input: at the end of the file, a member cut short.
      if (gzip.file_ended && stream.avail_in == 0) {
        stop_in_stream(table, "the gzip stream ends early: the file is cut short");
      }
    } else if (code == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (code != Z_OK) {
      stop_in_stream(table, "corrupt gzip data: %s", stream.msg != nullptr ? stream.msg : "no reason given");
    }
    const size_t count = size - stream.avail_out;
    if (count > 0) return count;
  }
}

void end_gzip(TableFile& table) {
  inflateEnd(&table.gzip->stream);
  delete table.gzip;
  table.gzip = nullptr;
}

}  // namespace

#else

struct GzipReading {};

namespace {

void start_gzip(TableFile& table, const unsigned char*, size_t) {
  stop_in_stream(table, "the file is gzipped, and this yund-import was built without zlib: gunzip it first");
}

size_t inflate_bytes(TableFile&, char*, size_t) { return 0; }

void end_gzip(TableFile&) {}

}  // namespace

#endif

namespace {

// Reads up to `size` bytes (at most largest_stream_request) of the table
// into `into`, decompressed when the file is gzipped; the count, 0 at the
// end. The first read tells a gzipped file (by its first two bytes) from a
// plain one, which is read as it is. Stops on a read error or bad gzip data.
size_t read_bytes(TableFile& table, char* into, size_t size) {
  if (table.gzip != nullptr) return inflate_bytes(table, into, size);
  if (table.kind_known) return read_file(table, into, size);
  table.kind_known = true;
  const size_t count = read_file(table, into, size);
  unsigned char first[2] = {0, 0};
  size_t known = count < 2 ? count : 2;
  std::memcpy(first, into, known);
  if (count == 1 && size == 1) {
    // A request of one byte tells nothing yet: the next byte is looked at and put back.
    const int next = std::fgetc(table.file);
    if (next != EOF) {
      first[known++] = static_cast<unsigned char>(next);
      std::ungetc(next, table.file);
    }
  }
  if (known < 2 || !starts_gzip(first)) return count;
  // The bytes read are the start of the gzip data.
  start_gzip(table, reinterpret_cast<const unsigned char*>(into), count);
  return inflate_bytes(table, into, size);
}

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

void close_file(TableFile& table) {
  if (table.gzip != nullptr) end_gzip(table);
  if (table.file != nullptr) std::fclose(table.file);
  table.file = nullptr;
}

}  // namespace

size_t largest_stream_request = LARGEST_REQUEST;

TableFile::~TableFile() { close_file(*this); }

void open_table(TableFile& table, const std::string& path) {
  table.path = path;
  table.file = open_plain_input(path);
  if (table.file == nullptr) stop_import("cannot open %s: %s", path.c_str(), std::strerror(errno));
  table.kind_known = false;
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
  close_file(table);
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
