// Reading the source tables: tab-separated lines, gzipped or not, one row at
// a time through a buffer of their bytes, with every complaint naming the file
// and the line. Also the progress shown on a terminal while they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One field of the row last read: bytes in the table's buffer, valid until the next read.
struct Field {
  const char* bytes;
  size_t length;
};

// An open table file.
struct TableFile {
  TableFile() = default;
  // Closes the stream when a stop leaves the reading before close_table.
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  std::string path;              // as given on the command line, for messages
  FILE* file = nullptr;                 // the file as it is on disk
  struct GzipReading* gzip = nullptr;  // its decompression, when it is gzipped
  bool kind_known = false;             // whether its first bytes have told a gzipped file from a plain one
  std::vector<char> buffer;      // bytes read and not yet handed out, from `begin` to `end`
  size_t begin = 0;
  size_t end = 0;
  bool input_ended = false;      // whether the stream has given its last byte
  uint64_t line = 0;             // number of the line last read; 0 before the first
  std::vector<Field> fields;     // the fields of that line, split at every tab
  bool progress_shown = false;   // whether a progress line for this file is on the terminal
};

// The most bytes one read asks of a table's stream. zlib takes the count
// asked as an unsigned int and gives back the count read as an int, so a
// line of 2 GiB or more is read in several requests. Tests lower it to see
// a small table read in small requests.
extern size_t largest_stream_request;

// Opens the table at path; a gzipped file (one gzip member or several in a
// row) is decompressed, anything else read as it is. Stops the import with
// "cannot open PATH: REASON" when it cannot be opened.
void open_table(TableFile& table, const std::string& path);

// Reads the next line into table.fields: the bytes up to the line feed (a CR
// just before it dropped; a last line without one is a line too), split at
// every tab. False, with no fields, at the end of the file. Stops the import
// on a read error, a gzip stream that ends early, corrupt gzip data or bytes
// after the last gzip member, naming the file and the line.
bool read_row(TableFile& table);

// Closes the file and ends its progress line.
void close_table(TableFile& table);

// Formats a message (printf rules) about the line last read and stops the
// import with "PATH:LINE: MESSAGE".
[[noreturn]] void stop_at_line(const TableFile& table, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The position of the column named `name` in the header line (the row last
// read); stops with "PATH:1: not a KIND table: no column NAME" when there is
// none, or "PATH: not a KIND table: the file is empty" before any line.
size_t column_of(const TableFile& table, const char* name, const char* kind);

// Stops with "PATH:LINE: N fields where the header has M" unless the row last
// read has `width` fields.
void check_width(const TableFile& table, size_t width);

// The row's field at `column` as a string.
std::string field_text(const TableFile& table, size_t column);

// Whether the field equals the zero-terminated `text`.
bool field_is(const Field& field, const char* text);

// Progress: when `to_terminal`, reading that has gone on for more than a
// second since this call shows "PATH: N lines" on standard error, rewritten in
// place, for each file being read. Off until this is called.
void start_progress(bool to_terminal);

// Whether any progress has been shown since start_progress.
bool progress_was_shown();
