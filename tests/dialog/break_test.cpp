// Ctrl-C while a conversion runs: the run stops within one buffer's worth
// of work, as at a prompt (^C, status 255, no file closed or deleted).
#include "support/run_program.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sends SIGINT to the run and answers how long it took to end.
Clock::duration InterruptAndTime(const StartedRun &started, RunResult &run) {
  Clock::time_point sent = Clock::now();
  kill(started.pid, SIGINT);
  run = FinishRun(started);
  return Clock::now() - sent;
}

// The document arrives through a FIFO that the test keeps open, so the
// conversion cannot end by itself: it is in the middle of its input.
TEST(ConsoleBreak, StopsAConversionInTheMiddleOfItsInput) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.PathOf("in.doc").c_str(), 0666), 0);
  StartedRun started =
      StartIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"})});
  int writer = FeedFifo(dir.PathOf("in.doc"));
  ASSERT_GE(writer, 0);
  RunResult run;
  Clock::duration took = InterruptAndTime(started, run);
  close(writer);
  EXPECT_EQ(run.status, 255) << run.errors;
  EXPECT_TRUE(run.screen.ends_with("^C\n")) << Visible(run.screen);
  EXPECT_EQ(run.screen.find("D O N E"), std::string::npos);
  EXPECT_LT(took, 1s);
  std::string output = dir.Read("out.txt");
  EXPECT_GT(output.size(), 0u);
  EXPECT_EQ(output.find_first_not_of("t[]0123456789\r\n"), std::string::npos);
  EXPECT_EQ(dir.Names(), With({"in.doc", "out.txt"}, NOTE_FILES));
}

// An endless input ends with the Ctrl-C, within a second.
TEST(ConsoleBreak, StopsAnEndlessInput) {
  ScratchDir dir;
  StartedRun started =
      StartIn(dir, {.dialog = DialogOf({"/dev/zero", "/dev/null", "y"})});
  std::this_thread::sleep_for(300ms);
  RunResult run;
  Clock::duration took = InterruptAndTime(started, run);
  EXPECT_EQ(run.status, 255) << run.errors;
  EXPECT_TRUE(run.screen.ends_with("^C\n")) << Visible(run.screen);
  EXPECT_LT(took, 1s);
}

} // namespace
