// One import from the command line to the files it writes: the options, and
// the run that reads the source, builds the casts and tokens and writes out.
#pragma once

#include <string>
#include <vector>

// What the command line asks for.
struct ImportOptions {
  std::string source;                // "imdb" or "pairs"
  std::vector<std::string> inputs;   // imdb: a folder, or the three tables; pairs: the table
  std::string films_path;            // -o: the films file
  std::string stars_path;            // --stars: the stars file, or empty
  std::string names_path;            // --names: the names table, or empty
  std::vector<std::string> asked;    // --ask: people for the stars file
  std::vector<std::string> who;      // --who: names to look up on standard output
  std::vector<std::string> kinds;    // --kinds: IMDb title types kept
  bool adult;                        // --adult: IMDb adult titles kept too
  bool header;                       // --header: the pairs table's first line skipped
  bool help;                         // -h, --help: the usage text, nothing else
};

// The usage text, ending in a line feed.
extern const char* const USAGE;

// Reads the arguments after the program's name into `options` (options and
// operands in any order, "--" ending the options). Stops the import with a
// message on an unknown option, a missing value, a wrong number of operands,
// no -o, an option of the other source, or --ask without --stars.
void parse_options(int count, char** arguments, ImportOptions& options);

// Runs the import `options` describe: refuses two outputs that name the same
// file (see same_output_file), reads the source into the tables,
// writes every output asked for, puts them in place, then writes the --who
// rows to standard output. Warnings (an --ask that names nobody, a --who
// with no match) go to standard error. Stops the import on bad input or a
// failed write; the outputs are then not in place and their partial files
// are removed by discard_outputs.
void run_import(const ImportOptions& options);
