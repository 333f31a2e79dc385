// Temporary files, tool runs and output masking for the tests.
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "driver/run_stop.h"
#include "loading/films_reader.h"
#include "loading/stars_reader.h"
#include "driver/tables.h"

namespace {

// A folder of this test process's own, removed with everything in it when
// the process ends, so large generated inputs do not pile up in /tmp.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    char pattern[] = "/tmp/yund-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& scratch_folder() {
  static ScratchFolder folder;
  return folder.path;
}

}  // namespace

FILE* file_with(const std::string& bytes) {
  FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

std::string scratch_path(const std::string& leaf) {
  static int counter = 0;
  return scratch_folder() + "/" + std::to_string(counter++) + "-" + leaf;
}

std::string path_with(const std::string& bytes) {
  const std::string path = scratch_path("input");
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

void load_inputs(const std::string& films, const std::string& stars, const char* centre) {
  films_path = "films.txt";
  stars_path = "stars.txt";
  reset_tables(centre);
  load_films(file_with(films));
  load_queries(file_with(stars));
}

std::string stop_message(const std::string& films, const std::string& stars) {
  try {
    load_inputs(films, stars);
  } catch (const RunStopped& stop) {
    return stop.message;
  }
  return "(no stop)";
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  std::fclose(file);
  return bytes;
}

int run_program(const std::vector<std::string>& words, const std::string& stdin_path, const std::string& out_path,
                const std::string& err_path) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  return wait_status;
}

ToolRun run_tool(const std::vector<std::string>& operands, const std::string& stdin_path,
                 const std::string& stdout_path) {
  const std::string out_path = stdout_path.empty() ? scratch_path("stdout") : stdout_path;
  const std::string err_path = scratch_path("stderr");
  std::vector<std::string> words = {YUND_BINARY};
  words.insert(words.end(), operands.begin(), operands.end());
  const int wait_status = run_program(words, stdin_path, out_path, err_path);
  ToolRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.output = stdout_path.empty() ? file_bytes(out_path) : std::string();
  run.errors = file_bytes(err_path);
  return run;
}

std::string mask_timings(const std::string& output) {
  static const std::regex figure("(:\t+)[0-9]+\\.[0-9]{3}( \\(s\\)\a\n)");
  return std::regex_replace(output, figure, "$1#.###$2");
}
