// Every file operation of a run failed in turn, real faults of real file
// systems, hostile names in the directory, and runs side by side.
#include "output/text_stream.h"
#include "support/run_program.h"
#include "support/tmpfs.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string DOCUMENT = "Text\xAE"
                             "FN1 note\xAF more\xAEX5 entry\xAF\r\n";
struct Fault {
  const char *what;
  const char *path, *syscall, *error;
  int when;
  std::string report;
  int status;
  Names left; // the files the failed run leaves besides in.doc
};

void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.what; }

// The note files are probed, created, written, closed and reopened,
// read, closed and deleted, in that order; the input and output are
// probed first and opened after. `when` counts the calls of that kind on
// that file.
const Fault FAULTS[] = {
    {"input probe close",
     "in.doc",
     "close",
     "EIO",
     1,
     "Runtime error 162 at close in.doc.",
     162,
     {}},
    {"input open",
     "in.doc",
     "openat",
     "EACCES",
     2,
     "Runtime error 013 at open in.doc.",
     13,
     {}},
    {"input read", "in.doc", "read", "EIO", 1,
     "Runtime error 162 at read in.doc.", 162, With(NOTE_FILES, {"out.txt"})},
    {"input close", "in.doc", "close", "ENOMEDIUM", 2,
     "Runtime error 152 at close in.doc.", 152, With(NOTE_FILES, {"out.txt"})},
    {"output create",
     "out.txt",
     "openat",
     "EROFS",
     2,
     "Runtime error 150 at create out.txt.",
     150,
     {}},
    {"output write", "out.txt", "write", "ENOSPC", 1,
     "Runtime error 101 at write out.txt.", 101, With(NOTE_FILES, {"out.txt"})},
    {"output close", "out.txt", "close", "EIO", 1,
     "Runtime error 162 at close out.txt.", 162, With(NOTE_FILES, {"out.txt"})},
    {"note create",
     "FOOT2.000",
     "openat",
     "EACCES",
     2,
     "Runtime error 013 at create FOOT2.000.",
     13,
     {"FOOT1.000", "out.txt"}},
    {"note write", "BIB1.000", "write", "EDQUOT", 1,
     "Runtime error 101 at write BIB1.000.", 101,
     With(NOTE_FILES, {"out.txt"})},
    {"note close before reopening", "FOOT1.000", "close", "EIO", 1,
     "Runtime error 162 at close FOOT1.000.", 162,
     With(NOTE_FILES, {"out.txt"})},
    {"note reopen", "FOOT1.000", "openat", "ENOMEDIUM", 3,
     "Runtime error 152 at open FOOT1.000.", 152,
     With(NOTE_FILES, {"out.txt"})},
    {"note read", "FOOT1.000", "read", "EIO", 1,
     "Runtime error 162 at read FOOT1.000.", 162,
     With(NOTE_FILES, {"out.txt"})},
    {"note close at the end", "BIB2.000", "close", "EIO", 2,
     "Runtime error 162 at close BIB2.000.", 162,
     With(NOTE_FILES, {"out.txt"})},
    {"note delete",
     "FOOT3.000",
     "unlink",
     "EACCES",
     1,
     "Runtime error 013 at delete FOOT3.000.",
     13,
     {"BIB1.000", "BIB2.000", "FOOT3.000", "out.txt"}},
};

class FaultMatrix : public testing::TestWithParam<Fault> {};

// Calls that name a file (open, create, delete) cannot be told apart by
// strace's path filter once a fault is injected: a traced run in a twin
// directory finds which call of the whole run it is instead.
int CallNaming(const Fault &fault) {
  ScratchDir twin, logs;
  twin.Write("in.doc", DOCUMENT);
  RunIn(twin, {.dialog = DialogOf({"in.doc", "out.txt"}),
               .wrapper = {"strace", "-f", "-qq", "-o", logs.PathOf("trace"),
                           "-e", std::string("trace=") + fault.syscall}});
  std::istringstream trace(logs.Read("trace"));
  int call = 0, naming = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.find(std::string(fault.syscall) + "(") == std::string::npos)
      continue;
    ++call;
    if (line.find("\"" + std::string(fault.path) + "\"") != std::string::npos &&
        ++naming == fault.when)
      return call;
  }
  ADD_FAILURE() << "no such call in the trace";
  return 0;
}

