// The command line's operands and the files they name, the same on every
// platform: names as UTF-8 bytes, files read as bytes.
#pragma once

#include <cstdio>

#if defined(_WIN32)
// A UTF-8 copy of the wide argument vector that the C runtime hands to wmain
// (split from the command line by the runtime's own rules), argc entries and
// a null one after them. Windows' narrow argv would be in the ANSI code page,
// which turns "Skarsgård" into bytes no UTF-8 films file holds. The strings
// live until the process exits.
char** utf8_operands(int argc, wchar_t** wide_argv);
#endif

// Opens the file at path, an operand as main received it (UTF-8 on Windows), for
// reading in binary mode, so that the text layer of the readers alone deals
// with CR LF and 0x1A; null when it cannot be opened.
FILE* open_operand_file(const char* path);
