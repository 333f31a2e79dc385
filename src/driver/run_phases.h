// One way through a run: the phase sequence, for the tool, the tests and the
// fuzz target alike.
#pragma once

#include <cstdio>

// The phases, in the order a run goes through them.
enum class Phase { INITIALISATION, CALCULATION, OUTPUT };

// The seconds each phase took, from its stamps; 0 for a phase not run.
struct PhaseSeconds {
  double initialisation;
  double calculation;
  double output;
};

// Runs the phases on the open files, up to and including `last`:
// initialisation (reset_tables with centre_name, null for the default
// centre; load_films, load_queries, link_all_films), calculation
// (run_search) and output (print_report), each between two stamps of the
// clock. films_path and stars_path name the files for the messages. A stop
// (RunStopped) leaves the run where it is, after the page filler has
// finished, so that the process can end or the next run reset.
PhaseSeconds run_phases(FILE* films_file, FILE* stars_file, const char* centre_name, Phase last = Phase::OUTPUT);
