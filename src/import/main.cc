// yund-import: writes a films file for yund from the film tables people have.
// Reads the command line, runs the import, and turns a stop into its message.
// On Windows the entry is wmain, whose wide operands are taken as UTF-8.
#include <cstdio>
#include <new>

#include "driver/command_line.h"
#include "import/import_run.h"
#include "import/import_stop.h"
#include "import/output_files.h"
#include "import/table_reader.h"

namespace {

// The whole import, from operands as UTF-8 bytes.
int run(int argc, char** argv) {
  try {
    ImportOptions options;
    parse_options(argc > 0 ? argc - 1 : 0, argv + 1, options);
    if (options.help) {
      std::fputs(USAGE, stdout);
      return std::fflush(stdout) == 0 ? 0 : IMPORT_FAILED;
    }
    take_back_outputs_on_stop();
    start_progress(error_stream_is_terminal());
    run_import(options);
  } catch (const ImportStopped& stopped) {
    discard_outputs();
    std::fprintf(stderr, "yund-import: %s\n", stopped.message.c_str());
    return IMPORT_FAILED;
  } catch (const std::bad_alloc&) {
    discard_outputs();
    std::fputs("yund-import: out of memory\n", stderr);
    return IMPORT_FAILED;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("yund-import: could not write to standard output\n", stderr);
    return IMPORT_FAILED;
  }
  return 0;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return run(argc, utf8_operands(argc, argv)); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
