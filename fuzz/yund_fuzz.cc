// libFuzzer target: one whole run of yund (reset, both readers, search, report)
// in this process, on a films file, a stars file and a centre cut from the input,
// taken through the tables the tool picks for the archive's size, then, when
// the input's own films bytes are at most MOST_FORCED_FILMS_BYTES, with the
// large-archive tables forced (sparse_links_forced).
//
// Input layout, split on the three bytes "|||":
//
//   FILMS|||STARS|||CENTRE
//
// - everything before the first "|||" is the films file;
// - the bytes between the first and the second "|||" are the stars file (an
//   empty stars file when there is no first "|||");
// - the bytes after the second "|||" are the centre's name, up to its first
//   zero byte as on a command line; with no second "|||" the centre is the
//   default one, as when the command line names none.
//
// The three bytes mean nothing to yund itself, so a films or stars file that
// holds them cannot be expressed; nothing is lost, they are ordinary name bytes.
//
// Block edges: an input that starts with the byte 0xFF and two more bytes A and
// B is split as above after those three. The films file then gets a header
// line of padding before it, so that its own first byte sits A bytes before
// the end of the first TEXT_BLOCK_SIZE block, and the stars file gets empty
// lines before it, so that its first byte sits B bytes before that boundary.
// Neither changes the run's meaning (header lines and empty lines are
// skipped); it puts line ends, CR LF pairs, tokens and 0x1A of a small input
// across the readers' refills.
//
// Large archives: an input that starts with the byte 0xFE and two more bytes H
// and L is split as above after those three, and the films file gets before it
// a marker line and N = (H % 32) * 256 + L films of one new star each ("[G0] g0
// [G1] g1 ..."), so that a few bytes of input reach past the fixed tables' 3000
// films and stars (at N = 3000 and up, to 8191). The input's own header and
// marker line then read as cast members of the last of those films. N stays
// below 8192 so that such runs, a fair share of what the fuzzer tries, stay
// quick: film indices past 16 bits are left to the tests.
//
// The files are in-memory streams (fmemopen). The report is captured and must
// equal, byte for byte, the one of reference_run (a model of the run written
// from the README), and a stop message must equal the model's; a difference
// aborts, so it is a finding like a sanitizer report. Whatever leaks is a
// finding too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/films_reader.h"
#include "loading/star_links.h"
#include "loading/stars_reader.h"
#include "loading/text_input.h"
#include "reference_run.h"
#include "report/result_report.h"
#include "search/separation_search.h"

namespace {

constexpr char SEPARATOR[] = "|||";
constexpr size_t SEPARATOR_LENGTH = sizeof SEPARATOR - 1;

// The forced run starts the read-ahead thread and has the films file passed
// from thread to thread in blocks of 61 bytes: on a films file of 200 bytes
// it costs three times the model and the other run together (0.5 ms against
// 0.15), and every further KiB about 0.25 ms more.
// It is taken for the input's own films bytes up to this many: 34 blocks,
// enough for the ring of four blocks to go round eight times and for a token
// of 1024 bytes to be carried across 17 of them.
constexpr size_t MOST_FORCED_FILMS_BYTES = 2048;

struct Pieces {
  std::string films;
  size_t own_films_bytes = 0;  // of films, those of the input itself: padding and generated films aside
  std::string stars;
  std::string centre;
  bool has_centre = false;
};

// The offset of the first separator at or after `from`, or `size` when none.
// Only the places of a '|' are compared: a comparison at every byte would cost
// more than many a run of the tool.
size_t find_separator(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + SEPARATOR_LENGTH <= size; ++i) {
    const void* bar = std::memchr(data + i, SEPARATOR[0], size - SEPARATOR_LENGTH + 1 - i);
    if (bar == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(bar) - data);
    if (data[i + 1] == SEPARATOR[1] && data[i + 2] == SEPARATOR[2]) return i;
  }
  return size;
}

Pieces split_pieces(const uint8_t* data, size_t size) {
  Pieces pieces;
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t films_end = find_separator(data, size, 0);
  pieces.films.assign(bytes, films_end);
  pieces.own_films_bytes = films_end;
  if (films_end == size) return pieces;
  const size_t stars_start = films_end + SEPARATOR_LENGTH;
  const size_t stars_end = find_separator(data, size, stars_start);
  pieces.stars.assign(bytes + stars_start, stars_end - stars_start);
  if (stars_end == size) return pieces;
  const size_t centre_start = stars_end + SEPARATOR_LENGTH;
  // A command-line operand cannot hold a zero byte: the name ends at the first one.
  pieces.centre = std::string(bytes + centre_start, size - centre_start).c_str();
  pieces.has_centre = true;
  return pieces;
}

// The films of one new star each that open a films file of the large-archive form.
std::string generated_films(size_t count) {
  std::string films = "%%DATABASE\n";
  for (size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    films += "[G" + number + "] g" + number + "\n";
  }
  return films;
}

