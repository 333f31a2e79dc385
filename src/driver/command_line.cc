// Operands and input files on each platform. The only Windows code of the
// tool: wide operands converted to UTF-8, and UTF-8 paths opened as wide ones.
#include "driver/command_line.h"

#if defined(_WIN32)

#include <windows.h>

#include <cstdlib>

namespace {

// A new UTF-8 copy of a wide string.
char* utf8_copy(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  char* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(size > 0 ? size : 1)));
  if (bytes == nullptr) std::abort();
  if (size <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, bytes, size, nullptr, nullptr) != size) bytes[0] = '\0';
  return bytes;
}

// A new wide copy of a UTF-8 string.
wchar_t* wide_copy(const char* bytes) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 0);
  wchar_t* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<size_t>(size > 0 ? size : 1)));
  if (wide == nullptr) std::abort();
  if (size <= 0 || MultiByteToWideChar(CP_UTF8, 0, bytes, -1, wide, size) != size) wide[0] = L'\0';
  return wide;
}

}  // namespace

char** utf8_operands(int argc, wchar_t** wide_argv) {
  const size_t count = argc > 0 ? static_cast<size_t>(argc) : 0;
  char** operands = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
  if (operands == nullptr) std::abort();
  for (size_t i = 0; i < count; ++i) operands[i] = utf8_copy(wide_argv[i]);
  return operands;
}

FILE* open_operand_file(const char* path) {
  wchar_t* wide_path = wide_copy(path);
  FILE* file = _wfopen(wide_path, L"rb");
  std::free(wide_path);
  return file;
}

#else

#include <sys/types.h>

// Inputs are opened with 64-bit file offsets (the build defines
// _FILE_OFFSET_BITS=64), or on a 32-bit system an input of 2 GiB or more
// could not be opened at all.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64: file offsets must be 64 bits");

FILE* open_operand_file(const char* path) { return std::fopen(path, "rb"); }

#endif