std::vector<std::string> FaultInjection(const ScratchDir &dir,
                                        const Fault &fault) {
  std::string syscall = fault.syscall;
  bool named = syscall == "openat" || syscall == "unlink";
  int when = named ? CallNaming(fault) : fault.when;
  std::vector<std::string> strace = {"strace", "-f", "-qq", "-o", "/dev/null"};
  if (!named) // strace follows a descriptor's path only when it sees the
              // calls that open and close it
    strace.insert(strace.end(), {"-P", dir.PathOf(fault.path), "-e",
                                 "trace=openat,read,write,close"});
  else
    strace.insert(strace.end(), {"-e", "trace=" + syscall});
  strace.insert(strace.end(),
                {"-e", "inject=" + syscall + ":error=" + fault.error +
                           ":when=" + std::to_string(when)});
  return strace;
}

TEST_P(FaultMatrix, FailedOperationEndsTheRunAtOnce) {
  const Fault &fault = GetParam();
  std::string complete = ConvertBytes(DOCUMENT);
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"}),
                              .wrapper = FaultInjection(dir, fault)});
  EXPECT_EQ(run.status, fault.status);
  EXPECT_EQ(run.errors, fault.report + "\n");
  EXPECT_EQ(run.screen.find("D O N E"), std::string::npos);
  EXPECT_EQ(dir.Names(), With({"in.doc"}, fault.left));
  EXPECT_EQ(dir.Read("in.doc"), DOCUMENT);
  std::string output = dir.Read("out.txt");
  EXPECT_EQ(output, complete.substr(0, output.size()))
      << "the output is not the start of the complete one";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultMatrix, testing::ValuesIn(FAULTS),
                         NameFromWhat());

// A file system smaller than one buffer fills up part-way through its first
// write (a filler file makes the sizes uneven): the short write, then
// ENOSPC, is 101.
TEST(RealFaults, FullFileSystemUnderTheOutput) {
  static_assert(STREAM_BUFFER_SIZE > 64 * 1024);
  Tmpfs small("size=64k");
  REQUIRE_MOUNTED(small);
  small.Dir().Write("filler", std::string(1000, 'f'));
  ScratchDir dir;
  dir.Write("in.doc", BigDocument(4000));
  std::string output = small.Dir().PathOf("out.txt");
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", output})});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.errors, "Runtime error 101 at write " + output + ".\n");
  EXPECT_EQ(dir.Names(), With({"in.doc"}, NOTE_FILES));
}

TEST(RealFaults, FullFileSystemUnderTheNoteFiles) {
  Tmpfs small("size=64k");
  REQUIRE_MOUNTED(small);
  ScratchDir elsewhere;
  elsewhere.Write("in.doc", BigDocument(4000));
  RunResult run =
      RunIn(small.Dir(), {.dialog = DialogOf({elsewhere.PathOf("in.doc"),
                                              elsewhere.PathOf("out.txt")})});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.errors, "Runtime error 101 at write FOOT1.000.\n");
  EXPECT_EQ(small.Dir().Names(), NOTE_FILES);
}

// A long document: its output and its note file take many buffers, whose
// writes after the first are made behind the conversion.
const std::size_t LONG_LINES = 20000;

TEST(WritesBehind, LongOutputAndNoteFileAreWhole) {
  static_assert(LONG_LINES * 30 > 4 * STREAM_BUFFER_SIZE);
  ScratchDir dir;
  dir.Write("in.doc", LongDocument(LONG_LINES));
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"})});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Names(), With({"in.doc"}, {"out.txt"}));
  EXPECT_TRUE(dir.Read("out.txt") == LongDocumentOutput(LONG_LINES));
}

// The buffers written behind pass from one document's streams to the
// next's: each document's output is still its own, whole.
TEST(WritesBehind, SeveralLongDocumentsInOneRun) {
  const std::size_t shorter = LONG_LINES / 2 + 7;
  ScratchDir dir;
  dir.Write("long.doc", LongDocument(LONG_LINES));
  dir.Write("shorter.doc", LongDocument(shorter));
  RunResult run = RunIn(
      dir, {.arguments = {"--raw", "long.doc", "shorter.doc", "long.doc"}});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(run.screen == LongDocumentOutput(LONG_LINES) +
                                LongDocumentOutput(shorter) +
                                LongDocumentOutput(LONG_LINES));
}

