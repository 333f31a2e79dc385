// A plain model of one whole run, written from the README's description of the
// files and the report rather than from the tool's code: whole strings instead
// of a block buffer, adjacency lists instead of the link matrix. The fuzz
// target compares the tool's report or stop message with this one's.
#pragma once

#include <string>

struct ReferenceResult {
  bool stopped;         // the run ends with a stop message
  std::string message;  // the stop message, line feed included, when stopped
  std::string report;   // the report (no timing summary), when not stopped
};

// The run on these file contents, the files named films_name and stars_name in
// messages, with centre_name as the centre (the default one when null).
ReferenceResult reference_run(const std::string& films, const std::string& stars, const char* centre_name,
                              const std::string& films_name, const std::string& stars_name);
