// Opening inputs and outputs by UTF-8 path, and putting finished outputs in
// place. The only code of yund-import that differs between systems.
#include "import/output_files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "import/import_stop.h"

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An output being written.
struct PendingOutput {
  std::string path;       // where it ends up
  std::string temporary;  // where it is written meanwhile
  FILE* file;             // open while it is written; null once closed
};

std::vector<PendingOutput> pending_outputs;  // outputs begun and not yet in place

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

#else

FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int remove_file(const std::string& path) { return std::remove(path.c_str()); }

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

long process_number() { return static_cast<long>(getpid()); }

#endif

#if defined(_WIN32)
#define MODE(text) L##text
#else
#define MODE(text) text
#endif

}  // namespace

#if defined(YUND_IMPORT_ZLIB)
gzFile open_gzip_input(const std::string& path) {
#if defined(_WIN32)
  return gzopen_w(wide(path).c_str(), "rb");
#else
  return gzopen(path.c_str(), "rb");
#endif
}
#endif

FILE* open_plain_input(const std::string& path) { return open_file(path, MODE("rb")); }

FILE* begin_output(const std::string& path) {
  const std::string temporary = path + "." + std::to_string(process_number()) + ".partial";
  FILE* file = open_file(temporary, MODE("wb"));
  if (file == nullptr) stop_import("cannot write %s: %s", path.c_str(), std::strerror(errno));
  pending_outputs.push_back({path, temporary, file});
  // Large writes: a films file of the whole of IMDb is hundreds of megabytes.
  std::setvbuf(file, nullptr, _IOFBF, size_t{1} << 20);
  return file;
}

void finish_outputs() {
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
  while (!pending_outputs.empty()) {
    const PendingOutput& output = pending_outputs.front();
    if (!replace_file(output.temporary, output.path)) {
      const int reason = errno;
      const std::string path = output.path;
      discard_outputs();
      stop_import("cannot write %s: %s", path.c_str(), std::strerror(reason));
    }
    pending_outputs.erase(pending_outputs.begin());
  }
}

void discard_outputs() {
  for (PendingOutput& output : pending_outputs) {
    if (output.file != nullptr) std::fclose(output.file);
    remove_file(output.temporary);
  }
  pending_outputs.clear();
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
