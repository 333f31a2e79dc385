// Temporary files, tool runs and output masking for the tests. The process
// runner and the scratch folder are the only parts that differ by platform:
// fork and exec on POSIX systems, CreateProcessW on Windows.
#include "test_support.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // keeps windows.h from defining min and max over std::max
#endif
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <csignal>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "driver/helping_threads.h"
#include "driver/run_phases.h"
#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/films_reader.h"
#include "loading/stars_reader.h"

namespace {

#if defined(_WIN32)

// The first call has no buffer and just measures: it returns the number of UTF-16 units, which
// sizes the string that the second call fills. The length is passed explicitly, so no terminator
// is counted or written, and an empty input gives an empty string.
std::wstring wide(const std::string& utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

// A new folder under the system's temporary folder.
std::string new_scratch_folder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path folder =
        base / ("yund-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
    std::error_code error;
    // create_directory gives false for a folder that exists already as well as for an error, so
    // both move on to the next number, and a folder left behind by an earlier process with the
    // same id is not taken over.
    if (std::filesystem::create_directory(folder, error)) return folder.string();
  }
  throw std::runtime_error("cannot make a scratch folder");
}

#else

std::string new_scratch_folder() {
  const std::string pattern_text = (std::filesystem::temp_directory_path() / "yund-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X's in place, so it needs a writable,
  // null-terminated copy rather than the const string.
  std::vector<char> pattern(pattern_text.begin(), pattern_text.end());
  pattern.push_back('\0');
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern.data();
}

#endif

// A folder of this test process's own, removed with everything in it when
// the process ends, so large generated inputs do not pile up.
struct ScratchFolder {
  std::string path = new_scratch_folder();
  ~ScratchFolder() {
    // Failures go into an error code, because an exception leaving a destructor would terminate
    // the process.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& scratch_folder() {
  // Made at the first call, so a process that needs no scratch file makes no folder. Its
  // destructor runs at normal exit but not after _exit, so a forked child that leaves that way
  // does not delete the folder its parent still uses.
  static ScratchFolder folder;
  return folder.path;
}

}  // namespace

FILE* open_path(const std::string& path, const char* mode) {
#if defined(_WIN32)
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

#if defined(__GLIBC__)

namespace {

// The cookie behind one failing_stream. The stream owns it: it is allocated when the stream is
// made and deleted by close_failing_stream when the stream is closed.
struct FailingStream {
  std::string bytes;  // what the stream gives before it fails
  size_t next;        // the next of them to give
};

// Returns -1 with EIO once the bytes are used up; a return of 0 would look like a normal end of
// file. With 5 bytes and a buffer of 4096, the first call gives 5 and the second fails. With no
// bytes at all, the first call fails.
ssize_t read_then_fail(void* cookie, char* buffer, size_t size) {
  FailingStream* stream = static_cast<FailingStream*>(cookie);
  if (stream->next == stream->bytes.size()) {
    errno = EIO;
    return -1;
  }
  const size_t given = std::min(size, stream->bytes.size() - stream->next);
  std::memcpy(buffer, stream->bytes.data() + stream->next, given);
  stream->next += given;
  return static_cast<ssize_t>(given);
}

int close_failing_stream(void* cookie) {
  delete static_cast<FailingStream*>(cookie);
  return 0;
}

}  // namespace

FILE* failing_stream(const std::string& bytes) {
  // The four slots are read, write, seek and close. The stream can be neither written nor
  // repositioned, but the close function must be there to free the cookie.
  const cookie_io_functions_t functions = {read_then_fail, nullptr, nullptr, close_failing_stream};
  return fopencookie(new FailingStream{bytes, 0}, "r", functions);
}

#else

FILE* failing_stream(const std::string&) { return nullptr; }

#endif

FILE* file_with(const std::string& bytes) {
#if defined(_WIN32)
  // tmpfile would create its file in the root folder of the drive, which
  // ordinary users may not write to.
  FILE* file = open_path(path_with(bytes), "rb");
#else
  FILE* file = std::tmpfile();
  // The file has no name and vanishes when it is closed, so whoever takes the stream has nothing
  // else to remove. The rewind is needed both to read from the first byte and because C requires a
  // repositioning between writing and reading the same stream.
  if (file != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
#endif
  if (file == nullptr) throw std::runtime_error("cannot make a temporary file");
  return file;
}

std::string scratch_path(const std::string& leaf) {
  // Shared by all leaves, so two paths with the same leaf still differ, as in "0-input" and
  // "1-input". Only the name is made here; creating the file is left to the caller.
  static int counter = 0;
  return scratch_folder() + "/" + std::to_string(counter++) + "-" + leaf;
}

std::string path_with(const std::string& bytes, const std::string& leaf) {
  const std::string path = scratch_path(leaf);
  // Binary mode keeps the bytes exact on Windows, where text mode would write each line feed as CR
  // LF. The file is closed before the path is returned, so a program that opens it finds all the
  // bytes.
  FILE* file = open_path(path, "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// The old values are saved in the initialiser list, before the body overwrites the globals, and in
// the field order of TestSwitches. Nested scopes therefore unwind correctly: the inner one puts
// back what the outer one had set.
SwitchesSet::SwitchesSet(const TestSwitches& switches)
    : before{sparse_links_forced, count_limit, helping_threads_refused} {
  sparse_links_forced = switches.sparse_links;
  count_limit = switches.count_limit;
  helping_threads_refused = switches.threads_refused;
}

SwitchesSet::~SwitchesSet() {
  sparse_links_forced = before.sparse_links;
  count_limit = before.count_limit;
  helping_threads_refused = before.threads_refused;
}

// The inputs are temporary streams rather than files the caller named, so the two global paths get
// fixed names that stay the same from test to test. A stop leaves this function as a RunStopped
// exception, which stop_message catches.
void load_inputs(const std::string& films, const std::string& stars, const char* centre) {
  films_path = "films.txt";
  stars_path = "stars.txt";
  run_phases(file_with(films), file_with(stars), centre, Phase::INITIALISATION);
}

std::string stop_message(const std::string& films, const std::string& stars) {
  try {
    load_inputs(films, stars);
  } catch (const RunStopped& stop) {
    // Other exceptions, such as the runtime_error of file_with, are not caught here and reach the
    // test as they are.
    return stop.message;
  }
  return "(no stop)";
}

std::string stop_message_of_files(FILE* films_file, FILE* stars_file) {
  // This text stays when neither reader stops the run, so a test can tell a completed load from a
  // stop with an empty message.
  std::string message = "(no stop)";
  try {
    reset_tables(nullptr);
    load_films(films_file);
    // Cleared only after the reader has returned, and so has closed the file; closing it again
    // below would be an error. A stop in load_films leaves both pointers set and both files are
    // closed here; a stop in load_queries leaves just the second.
    films_file = nullptr;
    load_queries(stars_file);
    stars_file = nullptr;
  } catch (const RunStopped& stop) {
    message = stop.message;
  }
  if (films_file != nullptr) std::fclose(films_file);
  if (stars_file != nullptr) std::fclose(stars_file);
  return message;
}

#if defined(__linux__)
bool hold_to_one_processor(cpu_set_t* usable) {
  // The full set is stored before anything is narrowed, so the caller has it to give back. Pid 0
  // stands for the calling thread, and threads and children it starts later inherit its set.
  if (sched_getaffinity(0, sizeof *usable, usable) != 0) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    // Takes the lowest-numbered usable processor: from the set 2, 3, 5 it keeps 2. Processor 0
    // cannot be assumed, since a container or a parent process may have excluded it.
    if (CPU_ISSET(processor, usable)) {
      CPU_SET(processor, &one);
      break;
    }
  }
  return sched_setaffinity(0, sizeof one, &one) == 0;
}
#endif

std::string file_bytes(const std::string& path) {
  std::string bytes;
  FILE* file = open_path(path, "rb");
  // A file that cannot be opened reads like an empty one. other_thread_states relies on this when
  // a thread ends between the listing of its folder and the reading of its state.
  if (file == nullptr) return bytes;
  // Read block by block until fread gives nothing, not by asking for the size first, because files
  // under /proc report a size of 0.
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  std::fclose(file);
  return bytes;
}

#if defined(_WIN32)

namespace {

// Appends word to a command line so that the C runtime's argument splitting
// gives it back unchanged: quoted when it holds a blank or a quote, every
// quote and every backslash before a quote escaped with a backslash.
void append_argument(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  // An empty word has to be quoted, or it would disappear from the command line and shift the
  // arguments after it.
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  // Each round takes a run of backslashes and the character after it. The run is doubled before
  // the end of the word, doubled plus one before a quote, and copied unchanged before anything
  // else. One backslash before a quote thus becomes three and then the quote, while the one in a\b
  // stays single.
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < word.size() && word[i] == L'\\') ++i, ++backslashes;
    if (i == word.size()) {
      // Doubled, so that the closing quote stays a quote.
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (word[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += word[i];
  }
  line += L'"';
}

HANDLE open_inherited(const std::string& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; without it the child could not use the handle as a standard
  // stream. The caller closes the handle, after a failed start as well.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts words[0] with words as its command line and the three inheritable
// handles as its standard streams; the process handle, or null.
HANDLE start_program(const std::vector<std::string>& words, HANDLE in, HANDLE out, HANDLE err) {
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return nullptr;
  std::wstring line;
  for (const std::string& word : words) append_argument(line, wide(word));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag CreateProcessW ignores the three stream handles set below.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it. The TRUE
  // argument lets the child inherit the handles that are marked inheritable.
  if (!CreateProcessW(wide(words[0]).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return nullptr;
  }
  // Only the process handle is needed from here on, for waiting and for the exit code; the caller
  // has to close it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

void close_handles(std::initializer_list<HANDLE> handles) {
  for (const HANDLE handle : handles) {
    // Both failure values are skipped, since CreateFileW reports failure as INVALID_HANDLE_VALUE
    // and other calls report it as null.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  }
}

}  // namespace

ProgramEnd run_program(const std::vector<std::string>& words, const std::string& stdin_path,
                       const std::string& out_path, const std::string& err_path) {
  const HANDLE in = open_inherited(stdin_path, GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = open_inherited(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = open_inherited(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  // Both figures stay -1 when no attempt starts the program.
  ProgramEnd end{-1, -1};
  // Wine, busy with many tests at once, now and then fails to create a
  // process at all; that is no run of the program, so it is tried again. A
  // program that crashes still ends with its exception code, never here.
  HANDLE process = nullptr;
  for (int attempt = 0; attempt < 5 && process == nullptr; ++attempt) {
    // The first attempt starts at once, so five failures cost four waits, 800 ms in all. The three
    // handles stay open between attempts and are reused.
    if (attempt > 0) Sleep(200);
    process = start_program(words, in, out, err);
  }
  if (process != nullptr) {
    // The peak working set is read while the program runs as well as after
    // it ended: Wine can tell it only for a live process.
    bool ended = false;
    while (!ended) {
      // Waiting in steps of 20 ms gives a memory reading in each round, and one more after the
      // round that sees the end.
      ended = WaitForSingleObject(process, 20) != WAIT_TIMEOUT;
      PROCESS_MEMORY_COUNTERS memory{};
      if (GetProcessMemoryInfo(process, &memory, sizeof memory) && memory.PeakWorkingSetSize > 0) {
        // The maximum is kept because a later reading may fail or give 0, which must not wipe out
        // an earlier one. The counter is in bytes: 10485760 becomes 10240 KiB.
        end.peak_kb = std::max(end.peak_kb, static_cast<long>(memory.PeakWorkingSetSize / 1024));
      }
    }
    DWORD code = 0;
    // The code is unsigned 32-bit, so an exception code turns negative as an int: an access
    // violation, 0xC0000005, gives -1073741819.
    if (GetExitCodeProcess(process, &code)) end.status = static_cast<int>(code);
    CloseHandle(process);
  }
  close_handles({in, out, err});
  return end;
}

HeldInputRun::HeldInputRun(const std::vector<std::string>& operands, const std::string& stdout_path)
    : err_path(scratch_path("stderr")) {
  std::vector<std::string> words = {YUND_BINARY};
  words.insert(words.end(), operands.begin(), operands.end());
  // The read end is inherited by the child as its standard input; the write
  // end stays with this process alone, so closing it ends the child's input.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // A return here leaves process and input at -1, so started() is false and the destructor has
  // nothing to close.
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return;
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE out = open_inherited(stdout_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = open_inherited(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  if (const HANDLE child = start_program(words, read_end, out, err)) {
    process = reinterpret_cast<long long>(child);
    input = reinterpret_cast<long long>(write_end);
  } else {
    CloseHandle(write_end);
  }
  // This process gives up its own copy of the read end, so the pipe has no reader left once the
  // child is gone and send_byte can then fail.
  close_handles({read_end, out, err});
}

HeldInputRun::~HeldInputRun() {
  // The input must be closed before the wait: a run still waiting for its character ends only when
  // its input does, and waiting first would block forever.
  if (input != -1) CloseHandle(reinterpret_cast<HANDLE>(input));
  if (process == -1) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(process));
}

bool HeldInputRun::ended() {
  // A timeout of 0 polls without waiting. The result is stored the first time the end is seen, so
  // later calls skip the system; the handle stays open until the destructor closes it.
  if (!exited && WaitForSingleObject(reinterpret_cast<HANDLE>(process), 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    exit_status = GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &code) ? static_cast<int>(code) : -1;
    exited = true;
  }
  return exited;
}

bool HeldInputRun::send_byte() {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(input), "\n", 1, &written, nullptr) && written == 1;
}

#else

namespace {

// A descriptor that this process keeps to itself: exec closes it in a child.
int kept_to_this_process(int descriptor) {
  // A negative descriptor passes through unchanged, so a failed open is still visible to
  // start_program, which then refuses to fork.
  if (descriptor >= 0) fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

int open_for_child(const std::string& path, int flags) {
  return kept_to_this_process(open(path.c_str(), flags, 0644));
}

}  // namespace

int start_program(const std::vector<std::string>& words, int in, int out, int err,
                  unsigned long long address_space_limit) {
  if (in < 0 || out < 0 || err < 0) return -1;
  // The argument vector is built before the fork. If another thread holds the allocator's lock at
  // that moment, the child's copy of the lock stays held, and an allocation there could hang. The
  // pointers refer into words, which outlives the call, and execv does not modify the strings.
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // dup2 clears close-on-exec on the copies it makes.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (address_space_limit != 0) {
      // Set in the child alone, so the limit holds for the program it becomes.
      const struct rlimit limit = {static_cast<rlim_t>(address_space_limit), static_cast<rlim_t>(address_space_limit)};
      // The parent sees a limit that could not be set as an ordinary exit status of 126.
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // execv returns only on failure. The child then leaves with 127 through _exit, so it neither
    // runs on into the caller's test code nor flushes a copy of the parent's buffered output. A
    // program that cannot be executed thus ends with status 127, not -1.
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

ProgramEnd run_program(const std::vector<std::string>& words, const std::string& stdin_path,
                       const std::string& out_path, const std::string& err_path) {
  return run_program_in_address_space(words, stdin_path, out_path, err_path, 0);
}

ProgramEnd run_program_in_address_space(const std::vector<std::string>& words, const std::string& stdin_path,
                                        const std::string& out_path, const std::string& err_path,
                                        unsigned long long address_space_limit) {
  const int in = open_for_child(stdin_path, O_RDONLY);
  const int out = open_for_child(out_path, O_WRONLY | O_CREAT | O_TRUNC);
  const int err = open_for_child(err_path, O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t child = start_program(words, in, out, err, address_space_limit);
  // The child has its own copies, so the parent closes these whether or not the fork succeeded.
  for (const int descriptor : {in, out, err}) {
    if (descriptor >= 0) close(descriptor);
  }
  int wait_status = 0;
  // The pid is tested first because waitpid with -1 would wait for any child of this process and
  // could take the end of an unrelated run.
  if (child < 0 || waitpid(child, &wait_status, 0) != child) return {-1, -1};
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, -1};
}

// The child sends its result through a pipe and the parent reads until end of file or the
// deadline. An empty result with a normal exit is the sign of success, so a stop, an exception, a
// signal and a hang are each turned into text.
std::string run_in_child(double seconds, const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe for the child";
  const pid_t child = fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    close(ends[0]);
    std::string result;
    try {
      result = body();
    } catch (const RunStopped& stop) {
      result = std::string("stopped: ") + stop.message;
    } catch (...) {
      result = "an exception";
    }
    // write may accept fewer bytes than asked for, so the loop goes on from where the last call
    // stopped.
    for (size_t at = 0; at < result.size();) {
      const ssize_t written = write(ends[1], result.data() + at, result.size() - at);
      if (written <= 0) break;
      at += static_cast<size_t>(written);
    }
    // Nothing of this process's, its test framework included, runs on in the copy.
    _exit(0);
  }
  // The parent must close its copy of the write end, or read would never report end of file and
  // each run would last until the deadline.
  close(ends[1]);
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool ended = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond counts as nothing left. This is the check that ends the loop
    // on a hang; a poll that times out or is interrupted just comes back here.
    if (left.count() <= 0) break;
    struct pollfd readable = {ends[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char piece[4096];
    const ssize_t got = read(ends[0], piece, sizeof piece);
    if (got <= 0) {
      ended = true;  // the child has closed its end: it is exiting
      break;
    }
    // Reading while the child still runs keeps the pipe from filling up, so a long result does not
    // block the child in write.
    result.append(piece, static_cast<size_t>(got));
  }
  close(ends[0]);
  // The kill has to come before waitpid, which would otherwise wait for the hung child without
  // limit. Waiting after it is still needed so that no zombie process stays behind.
  if (!ended) kill(child, SIGKILL);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  if (!ended) {
    char bound[32];
    // The %g format prints the bound without trailing zeros: 2.5 gives "2.5" and 10 gives "10".
    std::snprintf(bound, sizeof bound, "%g", seconds);
    return "hung: not ended within " + std::string(bound) + " s" + (result.empty() ? "" : " (" + result + ")");
  }
  if (!WIFEXITED(wait_status)) return "ended by signal " + std::to_string(WTERMSIG(wait_status)) + " " + result;
  return result;
}

#if defined(__linux__)
std::string other_thread_states() {
  // The entries of /proc/self/task are named by thread id, so the caller's own id as text is
  // enough to leave it out.
  const std::string own = std::to_string(syscall(SYS_gettid));
  std::string states;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == own) continue;
    // "TID (NAME) STATE ...": the state follows the name's closing parenthesis.
    const std::string stat = file_bytes(task.path().string() + "/stat");
    // The last parenthesis is searched for because a thread's name may contain one itself. In "12
    // (a) b) S 1" the last one is after the b, and two bytes further on is the S. A thread that
    // ended before its file was read shows as '?'.
    const size_t close = stat.rfind(')');
    states += close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
  }
  return states;
}
#endif

HeldInputRun::HeldInputRun(const std::vector<std::string>& operands, const std::string& stdout_path)
    : err_path(scratch_path("stderr")) {
  // The setting holds for the whole process and is not put back. With it, writing to a run that
  // has ended makes write return -1, so send_byte gives false.
  std::signal(SIGPIPE, SIG_IGN);  // a run that ended early must fail the test, not kill it
  int ends[2];
  if (pipe(ends) != 0) return;
  // Neither end stays open in the child but as its standard input, or the
  // child itself would keep its input open.
  kept_to_this_process(ends[0]);
  kept_to_this_process(ends[1]);
  std::vector<std::string> words = {YUND_BINARY};
  words.insert(words.end(), operands.begin(), operands.end());
  const int out = open_for_child(stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
  const int err = open_for_child(err_path, O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t child = start_program(words, ends[0], out, err);
  // With the parent's copy of the read end closed, the child is the pipe's only reader, and a
  // write after its end fails.
  for (const int descriptor : {ends[0], out, err}) {
    if (descriptor >= 0) close(descriptor);
  }
  if (child < 0) {
    // The write end is not yet in input, so the destructor would not close it. Both fields stay
    // -1, which makes started() false.
    close(ends[1]);
    return;
  }
  process = child;
  input = ends[1];
}

HeldInputRun::~HeldInputRun() {
  if (input != -1) close(static_cast<int>(input));
  int wait_status = 0;
  // ended() may already have collected the child. Its pid is then no longer this process's to wait
  // for, hence the test of exited.
  if (process != -1 && !exited) waitpid(static_cast<pid_t>(process), &wait_status, 0);
}

bool HeldInputRun::ended() {
  int wait_status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, which does not match the pid. A match
  // also reaps the child, so the status has to be stored now: it cannot be asked for again.
  if (!exited && waitpid(static_cast<pid_t>(process), &wait_status, WNOHANG) == process) {
    exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    exited = true;
  }
  return exited;
}

bool HeldInputRun::send_byte() { return write(static_cast<int>(input), "\n", 1) == 1; }

#endif

void expect_same_text(const std::string& actual, const std::string& expected, const std::string& what) {
  if (actual == expected) return;
  // When one text is the beginning of the other, this stops at the length of the shorter one.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // The excerpt starts up to 100 bytes before the difference and is at most 200 long: a difference
  // at byte 250 shows bytes 150 to 349, one at byte 40 shows 0 to 199. The start is never past the
  // end of either text, so substr does not throw.
  const size_t from = at < 100 ? 0 : at - 100;
  ADD_FAILURE() << what << ": " << actual.size() << " bytes against " << expected.size() << ", first differing at byte "
                << at << "; from byte " << from << ":\n  actual:   " << testing::PrintToString(actual.substr(from, 200))
                << "\n  expected: " << testing::PrintToString(expected.substr(from, 200));
}

const std::vector<std::string>& tool_binaries() {
  static const std::vector<std::string> binaries = {YUND_BINARY, YUND_SPARSE_BINARY};
  return binaries;
}

ToolRun run_tool(const std::vector<std::string>& operands, const std::string& stdin_path,
                 const std::string& stdout_path) {
  return run_binary(YUND_BINARY, operands, stdin_path, stdout_path);
}

ToolRun run_both_ways(const std::vector<std::string>& operands, const std::string& stdin_path) {
  const ToolRun dense = run_binary(YUND_BINARY, operands, stdin_path);
  const ToolRun sparse = run_binary(YUND_SPARSE_BINARY, operands, stdin_path);
  EXPECT_EQ(sparse.status, dense.status) << "yund_sparse against yund";
  EXPECT_EQ(sparse.errors, dense.errors) << "yund_sparse against yund";
  // The usage message names the program as invoked, the one place where the two differ.
  std::string sparse_output = mask_timings(sparse.raw_output);
  const std::string sparse_name = YUND_SPARSE_BINARY;
  // "Usage: " is 7 bytes long, so the name starts at byte 7. An output shorter than the compared
  // prefix simply does not match.
  if (sparse_output.compare(0, 7 + sparse_name.size(), "Usage: " + sparse_name) == 0) {
    sparse_output.replace(7, sparse_name.size(), YUND_BINARY);
  }
  expect_same_text(sparse_output, mask_timings(dense.raw_output), "yund_sparse against yund");
  return dense;
}

ToolRun run_binary(const std::string& binary, const std::vector<std::string>& operands,
                   const std::string& stdin_path, const std::string& stdout_path) {
  const std::string out_path = stdout_path.empty() ? scratch_path("stdout") : stdout_path;
  const std::string err_path = scratch_path("stderr");
  std::vector<std::string> words = {binary};
  words.insert(words.end(), operands.begin(), operands.end());
  ToolRun run;
  run.status = run_program(words, stdin_path, out_path, err_path).status;
  // Standard output is read back only from a scratch file. With a path from the caller, raw_output
  // and output stay empty and the caller looks at that path itself.
  run.raw_output = stdout_path.empty() ? file_bytes(out_path) : std::string();
  run.output = read_as_text(run.raw_output);
  run.errors = read_as_text(file_bytes(err_path));
  return run;
}

std::string read_as_text(const std::string& bytes) {
#if defined(_WIN32)
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before a line feed is dropped: a CR CR LF b becomes a CR LF b.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
#else
  return bytes;
#endif
}

std::string as_platform_text(const std::string& text) {
#if defined(_WIN32)
  std::string written;
  for (const char c : text) {
    // A CR is added even where the text has one already, as a Windows text stream does, so
    // read_as_text gives back the original text.
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
#else
  return text;
#endif
}

std::string with_marker(const std::string& body) { return "%%DATABASE\n" + body; }

std::string report_header(const std::string& centre) {
  return "\n----  Here comes the result for " + centre + "  ----\n\n";
}

// Without a summary, find gives npos and the whole output is returned.
std::string report_part(const std::string& output) { return output.substr(0, output.find("Initialization:\t")); }

std::string padded_title(const std::string& film) {
  // The length is compared first because the subtraction is unsigned and would wrap around for a
  // long name. "Vertigo", 7 bytes, gets 9 blanks.
  return std::string(film.size() < 16 ? 16 - film.size() : 0, ' ') + film;
}

std::string with_paths(std::string text, const std::string& films, const std::string& stars) {
  for (const auto& [slot, path] : {std::pair<std::string, std::string>{"{films}", films}, {"{stars}", stars}}) {
    // The search goes on behind the inserted path, so a path that itself contains the placeholder
    // is not expanded again and the loop ends.
    for (size_t at = text.find(slot); at != std::string::npos; at = text.find(slot, at + path.size())) {
      text.replace(at, slot.size(), path);
    }
  }
  return text;
}

std::string mask_timings(const std::string& output) {
  // Matches a colon, tabs, a number with exactly three decimals and " (s)" with the bell and line
  // end after it; the groups put everything but the number back. A figure in another format stays
  // unmasked and shows up in the comparison.
  static const std::regex figure("(:\t+)[0-9]+\\.[0-9]{3}( \\(s\\)\a\r?\n)");
  // Only the timing summary, when there is one, goes through the regular
  // expression, which would take seconds over a report of many megabytes.
  const size_t summary = output.rfind("Initialization:\t");
  // An output with no summary heading, such as a usage message, goes through the expression whole.
  if (summary == std::string::npos) return std::regex_replace(output, figure, "$1#.###$2");
  return output.substr(0, summary) + std::regex_replace(output.substr(summary), figure, "$1#.###$2");
}

std::vector<RoffPiece> roff_pieces(const std::string& line) {
  const size_t space = line.find(' ');
  const std::string request = line.substr(0, space);
  std::vector<std::string> arguments;
  for (size_t at = space; at != std::string::npos;) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    // Used as 0 or 1 in the sums below, to step over the opening and the closing quote. In .BR foo
    // "a b" the arguments are foo and a b. A quote that is not closed runs to the end of the line.
    const bool quoted = line[at] == '"';
    const size_t end = quoted ? line.find('"', at + 1) : line.find(' ', at);
    arguments.push_back(line.substr(at + quoted, (end == std::string::npos ? line.size() : end) - at - quoted));
    at = end == std::string::npos ? end : end + quoted;
  }
  for (std::string& argument : arguments) {
    // The \e escape comes last because it yields a backslash: replaced earlier, \e- would turn
    // into \- and then lose its backslash too.
    for (const auto& [escape, text] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"},
                                       {"\\(dq", "\""}, {"\\&", ""}, {"\\fR", ""}, {"\\fB", ""}, {"\\fI", ""},
                                       {"\\fP", ""}, {"\\e", "\\"}}) {
      for (size_t at = argument.find(escape); at != std::string::npos; at = argument.find(escape, at + text.size())) {
        argument.replace(at, escape.size(), text);
      }
    }
  }
  std::vector<RoffPiece> pieces;
  // A request of three characters is taken as a pair of fonts by its length alone, so the line
  // must be a font request. In .BR the first argument takes the B, the second the R and the third
  // the B again.
  if (request == ".B" || request == ".I") {
    std::string joined;
    for (const std::string& argument : arguments) joined += (joined.empty() ? "" : " ") + argument;
    pieces.push_back({joined, request == ".I"});
  } else if (request.size() == 3) {
    // The two fonts alternate, the first one named first.
    for (size_t i = 0; i < arguments.size(); ++i) pieces.push_back({arguments[i], request[1 + i % 2] == 'I'});
  }
  return pieces;
}

std::vector<ManualEntry> manual_entries(const std::string& page, const std::string& section) {
  std::vector<ManualEntry> entries;
  // The line feeds on both sides make this match a whole heading line: "OPTIONS" does not find a
  // section called "OPTIONS AND FILES".
  const size_t start = page.find("\n.SH " + section + "\n");
  if (start == std::string::npos) return entries;
  bool tag_next = false;
  bool in_entry = false;
  // The match begins at the line feed before .SH, so the search from the byte after it finds the
  // end of the heading, and the body starts one byte further.
  for (size_t at = page.find('\n', start + 1) + 1; at < page.size();) {
    // A last line without a line feed ends at the end of the page; the position after it is then
    // past the size and ends the loop.
    const size_t end = std::min(page.find('\n', at), page.size());
    const std::string line = page.substr(at, end - at);
    at = end + 1;
    if (line.rfind(".SH", 0) == 0) break;
    // Tested before the requests, so the line after .TP or .TQ is taken as a tag whatever it
    // holds. The lines .TP, -a, .TQ, -b, Text give one entry with the tags -a and -b and the text
    // "Text" plus a line feed. The flag is set only once an entry exists, so back() has one to
    // return.
    if (tag_next) {
      entries.back().tags.push_back(line);
      tag_next = false;
    } else if (line == ".TP") {
      entries.push_back({});
      tag_next = in_entry = true;
    } else if (line == ".TQ" && in_entry) {
      tag_next = true;
    } else if (line == ".PP" || line == ".LP" || line == ".P") {
      // Text after a paragraph request belongs to no entry and is skipped until the next .TP.
      in_entry = false;
    } else if (in_entry) {
      entries.back().text += line + "\n";
    }
  }
  return entries;
}
