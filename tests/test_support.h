// Helpers shared by the tests: input files made from exact bytes, and runs of
// the built tool with its output captured.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// An open, rewound temporary file holding exactly `bytes`.
FILE* file_with(const std::string& bytes);

// A new file in a scratch folder of this test process holding `bytes`; its path.
std::string path_with(const std::string& bytes);

// A path in the scratch folder where nothing exists yet.
std::string scratch_path(const std::string& leaf);

// Resets the tables with `centre` (null for the default) and loads both inputs.
void load_inputs(const std::string& films, const std::string& stars, const char* centre = nullptr);

// Loads as load_inputs does and returns the message of the stop that ends the
// load, or "(no stop)" when the load completes.
std::string stop_message(const std::string& films, const std::string& stars);

struct ToolRun {
  int status;          // exit status, or -1 when the process did not exit normally
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

// Runs the program words[0] with words as its argument vector, standard input
// from stdin_path and standard output and error to the two paths; returns
// the wait status.
int run_program(const std::vector<std::string>& words, const std::string& stdin_path, const std::string& out_path,
                const std::string& err_path);

// Runs the built yund with `operands` after its invocation name, standard input
// from stdin_path and standard output to stdout_path (a scratch file when empty).
ToolRun run_tool(const std::vector<std::string>& operands, const std::string& stdin_path = "/dev/null",
                 const std::string& stdout_path = "");

// Reads a whole file's bytes.
std::string file_bytes(const std::string& path);

// The output with every timing figure replaced by "#.###", so a run's text can
// be compared byte for byte.
std::string mask_timings(const std::string& output);
