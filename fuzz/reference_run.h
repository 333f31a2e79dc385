// A plain model of one whole run, written from yund.1's description of the
// files and the report rather than from the tool's code: whole strings instead
// of a block buffer, each star's list of films instead of the link matrix
// or any fixed table. The fuzz
// target compares the tool's report or stop message with this one's.
#pragma once

#include <string>

struct ReferenceResult {
  bool stopped;         // the run ends with a stop message
  std::string message;  // the stop message, line feed included, when stopped
  std::string report;   // the report (no timing summary), when not stopped
};

// The run on these file contents, the films file named films_name in its
// message, with centre_name as the centre (the default one when null). Input
// of any size gives a report; the one stop is a films file with no marker line.
// The tool's other stops (a read error, memory run out, counts past 32-bit
// indices) are none of the model's: it reads strings and has memory enough.
ReferenceResult reference_run(const std::string& films, const std::string& stars, const char* centre_name,
                              const std::string& films_name);
