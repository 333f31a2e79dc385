// The command line's operands and the files they name, the same on every
// platform: names as UTF-8 bytes, files read as bytes.
#pragma once

#include <cstdio>

// Replaces *argc and *argv with the operands as UTF-8 where the C runtime
// hands them over in another encoding (Windows, whose ANSI code page would
// turn "Skarsgård" into bytes no UTF-8 films file holds); elsewhere leaves
// them as they are. The new strings live until the process exits.
void take_utf8_operands(int* argc, char*** argv);

// Opens the file at path, an operand as take_utf8_operands left it, for
// reading in binary mode, so that the text layer of the readers alone deals
// with CR LF and 0x1A; null when it cannot be opened.
FILE* open_operand_file(const char* path);
