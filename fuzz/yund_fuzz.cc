// libFuzzer target: one whole run of yund (reset, both readers, search, report)
// in this process, on a films file, a stars file and a centre cut from the input,
// its report or stop message compared with the model's (reference_run).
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
// Generated archives: an input that starts with the byte 0xFE and two more
// bytes P and D is a generated archive of those three bytes alone, made of
// the parts below for each bit of P set, each of the size of one fixed
// capacity when D is even and one past it when D is odd. Three bytes thus
// take a run to the edge of any capacity or past it, and no part is larger
// than it takes to cross one:
//
//   bit 0  3000 films, "[F0] [F1] ... [F2999] Yund f", or one more, "[F3000]",
//          and the stars-file line "f": only the 3000th film has a cast, the
//          last film the fixed film table holds, so the link asked about is
//          an entry that a growing table must carry over
//   bit 1  2999 new stars, "[E] [G] g0 [G0] Yund g1 ... g8 [G1] Yund g9 ...
//          [G374] Yund g2993 ... g2998 [H] g2998 g0 g0", or one more, and the
//          lines "g0" and "g2998": 3000 stars with the centre, the dense link
//          matrix at its full width, or one past. g0 is reached only through
//          the last star, so the search goes through the last row of the
//          matrix or the last star's film list, which a growing table must
//          carry over; [E] has no cast, and [H] lists g0 twice
//          (cases of their own in the film lists' build)
//   bit 2  3000 stars-file lines "qq...q0" to "qq...q2999", or one more, names
//          of no film, each a new star (so past the 3000 stars with the
//          centre, while the films file's stars stay few), their report past
//          its block of 256 KiB (see LINE_PADDING)
//   bit 3  a name of 1024 bytes, past the 1023 of MAX_NAME_LENGTH, or 1025,
//          in the film "[N]" with Yund, and asked about, across a block edge of
//          each file, where the reader puts it together in read_buffer
//          (LINE_BUFFER_SIZE bytes), or in storage grown past it
//   bit 4  the stars of bit 1, 4096 with the centre, and no other part: one
//          more and the name index outgrows its fixed 8192 slots
//   bit 5  the stars of bit 1, 8192 with the centre, and no other part: one
//          more and the film lists are built a range of 8192 stars at a time
//   bit 6  a cast of 50 stars, "[C] Yund c1 ... c49", or 51, and the line
//          naming the last of them
//   bit 7  nothing: the fixed cast storage, 3000 casts of 50 in all, would
//          take 150,001 cast entries to cross, a tenth of a second a run;
//          the tests take casts past it
//
// The films file is the marker line, then the stars, films, cast and name
// parts; the stars file the lines of bit 2, then those of the others in the
// same order. The parts stand alone, without any bytes from the input,
// because of what they cost: a run of 3000 stars costs ten to thirty small
// inputs, one of 8192 stars forty. With the input's own files beside them, a
// mutation of those would find something new in every few tries (its tokens
// seen through the wide link matrix or the large-archive tables), and the
// fuzzer kept a family of such inputs that grew with every find and took
// most of its time: more than half, in trial runs of three minutes. Alone
// they are a few dozen at most, one for each mix of parts and size. They need
// no bytes of the input to mean something: Yund, in the generated films of
// stars, links them to the centre, so the search reaches the asked-about ones
// through the tables the size picks, and the report shows the films that
// link them.
//
// Runs: an input of the other forms is run through the tables the tool picks
// for the archive's size (the dense link matrix, for all but the largest of
// them), then, when its own films bytes are at most MOST_FORCED_FILMS_BYTES,
// with the large-archive tables forced (sparse_links_forced), which also
// reads the films file ahead on a thread in short blocks, as only a films
// file of 8 MiB or more is otherwise: both must give the model's bytes. A
// generated input is run once, through the tables of its size, the
// large-archive ones past the capacities: the forced run of small inputs
// takes the large-archive tables and the read-ahead already, and on a
// generated archive, 20 KB of films file and more, it would hand hundreds of
// short blocks from thread to thread for much the same paths.
//
// The model (reference_run) costs a fraction of a run of the tool, which
// carries the sanitizers and the fuzzer's coverage, so every run is compared
// with it, the generated ones too: past the capacities it is the only check
// of the large-archive tables that is not the tool's own.
//
// The files are in-memory streams (fopencookie). The report is captured and must
// equal, byte for byte, the one of reference_run (a model of the run written
// from yund.1), and a stop message must equal the model's; a difference
// aborts, so it is a finding like a sanitizer report. Whatever leaks is a
// finding too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_phases.h"
#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/text_input.h"
#include "reference_run.h"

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
  size_t own_films_bytes = 0;  // of films, those of the input itself: the block-edge form's padding aside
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

// The size of a generated part, from the byte D of a generated archive: the
// capacity it crosses, or one past it.
int at_capacity(int capacity, uint8_t d) { return capacity + (d & 1); }

