// Opening inputs and outputs by UTF-8 path, and putting finished outputs in
// place. The only code of yund-import that differs between systems.
#include "import/output_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "import/import_stop.h"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using SystemPath = std::wstring;  // a path as the system's calls take it
#else
using SystemPath = std::string;
#endif

// An output being written.
struct PendingOutput {
  std::string path;       // where it ends up
  std::string temporary;  // where it is written meanwhile
  std::string previous;   // where the file it replaces is kept until every output is in place
  // The same three as the system takes them, made when the output begins,
  // so that a stop signal's handler can use them without making anything.
  SystemPath system_path;
  SystemPath system_temporary;
  SystemPath system_previous;
  FILE* file;             // open while it is written; null once closed
  bool kept_previous;     // a file stood at path and is kept at previous
  bool in_place;          // the output stands at path
};

// Outputs begun and not yet in place. Changed only while OutputsHeld, so
// that the stop handler never meets it half-changed.
std::vector<PendingOutput> pending_outputs;

#if defined(_WIN32)

std::wstring wide(const std::string& bytes) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, nullptr, 0);
  std::wstring text(size > 0 ? static_cast<size_t>(size) : 1, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, &text[0], size);
  text.resize(text.size() - 1);
  return text;
}

FILE* open_file(const std::string& path, const wchar_t* mode) { return _wfopen(wide(path).c_str(), mode); }

int remove_file(const std::string& path) { return _wremove(wide(path).c_str()); }

bool replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

long process_number() { return static_cast<long>(_getpid()); }

SystemPath system_path_of(const std::string& path) { return wide(path); }