// Where no thread can be started, every write is made at once; where only
// the second can't, the first takes the note file's writes too. The
// output is far longer than the note file, so that the first thread is
// busy with it whenever the note file's writes come.
TEST(WritesBehind, NoThreadOrNoSecondToBeHad) {
  const std::size_t lines = 10 * LONG_LINES;
  ScratchDir dir, logs;
  dir.Write("in.doc", LongDocument(lines));
  struct Case {
    const char *what, *inject, *output;
    bool firstStarts;
  } cases[] = {
      {"no thread", "clone3:error=EAGAIN", "none.txt", false},
      {"no second thread", "clone3:error=EAGAIN:when=2", "one.txt", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run =
        RunIn(dir, {.dialog = DialogOf({"in.doc", c.output}),
                    .wrapper = {"strace", "-f", "-qq", "-o",
                                logs.PathOf("trace"), "-e", "trace=clone3",
                                "-e", std::string("inject=") + c.inject}});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(dir.Read(c.output) == LongDocumentOutput(lines));
    // The threads asked for, in order: refused where strace says so.
    std::vector<bool> refused;
    std::istringstream trace(logs.Read("trace"));
    for (std::string line; std::getline(trace, line);)
      refused.push_back(line.ends_with("(INJECTED)"));
    ASSERT_GE(refused.size(), 2u) << logs.Read("trace");
    EXPECT_EQ(refused[0], !c.firstStarts);
    EXPECT_TRUE(refused[1]);
  }
}

// A write made behind that fails ends the run with the report the write
// gives at once, and nothing is written after it.
void ExpectFailedLongRun(const RunResult &run, int status,
                         const std::string &report, const std::string &output) {
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.errors, report + "\n");
  EXPECT_EQ(run.screen.find("D O N E"), std::string::npos);
  EXPECT_TRUE(LongDocumentOutput(LONG_LINES).starts_with(output))
      << "the output is not the start of the complete one";
}

// The output is the dialog's named file, or the command line's standard
// output, which is written behind too when it is a file of its own.
TEST(WritesBehind, FullFileSystemUnderTheOutput) {
  Tmpfs small("size=512k");
  REQUIRE_MOUNTED(small);
  ScratchDir dir;
  dir.Write("in.doc", LongDocument(LONG_LINES));
  std::string output = small.Dir().PathOf("out.txt");
  struct Case {
    const char *what;
    RunOptions options;
    int status;
    std::string report;
  } cases[] = {
      {"dialog",
       {.dialog = DialogOf({"in.doc", output})},
       101,
       "Runtime error 101 at write " + output + "."},
      {"standard output",
       {.arguments = {output, "--raw", "in.doc"},
        .wrapper = {"bash", "-c", "o=$1; shift; \"$0\" \"$@\" >\"$o\""}},
       1,
       "verbascii: write error: No space left on device"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(output);
    RunResult run = RunIn(dir, c.options);
    ExpectFailedLongRun(run, c.status, c.report, small.Dir().Read("out.txt"));
    EXPECT_GT(small.Dir().Read("out.txt").size(), 2 * STREAM_BUFFER_SIZE);
    EXPECT_EQ(dir.Names(), With({"in.doc"}, NOTE_FILES));
  }
}

TEST(WritesBehind, FullFileSystemUnderTheNoteFiles) {
  Tmpfs small("size=256k");
  REQUIRE_MOUNTED(small);
  ScratchDir elsewhere;
  elsewhere.Write("in.doc", LongDocument(LONG_LINES));
  RunResult run =
      RunIn(small.Dir(), {.dialog = DialogOf({elsewhere.PathOf("in.doc"),
                                              elsewhere.PathOf("out.txt")})});
  ExpectFailedLongRun(run, 101, "Runtime error 101 at write FOOT1.000.",
                      elsewhere.Read("out.txt"));
  EXPECT_EQ(small.Dir().Names(), NOTE_FILES);
}

// A later write of the output fails, slowly, so that the writes after it
// are waiting by then (strace counts each thread's calls apart): the
// output holds the whole buffers before it and nothing more.
TEST(WritesBehind, FailedLaterWriteOfTheOutput) {
  ScratchDir dir;
  dir.Write("in.doc", LongDocument(LONG_LINES));
  RunResult run = RunIn(
      dir,
      {.dialog = DialogOf({"in.doc", "out.txt"}),
       .wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-P",
                   dir.PathOf("out.txt"), "-e", "trace=openat,read,write,close",
                   "-e", "inject=write:error=EIO:delay_enter=30000:when=2"}});
  std::string output = dir.Read("out.txt");
  ExpectFailedLongRun(run, 162, "Runtime error 162 at write out.txt.", output);
  EXPECT_GE(output.size(), STREAM_BUFFER_SIZE);
  EXPECT_EQ(output.size() % STREAM_BUFFER_SIZE, 0u);
  EXPECT_EQ(dir.Names(), With({"in.doc", "out.txt"}, NOTE_FILES));
}