// A run of numbered items, "[F0] [F1] ..." and the like, built once at its
// longest; each part is a prefix of it, so a generated input costs a copy.
struct Numbered {
  std::string text;
  std::vector<size_t> ends;  // ends[i]: the length of the text that holds items 0 to i

  // `count` items, each `item(i)` and then `after(i)` (a separator).
  template <typename Item, typename After>
  Numbered(int count, Item item, After after) {
    for (int i = 0; i < count; ++i) {
      text += item(i);
      ends.push_back(text.size());
      text += after(i);
    }
  }
  std::string_view first(int count) const { return std::string_view(text).substr(0, ends[count - 1]); }
};

constexpr int MOST_PAST = 1;  // at_capacity's most past a capacity
constexpr int STARS_TO_A_FILM = 8;
constexpr int FIXED_INDEX_STARS = STAR_INDEX_SIZE / 2;  // the most stars the fixed name index holds
constexpr int FILM_LIST_RANGE_STARS = 8192;  // star_links.cc's RANGE_STARS: stars of a range of the film lists' build

const Numbered& films_of_one_cast() {
  static const Numbered films(MAX_FILMS + MOST_PAST, [](int i) {
    return "[F" + std::to_string(i) + "]" + (i == MAX_FILMS - 1 ? " Yund f" : "");
  }, [](int) { return " "; });
  return films;
}

// The stars g1, g2, ..., eight to a film with Yund.
const Numbered& eights_of_stars() {
  static const Numbered stars(FILM_LIST_RANGE_STARS + MOST_PAST, [](int i) {
    const std::string star = "g" + std::to_string(i + 1);
    return i % STARS_TO_A_FILM == 0 ? "[G" + std::to_string(i / STARS_TO_A_FILM) + "] Yund " + star : star;
  }, [](int i) { return (i + 1) % STARS_TO_A_FILM == 0 ? "\n" : " "; });
  return stars;
}

// The lines of bit 2 start with this many bytes 'q', so that their report,
// "yund (qqq...q12) = Infinity" for each, 479,000 bytes, is written out in
// parts of the report's block of 256 KiB and leaves the block with less room
// than the longest kept line: the link lines of other parts' entries, which
// come after, start the next block.
constexpr size_t LINE_PADDING = 136;

const Numbered& star_lines() {
  static const Numbered lines(
      MAX_QUERIES + MOST_PAST, [](int i) { return std::string(LINE_PADDING, 'q') + std::to_string(i); },
      [](int) { return "\n"; });
  return lines;
}

// Bits of a generated archive's byte P.
constexpr uint8_t MANY_FILMS = 1 << 0;
constexpr uint8_t MANY_STARS = 1 << 1;
constexpr uint8_t MANY_LINES = 1 << 2;
constexpr uint8_t LONG_NAME = 1 << 3;
constexpr uint8_t STARS_PAST_FIXED_INDEX = 1 << 4;
constexpr uint8_t STARS_PAST_A_RANGE = 1 << 5;
constexpr uint8_t MORE_STARS = STARS_PAST_FIXED_INDEX | STARS_PAST_A_RANGE;
constexpr uint8_t LARGE_CAST = 1 << 6;

// Appends to `text` padding bytes, then `lead` and `name`, so that the name
// starts half its length before a block edge.
void put_across_block_edge(std::string& text, std::string_view lead, char padding, const std::string& name) {
  const size_t in_block = TEXT_BLOCK_SIZE - name.size() / 2;  // where in its block the name starts
  const size_t earliest = text.size() + 1 + lead.size();      // one byte of padding at least
  const size_t start = earliest + (in_block + TEXT_BLOCK_SIZE - earliest % TEXT_BLOCK_SIZE) % TEXT_BLOCK_SIZE;
  text.append(start - lead.size() - text.size(), padding);
  text.append(lead).append(name).append("\n");
}

// The films and stars files of a generated archive (see the head of this file).
Pieces generated_archive(uint8_t parts, uint8_t d) {
  Pieces pieces;
  pieces.films = "%%DATABASE\n";
  if (parts & MORE_STARS) parts &= MORE_STARS;  // those stars alone
  if (parts & MANY_LINES) pieces.stars.append(star_lines().first(at_capacity(MAX_QUERIES, d))).append("\n");
  if (parts & (MANY_STARS | MORE_STARS)) {
    const int base = parts & STARS_PAST_A_RANGE       ? FILM_LIST_RANGE_STARS
                     : parts & STARS_PAST_FIXED_INDEX ? FIXED_INDEX_STARS
                                                      : MAX_STARS;
    const int count = at_capacity(base, d) - 1;  // and the centre
    const std::string last = "g" + std::to_string(count - 1);
    pieces.films.append("[E]\n[G] g0\n").append(eights_of_stars().first(count - 1));
    pieces.films.append("\n[H] " + last + " g0 g0\n");
    pieces.stars.append("g0\n" + last + "\n");
  }
  if (parts & MANY_FILMS) {
    pieces.films.append(films_of_one_cast().first(at_capacity(MAX_FILMS, d))).append("\n");
    pieces.stars.append("f\n");
  }
  if (parts & LARGE_CAST) {
    const int count = at_capacity(MAX_CAST, d);
    pieces.films.append("[C] Yund");
    for (int i = 1; i < count; ++i) pieces.films.append(" c" + std::to_string(i));
    pieces.films.append("\n");
    pieces.stars.append("c" + std::to_string(count - 1) + "\n");
  }
  if (parts & LONG_NAME) {
    const std::string name(static_cast<size_t>(at_capacity(LINE_BUFFER_SIZE, d)), 'n');
    put_across_block_edge(pieces.films, "[N] Yund ", '\n', name);
    put_across_block_edge(pieces.stars, "", '\n', name);
  }
  return pieces;
}