// A new file to write at path, which may be removed while it is open: the
// console's stop handler removes the temporaries of an import it ends.
FILE* open_output_file(const std::string& path) {
  const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
            : error == ERROR_ACCESS_DENIED                                 ? EACCES
                                                                           : EIO;
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

// The system's calls that take back an output, allocating nothing.
bool rename_system_path(const SystemPath& from, const SystemPath& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_system_path(const SystemPath& path) { DeleteFileW(path.c_str()); }

// The console's stop handler runs on a thread of its own: the lock keeps it
// and the changes of pending_outputs apart.
CRITICAL_SECTION outputs_lock;
bool outputs_lock_made = false;

struct OutputsHeld {
  OutputsHeld() {
    if (outputs_lock_made) EnterCriticalSection(&outputs_lock);
  }
  ~OutputsHeld() {
    if (outputs_lock_made) LeaveCriticalSection(&outputs_lock);
  }
};

// Whether a file, not a folder, stands at path.
bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A second name, `copy`, for the file at path, which keeps its name.
bool link_file(const std::string& path, const std::string& copy) {
  return CreateHardLinkW(wide(copy).c_str(), wide(path).c_str(), nullptr) != 0;
}

#else

FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int remove_file(const std::string& path) { return std::remove(path.c_str()); }

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

long process_number() { return static_cast<long>(getpid()); }

SystemPath system_path_of(const std::string& path) { return path; }

FILE* open_output_file(const std::string& path) { return open_file(path, "wb"); }

// The calls that take back an output: rename and unlink, which a signal
// handler may make.
bool rename_system_path(const SystemPath& from, const SystemPath& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void remove_system_path(const SystemPath& path) { unlink(path.c_str()); }

// The signals that stop an import: the interrupt key, a request to end, the
// terminal gone.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the stop signals back while pending_outputs changes; one that comes
// meanwhile is handled once the change is complete.
struct OutputsHeld {
  sigset_t before;
  OutputsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int number : STOP_SIGNALS) sigaddset(&stop, number);
    sigprocmask(SIG_BLOCK, &stop, &before);
  }
  ~OutputsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

bool is_file(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool link_file(const std::string& path, const std::string& copy) { return link(path.c_str(), copy.c_str()) == 0; }

#endif

// Keeps the file that stands at output.path, if any, at output.previous, so
// that it can be put back should a later output fail to be put in place: a
// second name where the system allows, which leaves the file at its path
// meanwhile, else the file moved there. False, with errno set, when it
// cannot be kept.
bool keep_previous(PendingOutput& output) {
  if (!is_file(output.path)) return true;  // nothing to keep; a folder there fails the renaming
  remove_file(output.previous);            // a leftover of a run that was cut short
  output.kept_previous = link_file(output.path, output.previous) || replace_file(output.path, output.previous);
  return output.kept_previous;
}

// Puts back what stood at the output's path before the import, the kept
// file or nothing where no file was, and removes its temporary. Only renames
// and removals of paths made beforehand, so that a stop handler can call it.
void take_back(const PendingOutput& output) {
  if (output.kept_previous) {
    // A kept second name of the file still at the path: the renaming does
    // nothing, and the second name is removed. A file moved aside: the
    // renaming moves it back.
    if (rename_system_path(output.system_previous, output.system_path)) remove_system_path(output.system_previous);
  } else if (output.in_place) {
    remove_system_path(output.system_path);
  }
  remove_system_path(output.system_temporary);
}

// Puts back what stood at each output's path before the import.
void put_previous_back() {
  OutputsHeld held;
  for (PendingOutput& output : pending_outputs) {
    take_back(output);
    output.kept_previous = false;
    output.in_place = false;
  }
}

#if defined(_WIN32)

// Ctrl-C, Ctrl-Break or the console closed: every output is taken back, and
// the system's own handler, next in line, ends the process as it would have.
BOOL WINAPI on_console_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // Kept to the end: the import changes no output before the process ends.
  EnterCriticalSection(&outputs_lock);
  for (const PendingOutput& output : pending_outputs) take_back(output);
  return FALSE;
}

#else

// A stop signal: every output is taken back, then the signal is raised again
// with its default action, so that the import ends as killed by it. The
// signal stays held until this returns, the others of STOP_SIGNALS too.
extern "C" void on_stop_signal(int number) {
  for (const PendingOutput& output : pending_outputs) take_back(output);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  raise(number);
}

#endif

#if defined(_WIN32)
#define MODE(text) L##text
#else
#define MODE(text) text
#endif

}  // namespace

FILE* open_plain_input(const std::string& path) { return open_file(path, MODE("rb")); }

FILE* begin_output(const std::string& path) {
  const std::string temporary = path + "." + std::to_string(process_number()) + ".partial";
  const std::string previous = path + "." + std::to_string(process_number()) + ".previous";
  PendingOutput output{path, temporary, previous, system_path_of(path), system_path_of(temporary),
                       system_path_of(previous), nullptr, false, false};
  {
    // Listed before its temporary is made, which a stop handler would
    // otherwise miss; the making itself is not held, as it may wait.
    OutputsHeld held;
    pending_outputs.push_back(std::move(output));
  }
  FILE* file = open_output_file(temporary);
  if (file == nullptr) {
    const int reason = errno;
    {
      OutputsHeld held;
      pending_outputs.pop_back();
    }
    stop_import("cannot write %s: %s", path.c_str(), std::strerror(reason));
  }
  pending_outputs.back().file = file;
  // Large writes: a films file of the whole of IMDb is hundreds of megabytes.
  std::setvbuf(file, nullptr, _IOFBF, size_t{1} << 20);
  return file;
}

void finish_outputs() {
  // No stop handler comes between: it meets the outputs all in place or none.
  OutputsHeld held;
  for (PendingOutput& output : pending_outputs) {
    errno = 0;
    const bool written = !std::ferror(output.file);
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    if (!written || !closed) {
      const int reason = errno != 0 ? errno : EIO;
      const std::string path = output.path;
      discard_outputs();
      stop_import("cannot write %s: %s", path.c_str(), std::strerror(reason));
    }
  }
  // All of the outputs are put in place or none: the files they replace are
  // kept until every one stands, and put back when one cannot be put in place.
  for (PendingOutput& output : pending_outputs) {
    if (!keep_previous(output) || !replace_file(output.temporary, output.path)) {
      const int reason = errno;
      const std::string path = output.path;
      put_previous_back();
      discard_outputs();
      stop_import("cannot write %s: %s", path.c_str(), std::strerror(reason));
    }
    output.in_place = true;
  }
  for (PendingOutput& output : pending_outputs) {
    if (output.kept_previous) remove_file(output.previous);
  }
  pending_outputs.clear();
}

void discard_outputs() {
  OutputsHeld held;
  for (PendingOutput& output : pending_outputs) {
    if (output.file != nullptr) std::fclose(output.file);
    remove_file(output.temporary);
  }
  pending_outputs.clear();
}

void take_back_outputs_on_stop() {
#if defined(_WIN32)
  InitializeCriticalSection(&outputs_lock);
  outputs_lock_made = true;
  SetConsoleCtrlHandler(on_console_stop, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int number : STOP_SIGNALS) sigaddset(&action.sa_mask, number);
  for (const int number : STOP_SIGNALS) {
    // A signal ignored when the import starts, as under nohup, stays ignored.
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(number, &action, nullptr);
  }
#endif
}

bool error_stream_is_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

bool path_exists(const std::string& path) {
#if defined(_WIN32)
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat status;
  return stat(path.c_str(), &status) == 0;
#endif
}

bool same_output_file(const std::string& first, const std::string& second) {
#if defined(_WIN32)
  // A file's identity: its volume and its index on that volume.
  auto identity_of = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& identity) {
    const HANDLE file = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &identity) != 0;
    CloseHandle(file);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first_identity{};
  BY_HANDLE_FILE_INFORMATION second_identity{};
  const bool first_exists = identity_of(first, first_identity);
  const bool second_exists = identity_of(second, second_identity);
  if (first_exists && second_exists) {
    return first_identity.dwVolumeSerialNumber == second_identity.dwVolumeSerialNumber &&
           first_identity.nFileIndexHigh == second_identity.nFileIndexHigh &&
           first_identity.nFileIndexLow == second_identity.nFileIndexLow;
  }
  if (first_exists || second_exists) return false;
  // Neither exists yet: the same full path, with Windows's letters of either case alike.
  auto full_path = [](const std::string& path) {
    const std::wstring given = wide(path);
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return given;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? given : full;
  };
  const std::wstring first_full = full_path(first);
  const std::wstring second_full = full_path(second);
  return CompareStringOrdinal(first_full.c_str(), static_cast<int>(first_full.size()), second_full.c_str(),
                              static_cast<int>(second_full.size()), TRUE) == CSTR_EQUAL;
#else
  struct stat first_status;
  struct stat second_status;
  const bool first_exists = stat(first.c_str(), &first_status) == 0;
  const bool second_exists = stat(second.c_str(), &second_status) == 0;
  if (first_exists && second_exists) {
    return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
  }
  if (first_exists || second_exists) return false;
  // Neither exists yet: the same last part in one folder, whichever way the
  // folder is spelled ("./", "..", a symbolic link).
  auto split = [](const std::string& path, std::string& folder, std::string& leaf) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  };
  std::string first_folder, first_leaf, second_folder, second_leaf;
  split(first, first_folder, first_leaf);
  split(second, second_folder, second_leaf);
  if (first_leaf != second_leaf) return false;
  if (stat(first_folder.c_str(), &first_status) == 0 && stat(second_folder.c_str(), &second_status) == 0) {
    return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
  }
  return first_folder == second_folder;  // a folder not there: the writing fails, whichever output it is
#endif
}
