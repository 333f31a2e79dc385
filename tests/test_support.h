// Helpers shared by the tests: input files made from exact bytes, and runs of
// the built tool with its output captured, the same on Linux and on Windows.
#pragma once

// YUND_UNDER_SANITIZER is 1 in a build with any sanitizer (GCC or clang),
// whose runtime, shadow memory, own allocator and reserved address space
// make memory figures and address-space limits meaningless.
#if defined(YUND_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define YUND_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define YUND_UNDER_SANITIZER 1
#endif
#endif

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

// The file that reads as empty and swallows writes.
#if defined(_WIN32)
constexpr const char* NULL_DEVICE = "NUL";
#else
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

// The tool's test-only switches, as a test sets them: sparse_links_forced,
// count_limit and helping_threads_refused. Fields left out keep the tool's
// own settings.
struct TestSwitches {
  bool sparse_links = false;
  int32_t count_limit = INT32_MAX;
  bool threads_refused = false;
};

// Sets the switches for its scope and puts back what they were when the
// scope ends, also when an assertion fails on the way, so that no test's
// switch leaks into a later one.
class SwitchesSet {
 public:
  explicit SwitchesSet(const TestSwitches& switches);
  ~SwitchesSet();
  SwitchesSet(const SwitchesSet&) = delete;
  SwitchesSet& operator=(const SwitchesSet&) = delete;

 private:
  TestSwitches before;
};

// An open, rewound temporary file holding exactly `bytes`.
FILE* file_with(const std::string& bytes);

// A stream open for reading that gives `bytes` and then fails every read, as
// a disk failing part-way through a file would; null where the C library has
// no streams of the program's own making (only glibc's are used here).
FILE* failing_stream(const std::string& bytes);

// Opens the file at a UTF-8 path as std::fopen does (wide names on Windows).
FILE* open_path(const std::string& path, const char* mode);

// A new file in a scratch folder of this test process holding `bytes`; its
// path, whose last part ends in `leaf`.
std::string path_with(const std::string& bytes, const std::string& leaf = "input");

// A path in the scratch folder where nothing exists yet.
std::string scratch_path(const std::string& leaf);

// Resets the tables with `centre` (null for the default) and loads both inputs.
void load_inputs(const std::string& films, const std::string& stars, const char* centre = nullptr);

// Loads as load_inputs does and returns the message of the stop that ends the
// load, or "(no stop)" when the load completes.
std::string stop_message(const std::string& films, const std::string& stars);

// The same for two open files, read by load_films and load_queries after a
// reset: a reader closes its file when it finishes and leaves it open when
// it stops the run, and whichever file a stop left open is closed here.
std::string stop_message_of_files(FILE* films_file, FILE* stars_file);

#if defined(__linux__)
// Holds this process, and the children it starts from now on, to the first
// processor of the set it may run on, and puts that set in *usable for
// sched_setaffinity to give back; false, holding nothing, when the system
// cannot tell the set.
bool hold_to_one_processor(cpu_set_t* usable);
#endif

struct ToolRun {
  int status;               // exit status, or -1 when the process did not exit normally
  std::string output;       // standard output with the platform's line ends read as "\n"
  std::string errors;       // standard error, line ends read the same way
  std::string raw_output;   // standard output's bytes as written
};

struct ProgramEnd {
  int status;     // exit status, or -1 when the program could not start or did not exit normally
  long peak_kb;   // its peak memory in KiB where the runner can tell (Windows), else -1
};

// Runs the program words[0] with words as its argument vector (UTF-8), standard
// input from stdin_path and standard output and error to the two paths, and
// waits for it to end.
ProgramEnd run_program(const std::vector<std::string>& words, const std::string& stdin_path,
                       const std::string& out_path, const std::string& err_path);

#if !defined(_WIN32)
// Starts words[0] with words as its argument vector and the descriptors in,
// out and err as its standard streams (descriptors this process keeps to
// itself should be close-on-exec); the child's pid, or -1 when a descriptor
// is missing or the fork fails. A non-zero address_space_limit caps the
// child's address space (RLIMIT_AS) at that many bytes, so that its
// allocations past it fail.
int start_program(const std::vector<std::string>& words, int in, int out, int err,
                  unsigned long long address_space_limit = 0);

// run_program with the child's address space capped as start_program does.
ProgramEnd run_program_in_address_space(const std::vector<std::string>& words, const std::string& stdin_path,
                                        const std::string& out_path, const std::string& err_path,
                                        unsigned long long address_space_limit);

// Runs `body` in a child process, a copy of this one, and returns what it
// returned (empty when all went as it should, else what went wrong). When the
// child has not ended within `seconds`, it is killed and the result says it
// hung: for steps that could wait forever on a thread of their own, whose
// hang would otherwise last until the test runner's time-out.
std::string run_in_child(double seconds, const std::function<std::string()>& body);
#endif