Pieces split_input(const uint8_t* data, size_t size) {
  if (size >= 3 && data[0] == 0xFE) return generated_archive(data[1], data[2]);
  if (size < 3 || data[0] != 0xFF) return split_pieces(data, size);
  const size_t films_lead = data[1];
  const size_t stars_lead = data[2];
  Pieces pieces = split_pieces(data + 3, size - 3);
  pieces.films.insert(0, TEXT_BLOCK_SIZE - films_lead, '\n');
  pieces.films.replace(0, TEXT_BLOCK_SIZE - films_lead - 1, TEXT_BLOCK_SIZE - films_lead - 1, 'p');
  pieces.stars.insert(0, TEXT_BLOCK_SIZE - stars_lead, '\n');
  return pieces;
}

// A read-only stream over `bytes`, which must outlive it, that sets *closed
// when it is closed: a reader closes its file when it finishes, but leaves it
// open when it stops the run, and the target closes what is left.
struct MemoryStream {
  const std::string* bytes;
  size_t at;
  bool* closed;
};

ssize_t read_memory(void* cookie, char* into, size_t size) {
  MemoryStream& stream = *static_cast<MemoryStream*>(cookie);
  const size_t given = std::min(size, stream.bytes->size() - stream.at);
  std::memcpy(into, stream.bytes->data() + stream.at, given);
  stream.at += given;
  return static_cast<ssize_t>(given);
}

int close_memory(void* cookie) {
  MemoryStream* stream = static_cast<MemoryStream*>(cookie);
  *stream->closed = true;
  delete stream;
  return 0;
}

FILE* stream_over(const std::string& bytes, bool* closed) {
  *closed = false;
  const cookie_io_functions_t functions = {read_memory, nullptr, nullptr, close_memory};
  FILE* file = fopencookie(new MemoryStream{&bytes, 0, closed}, "r", functions);
  if (file == nullptr) {
    std::perror("fopencookie");
    std::abort();
  }
  return file;
}

// The whole run, through run_phases, with what it writes to stdout (the
// report) taken as its text.
std::string captured_run(FILE* films_file, FILE* stars_file, const char* centre) {
  char* text = nullptr;
  size_t length = 0;
  FILE* capture = open_memstream(&text, &length);
  if (capture == nullptr) {
    std::perror("open_memstream");
    std::abort();
  }
  FILE* const sink = stdout;
  stdout = capture;
  try {
    run_phases(films_file, stars_file, centre);
  } catch (...) {
    stdout = sink;
    std::fclose(capture);
    std::free(text);
    throw;
  }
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
  bool films_closed = false;
  bool stars_closed = false;
  FILE* films_file = stream_over(pieces.films, &films_closed);
  FILE* stars_file = stream_over(pieces.stars, &stars_closed);
  try {
    const std::string report = captured_run(films_file, stars_file, centre);
    if (expected.stopped) report_difference("the outcome (a report, not a stop)", report, expected.message);
    if (report != expected.report) report_difference("the report", report, expected.report);
  } catch (const RunStopped& stop) {
    const std::string message(stop.message, strnlen(stop.message, sizeof stop.message));
    if (!expected.stopped) report_difference("the outcome (a stop, not a report)", message, expected.report);
    if (message != expected.message) report_difference("the stop message", message, expected.message);
  }
  if (!films_closed) std::fclose(films_file);
  if (!stars_closed) std::fclose(stars_file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pieces pieces = split_input(data, size);
  const char* const centre = pieces.has_centre ? pieces.centre.c_str() : nullptr;
  const ReferenceResult expected = reference_run(pieces.films, pieces.stars, centre, films_path);
  // The tables of the archive's size, then, but for a generated archive, and
  // for a films file short enough, the large-archive tables on the same
  // input: both must give the model's bytes.
  check_run(pieces, expected);
  const bool generated = size >= 3 && data[0] == 0xFE;
  if (!generated && pieces.own_films_bytes <= MOST_FORCED_FILMS_BYTES) {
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