// Standard output as a regular file of its own is written behind too, in
// the text form and raw; where standard error is the same file, every
// write is made at once, so that no message can pass the bytes before it.
// strace tells which thread wrote.
TEST(WritesBehind, StandardOutputUnlessStandardErrorSharesIt) {
  const std::size_t lines = 10 * LONG_LINES;
  ScratchDir dir, logs;
  dir.Write("in.doc", LongDocument(lines));
  std::string raw = LongDocumentOutput(lines), text;
  for (char c : raw)
    if (c != '\r')
      text += c;
  struct Case {
    const char *what, *option, *errors;
    const std::string &output;
    bool behind;
  } cases[] = {{"text, errors apart", "--eol=lf", "2>errors.txt", text, true},
               {"raw, errors apart", "--raw", "2>errors.txt", raw, true},
               {"raw, errors with it", "--raw", "2>&1", raw, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = RunIn(
        dir, {.arguments = {logs.PathOf("trace"), c.option, "in.doc"},
              .wrapper = {"bash", "-c",
                          std::string("t=$1; shift; strace -f -qq -o \"$t\" "
                                      "-e trace=write \"$0\" \"$@\" "
                                      ">out.txt ") +
                              c.errors}});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(dir.Read("out.txt") == c.output);
    // The pids of the writes to standard output, the main thread's first.
    std::istringstream trace(logs.Read("trace"));
    std::string main, others;
    for (std::string line; std::getline(trace, line);) {
      std::string pid = line.substr(0, line.find(' '));
      if (line.find(" write(1, ") == std::string::npos)
        continue;
      if (main.empty())
        main = pid;
      else if (pid != main)
        others = pid;
    }
    EXPECT_FALSE(main.empty());
    EXPECT_EQ(!others.empty(), c.behind);
  }
}

TEST(RealFaults, ReadOnlyFileSystem) {
  Tmpfs readOnly("size=1m");
  REQUIRE_MOUNTED(readOnly);
  readOnly.Dir().Write("in.doc", DOCUMENT);
  readOnly.MakeReadOnly();
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  std::string output = readOnly.Dir().PathOf("out.txt");
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", output})});
  EXPECT_EQ(run.status, 150);
  EXPECT_EQ(run.errors, "Runtime error 150 at create " + output + ".\n");
  // A read-only current directory refuses the first note file.
  RunResult inside = RunIn(
      readOnly.Dir(), {.dialog = DialogOf({"in.doc", dir.PathOf("copy.txt")})});
  EXPECT_EQ(inside.status, 150);
  EXPECT_EQ(inside.errors, "Runtime error 150 at create FOOT1.000.\n");
}

// A file that may be written but not read looks free to the name search;
// its exclusive create then fails and it stays as it was.
TEST(HostileNames, WriteOnlyFileUnderANoteName) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  dir.Write("FOOT1.000", "not yours");
  chmod(dir.PathOf("FOOT1.000").c_str(), 0222);
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"}),
                              .userSwitch = {"--reuid=65534", "--regid=65534",
                                             "--clear-groups"}});
  EXPECT_EQ(run.status, 17) << run.errors;
  EXPECT_EQ(run.errors, "Runtime error 017 at create FOOT1.000.\n");
  EXPECT_EQ(dir.Read("FOOT1.000"), "not yours");
}

