// The phase sequence of a run.
#include "driver/run_phases.h"

#include "driver/helping_threads.h"
#include "driver/phase_timer.h"
#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/films_reader.h"
#include "loading/star_links.h"
#include "loading/stars_reader.h"
#include "report/result_report.h"
#include "search/separation_search.h"

PhaseSeconds run_phases(FILE* films_file, FILE* stars_file, const char* centre_name, Phase last) {
  PhaseSeconds seconds = {0, 0, 0};
  try {
    PhaseTimer before = stamp_now();
    reset_tables(centre_name);
    load_films(films_file);
    load_queries(stars_file);
    link_all_films();
    PhaseTimer after = stamp_now();
    seconds.initialisation = phase_seconds(before, after);
    if (last == Phase::INITIALISATION) return seconds;

    before = stamp_now();
    run_search();
    after = stamp_now();
    seconds.calculation = phase_seconds(before, after);
    if (last == Phase::CALCULATION) return seconds;

    // The report sets up what it needs before its first byte, so a stop
    // here (memory short) still leaves no half report.
    before = stamp_now();
    print_report();
    after = stamp_now();
    seconds.output = phase_seconds(before, after);
  } catch (const RunStopped&) {
    wait_for_page_filler();  // a helping thread may be at work where the run stopped
    throw;
  }
  return seconds;
}