#if defined(__linux__)
// The state of every thread of this process but the calling one, a letter
// each, as the system tells it: 'S' for one asleep, 'R' running or ready to
// run, and so on. Empty when the calling thread is the only one.
std::string other_thread_states();
#endif

// The tool as users get it, and the test build yund_sparse, which takes every
// archive through the large-archive tables: the same bytes must come out of both.
const std::vector<std::string>& tool_binaries();

// Runs the program at `binary` (one of tool_binaries) with `operands` after its
// invocation name, standard input from stdin_path and standard output to
// stdout_path (a scratch file when empty).
ToolRun run_binary(const std::string& binary, const std::vector<std::string>& operands,
                   const std::string& stdin_path = NULL_DEVICE, const std::string& stdout_path = "");

// run_binary with the built yund.
ToolRun run_tool(const std::vector<std::string>& operands, const std::string& stdin_path = NULL_DEVICE,
                 const std::string& stdout_path = "");

// Adds a test failure, naming `what`, unless the two texts are equal; it shows
// where they first differ, not the whole texts, which may be megabytes (a
// whole-text comparison would also take the time and memory of an edit distance).
void expect_same_text(const std::string& actual, const std::string& expected, const std::string& what);

// Runs yund and yund_sparse on the same operands and standard input, adds a
// test failure unless both give the same status, standard error and standard
// output bytes (timing figures masked), and returns yund's run.
ToolRun run_both_ways(const std::vector<std::string>& operands, const std::string& stdin_path = NULL_DEVICE);

// The built yund with its standard input on a pipe that the test holds open,
// so the wait for one character lasts until the test sends one. Standard
// output goes to stdout_path, standard error to err_path. The destructor
// closes the pipe, which lets a run still waiting finish, and reaps it.
struct HeldInputRun {
  HeldInputRun(const std::vector<std::string>& operands, const std::string& stdout_path);
  ~HeldInputRun();
  HeldInputRun(const HeldInputRun&) = delete;
  HeldInputRun& operator=(const HeldInputRun&) = delete;

  bool started() const { return process != -1; }
  bool ended();       // whether the run has ended, without waiting
  bool send_byte();   // writes one line feed to the run's standard input
  int status() const { return exit_status; }  // once ended: the exit status, -1 for an abnormal end

  std::string err_path;

 private:
  long long process = -1;  // the child's pid, or its process handle on Windows
  long long input = -1;    // the pipe's write end: a descriptor, or a handle on Windows
  bool exited = false;
  int exit_status = -1;
};

// Reads a whole file's bytes.
std::string file_bytes(const std::string& path);

// Output bytes as the tests compare them: on Windows, whose text streams write
// "\n" as "\r\n", each CR LF pair read back as "\n" (a lone CR stays);
// elsewhere the bytes as they are.
std::string read_as_text(const std::string& bytes);

// Text with every "\n" written as the platform's text output writes it:
// "\r\n" on Windows, "\n" elsewhere.
std::string as_platform_text(const std::string& text);

// The output with every timing figure of its timing summary replaced by
// "#.###", so a run's text can be compared byte for byte.
std::string mask_timings(const std::string& output);

// The timing summary as mask_timings leaves it.
inline const std::string MASKED_SUMMARY =
    "Initialization:\t#.### (s)\a\nCalculation:\t#.### (s)\a\nOutput:\t\t#.### (s)\a\nAltogether:\t#.### (s)\a\n";

// A films file of the marker line and then `body`.
std::string with_marker(const std::string& body);

// The report's header line and the empty lines around it, for `centre`.
std::string report_header(const std::string& centre);

// The report part of a run's output: everything before the timing summary.
std::string report_part(const std::string& output);

// A film's name as a link line starts with it: right-aligned in 16 bytes,
// or whole when it is longer.
std::string padded_title(const std::string& film);

// The text with every "{films}" and "{stars}" replaced by the two paths.
std::string with_paths(std::string text, const std::string& films, const std::string& stars);

// One argument of a roff font request (.B, .I, .BI, .IB, .BR, .RB, .IR, .RI)
// as a manual page shows it: the page's escapes read back, and whether it is
// set in italics, as a placeholder is.
struct RoffPiece {
  std::string text;
  bool italic;
};

// The arguments of the font request on one line of a manual page; .B and .I
// give one piece, their arguments joined by blanks as roff joins them.
std::vector<RoffPiece> roff_pieces(const std::string& line);

// One .TP entry of a manual page: the tag lines of its .TP and of the .TQ
// lines that join it, and the text after the last tag, up to the next entry
// or paragraph.
struct ManualEntry {
  std::vector<std::string> tags;
  std::string text;
};

// The .TP entries of the section of `page` (a manual page's source) headed
// `.SH section`, in order.
std::vector<ManualEntry> manual_entries(const std::string& page, const std::string& section);