// A FIFO under a note name or as the output is probed without blocking.
TEST(HostileNames, FifoNeitherBlocksNorIsUsed) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  ASSERT_EQ(mkfifo(dir.PathOf("FOOT1.000").c_str(), 0666), 0);
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"})});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Names(), (Names{"FOOT1.000", "in.doc", "out.txt"}));
  EXPECT_TRUE(fs::is_fifo(dir.PathOf("FOOT1.000")));
  RunResult asked =
      RunIn(dir, {.dialog = DialogOf({"in.doc", "FOOT1.000", "n"})});
  EXPECT_EQ(asked.status, 255); // asked whether to erase it, then input ran out
  EXPECT_NE(asked.screen.find("Output File FOOT1.000 ALREADY EXISTS!"),
            std::string::npos);
}

// Runs started together in one directory race for the same note names;
// each must find its own and convert its own document.
TEST(SideBySide, EightRunsInOneDirectory) {
  constexpr int RUNS = 8;
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < RUNS; ++i) {
      std::string document = "Run " + std::to_string(i) + "\xAE" + "FN1 n" +
                             std::to_string(i) + "\xAF\xAEX6 b" +
                             std::to_string(i) + "\xAF" + BigDocument(200 * i);
      dir.Write("in" + std::to_string(i) + ".doc", document);
      expected.push_back(ConvertBytes(document));
    }
    std::vector<StartedRun> runs;
    for (int i = 0; i < RUNS; ++i)
      runs.push_back(StartIn(
          dir, {.dialog = DialogOf({"in" + std::to_string(i) + ".doc",
                                    "out" + std::to_string(i) + ".txt"})}));
    for (int i = 0; i < RUNS; ++i) {
      RunResult run = FinishRun(runs[i]);
      EXPECT_EQ(run.status, 0) << "run " << i << ": " << run.errors;
    }
    for (int i = 0; i < RUNS; ++i)
      EXPECT_TRUE(dir.Read("out" + std::to_string(i) + ".txt") == expected[i])
          << "run " << i;
    EXPECT_EQ(dir.Names().size(), 2u * RUNS) << "note files were left";
  }
}

} // namespace

// From the least address space in which the program starts at all, up to
// where every mode converts: each run either converts or says that memory
// ran out, in its mode's form, and leaves no unfinished output.
TEST(RealFaults, TooLittleMemoryIsReportedInEveryMode) {
  if (VERBASCII_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  auto limited = [&](rlim_t kib, RunOptions options) {
    options.wrapper = {"prlimit", "--as=" + std::to_string(kib * 1024), "--"};
    return RunIn(dir, options);
  };
  struct Mode {
    const char *what;
    RunOptions options;
    int failed = 0;
  } modes[] = {
      {"stdout", {.arguments = {"in.doc"}}},
      {"-o", {.arguments = {"-o", "out.txt", "in.doc"}}},
      {"-d", {.arguments = {"-q", "-d", "text", "in.doc"}}},
      {"dialog", {.dialog = DialogOf({"in.doc", "out.txt", "y"})}},
  };
  // Below that, the dynamic loader itself gives up (status 127) or falls
  // over (139) before the program is reached.
  rlim_t kib = 2048;
  for (int status;
       (status = limited(kib, {.arguments = {"--version"}}).status) != 0 &&
       status != 1;)
    ASSERT_LT(kib += 8, 65536u) << "the program never started";
  for (int convertedInEveryMode = 0; convertedInEveryMode < 8; kib += 8) {
    bool all = true;
    for (Mode &mode : modes) {
      fs::remove_all(dir.PathOf("text"));
      fs::remove(dir.PathOf("out.txt"));
      RunResult run = limited(kib, mode.options);
      SCOPED_TRACE(std::string(mode.what) + " in " + std::to_string(kib) +
                   " KiB: " + run.errors);
      all &= run.status == 0;
      if (run.status == 0)
        continue;
      ++mode.failed;
      if (mode.options.arguments.empty()) {
        EXPECT_EQ(run.status, 12);
        EXPECT_TRUE(run.errors == "Runtime error 012 at allocate memory.\n" ||
                    run.errors == "Runtime error 012 at allocate in.doc.\n");
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.errors.starts_with("verbascii: ") &&
                    run.errors.ends_with(": Cannot allocate memory\n"));
      }
      EXPECT_FALSE(dir.Has("out.txt"));
      EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("text")), Names{});
    }
    convertedInEveryMode = all ? convertedInEveryMode + 1 : 0;
  }
  for (const Mode &mode : modes)
    EXPECT_GT(mode.failed, 0) << mode.what << " never ran short";
}