Pieces split_input(const uint8_t* data, size_t size) {
  if (size >= 3 && data[0] == 0xFE) {
    Pieces pieces = split_pieces(data + 3, size - 3);
    pieces.films.insert(0, generated_films(size_t{data[1] % 32u} * 256 + data[2]));
    return pieces;
  }
  if (size < 3 || data[0] != 0xFF) return split_pieces(data, size);
  const size_t films_lead = data[1];
  const size_t stars_lead = data[2];
  Pieces pieces = split_pieces(data + 3, size - 3);
  pieces.films.insert(0, TEXT_BLOCK_SIZE - films_lead, '\n');
  pieces.films.replace(0, TEXT_BLOCK_SIZE - films_lead - 1, TEXT_BLOCK_SIZE - films_lead - 1, 'p');
  pieces.stars.insert(0, TEXT_BLOCK_SIZE - stars_lead, '\n');
  return pieces;
}

// A read-only stream over `bytes`, which must outlive it. fmemopen wants a
// non-null buffer even for zero bytes; std::string::data() always is one.
FILE* stream_over(std::string& bytes) {
  FILE* file = fmemopen(&bytes[0], bytes.size(), "r");
  if (file == nullptr) {
    std::perror("fmemopen");
    std::abort();
  }
  return file;
}

// The report print_report writes, taken from stdout.
std::string captured_report() {
  char* text = nullptr;
  size_t length = 0;
  FILE* capture = open_memstream(&text, &length);
  if (capture == nullptr) {
    std::perror("open_memstream");
    std::abort();
  }
  FILE* const sink = stdout;
  stdout = capture;
  print_report();
  stdout = sink;
  std::fclose(capture);
  std::string report(text, length);
  std::free(text);
  return report;
}

// Up to 160 bytes of text from `from`, control and high bytes as \xNN.
std::string excerpt(const std::string& text, size_t from) {
  std::string shown;
  for (size_t i = from; i < text.size() && i < from + 160; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    shown += byte >= 0x20 && byte < 0x7f && byte != '\\' ? std::string(1, text[i]) : std::string(escape);
  }
  return shown;
}

[[noreturn]] void report_difference(const char* what, const std::string& tool, const std::string& model) {
  size_t at = 0;
  while (at < tool.size() && at < model.size() && tool[at] == model[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  const char* const tables = sparse_links_forced ? "large-archive tables forced" : "tables of the archive's size";
  std::fprintf(stderr, "%s (%s) differs from the model at byte %zu (shown from byte %zu)\n  tool:  %s\n  model: %s\n",
               what, tables, at, from, excerpt(tool, from).c_str(), excerpt(model, from).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing else may reach the real standard output; libFuzzer talks on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("freopen /dev/null");
    std::abort();
  }
  films_path = "films.txt";
  stars_path = "stars.txt";
  return 0;
}

namespace {

// One run of the tool on the pieces, compared with the model's outcome.
void check_run(Pieces& pieces, const ReferenceResult& expected) {
  const char* const centre = pieces.has_centre ? pieces.centre.c_str() : nullptr;
  FILE* films_file = stream_over(pieces.films);
  FILE* stars_file = stream_over(pieces.stars);
  // Each reader closes its file when it finishes, but leaves it open when it stops the run.
  bool films_open = true;
  bool stars_open = true;
  try {
    reset_tables(centre);
    load_films(films_file);
    films_open = false;
    load_queries(stars_file);
    stars_open = false;
    link_all_films();
    run_search();
    const std::string report = captured_report();
    if (expected.stopped) report_difference("the outcome (a report, not a stop)", report, expected.message);
    if (report != expected.report) report_difference("the report", report, expected.report);
  } catch (const RunStopped& stop) {
    const std::string message(stop.message, strnlen(stop.message, sizeof stop.message));
    if (!expected.stopped) report_difference("the outcome (a stop, not a report)", message, expected.report);
    if (message != expected.message) report_difference("the stop message", message, expected.message);
  }
  if (films_open) std::fclose(films_file);
  if (stars_open) std::fclose(stars_file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pieces pieces = split_input(data, size);
  const char* const centre = pieces.has_centre ? pieces.centre.c_str() : nullptr;
  const ReferenceResult expected = reference_run(pieces.films, pieces.stars, centre, films_path);
  // The tables of the archive's size, then, for a films file short enough,
  // the large-archive tables on the same input: both must give the model's bytes.
  check_run(pieces, expected);
  if (pieces.own_films_bytes <= MOST_FORCED_FILMS_BYTES) {
    sparse_links_forced = true;
    check_run(pieces, expected);
    sparse_links_forced = false;
  }
  // A run keeps its storage until the next reset. Given back now, every input
  // frees what it took: libFuzzer runs an input again, to look for a leak,
  // whenever it left more blocks than it freed.
  reset_tables(nullptr);
  return 0;
}
