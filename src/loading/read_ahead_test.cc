#include "loading/read_ahead.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__linux__)
#include <sched.h>

#include <chrono>
#include <thread>
#endif

#include "test_support.h"
#include "driver/tables.h"

#if defined(__linux__)
namespace {

// Whether the read-ahead starts on the films file at `path`, read as the
// loading reads it: the marker line taken, the body next.
bool starts_on(const std::string& path) {
  FILE* file = open_path(path, "rb");
  EXPECT_NE(file, nullptr);
  static TextInput input;  // 64 KiB: not on the stack
  open_text_input(&input, file);
  read_text_line(&input, read_buffer);  // the marker line
  const bool started = start_read_ahead(&input);
  stop_read_ahead();
  std::fclose(file);
  return started;
}

}  // namespace

// Where no thread can be had, the loading reads the body itself, from the
// byte after the marker line: the bytes the thread would have started from
// are not lost.
TEST(ReadAhead, AThreadThatCannotStartLeavesTheWholeBodyToTheLoading) {
  const std::string films = with_marker("[Orchid_Ferry] Yund Tamsu\n[Pale_Harbour] Tamsu Brono Kelvi\n");
  const std::string path = path_with(films, "films");
  {
    const SwitchesSet switches({.sparse_links = true, .threads_refused = true});
    EXPECT_FALSE(starts_on(path));
    load_inputs(films, "Kelvi\n");
  }
  EXPECT_EQ(film_count, 2);
  EXPECT_EQ(star_count, 4);
  ASSERT_GE(film_count, 1);
  EXPECT_STREQ(film_table[0].name, "[Orchid_Ferry]");
  const SwitchesSet switches({.sparse_links = true});
  EXPECT_TRUE(starts_on(path));
}

// The thread starts for a large regular file only where the process may
// run on two processors; on one it would take turns with the loading,
// which costs more than it saves.
TEST(ReadAhead, StartsOnlyWhereASecondProcessorRunsBeside) {
  cpu_set_t usable;
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  if (CPU_COUNT(&usable) < 2) GTEST_SKIP() << "needs two processors to tell one from two";
  std::string body;
  while (body.size() < (size_t{9} << 20)) body += "[Film] Tamsu Brono Kelvi\n";
  const std::string path = path_with("%%DATABASE\n" + body, "films");
  EXPECT_TRUE(starts_on(path));
  ASSERT_TRUE(hold_to_one_processor(&usable));
  const bool started_on_one = starts_on(path);
  ASSERT_EQ(sched_setaffinity(0, sizeof usable, &usable), 0);
  EXPECT_FALSE(started_on_one);
  // A file too small to pay gets no thread even beside a second processor.
  EXPECT_FALSE(starts_on(path_with("%%DATABASE\n[Film] Tamsu Brono\n", "small")));
}

namespace {

// Whether this process has a thread besides the calling one and each such
// thread is asleep (waiting, not running or ready to run), seen so at ten
// looks in a row 10 ms apart within two seconds.
bool other_threads_asleep() {
  int asleep_looks = 0;
  for (int look = 0; look < 200 && asleep_looks < 10; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string states = other_thread_states();
    asleep_looks = !states.empty() && states.find_first_not_of('S') == std::string::npos ? asleep_looks + 1 : 0;
  }
  return asleep_looks == 10;
}

}  // namespace

// The loading stops (memory short, a count past 32-bit indices) while it
// holds a block and the reader, its ring full, sleeps until a block is given
// back: the stop must wake the reader, or it waits for that thread forever.
// Run in a child process, so that a stop that never returns fails the test
// in seconds.
TEST(ReadAhead, AStopWakesTheReaderAsleepOnAFullRing) {
  const std::string outcome = run_in_child(5, []() -> std::string {
    // Blocks of 61 bytes, all from the block the loading has read: the
    // reader fills its ring from memory, and then can only wait.
    const SwitchesSet switches({.sparse_links = true});
    std::string body;
    while (body.size() < 4096) body += "[Film] Tamsu Brono Kelvi\n";
    static TextInput input;  // 64 KiB: not on the stack
    open_text_input(&input, file_with("%%DATABASE\n" + body));
    read_text_line(&input, read_buffer);
    if (!start_read_ahead(&input)) return "the read-ahead did not start";
    // The loading takes three blocks and holds the third: the reader fills
    // the two given back and then waits for the third slot of four, not
    // the first.
    TokenBatch batch;
    for (int taken = 0; taken < 3; ++taken) {
      if (!next_token_batch(&batch)) return "the blocks ended early";
    }
    const bool asleep = other_threads_asleep();
    stop_read_ahead();
    return asleep ? "" : "the reader was never seen asleep";
  });
  EXPECT_EQ(outcome, "");
}
#endif
