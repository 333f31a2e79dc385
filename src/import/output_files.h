// Files in and out, the same on every system: UTF-8 paths (wide ones on
// Windows), outputs written under a temporary name and put in place only once
// complete, and whether standard error is a terminal.
#pragma once

#include <cstdio>
#include <string>

// The input at path opened for reading bytes, or null with errno set.
FILE* open_plain_input(const std::string& path);

// Starts the output that is to end up at path: a new file beside it, named
// PATH.PID.partial, open for writing bytes. Stops the import with "cannot
// write PATH: REASON" when it cannot be made.
FILE* begin_output(const std::string& path);

// Closes every output begun and puts each in place of its final path (a file
// there already is replaced), all of them or none. Stops with "cannot write
// PATH: REASON" when a write, the close or the renaming failed; the outputs
// are then removed, and each file an output had replaced is put back.
void finish_outputs();

// Closes and removes every output begun and not yet in place. Safe to call at
// any time, also when none was begun.
void discard_outputs();

// From now on a stop from outside (SIGINT, SIGTERM or SIGHUP; on Windows
// Ctrl-C, Ctrl-Break or the console closed) first removes every output's
// temporary and puts back each older file an output had replaced, then ends
// the process as that stop would have (a signal ignored at the start stays
// ignored).
void take_back_outputs_on_stop();

// Whether standard error is a terminal (a console on Windows).
bool error_stream_is_terminal();

// Whether a file or folder exists at path.
bool path_exists(const std::string& path);

// Whether two output paths name one file: the same file where both exist
// (two spellings of one path, a hard link, a symbolic link), else the same
// name in the same folder. Two such outputs would share their temporary and
// their kept older file, and the one put in place last would stand for both.
bool same_output_file(const std::string& first, const std::string& second);
