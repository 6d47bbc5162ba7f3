// Batches into a directory: one output per file, in worker processes,
// resumable with -n, with progress on a terminal and a summary.
#include "batch/directory_outputs.h"
#include "support/run_program.h"
#include "support/terminal_session.h"
#include "support/tmpfs.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

RunResult Command(const ScratchDir &dir, const Names &arguments,
                  std::string input = "") {
  return RunIn(dir, {.dialog = input, .arguments = arguments});
}

std::string Document(int i) {
  return "Document " + std::to_string(i) +
         "\xAE"
         "FN1 note " +
         std::to_string(i) + "\xAF\xAEX5 entry\xAF\r\n" +
         std::string(static_cast<std::size_t>(i % 7) * 300, 'x') + "\r\n";
}

// Writes doc0.doc, doc1.doc, ... as Document(i) and answers their names.
Names WriteDocuments(const ScratchDir &dir, int count) {
  Names files;
  for (int i = 0; i < count; ++i) {
    files.push_back("doc" + std::to_string(i) + ".doc");
    dir.Write(files.back(), Document(i));
  }
  return files;
}

// The options, then the files.
Names Then(Names options, const Names &files) {
  options.insert(options.end(), files.begin(), files.end());
  return options;
}

// The file's conversion on its own, with -o.
std::string Single(const ScratchDir &dir, const std::string &file) {
  ScratchDir elsewhere;
  RunResult run = Command(dir, {"-o", elsewhere.PathOf("single.txt"), file});
  EXPECT_EQ(run.status, 0) << file << ": " << run.errors;
  return elsewhere.Read("single.txt");
}

// "verbascii: ... in N.N s": everything before the time.
std::string SummaryOf(const std::string &errors) {
  std::size_t line = errors.rfind("verbascii: ");
  std::size_t time = errors.rfind(" in ");
  if (line == std::string::npos || time == std::string::npos || time < line)
    return "no summary in: " + errors;
  return errors.substr(line, time - line);
}

TEST(OutputNames, BaseNameWithoutItsLastExtension) {
  struct {
    const char *file, *output;
  } cases[] = {{"ch1.doc", "out/ch1.txt"},       {"notes", "out/notes.txt"},
               {"a.b.doc", "out/a.b.txt"},       {"dir/x.doc", "out/x.txt"},
               {".profile", "out/.profile.txt"}, {"d.v/plain", "out/plain.txt"},
               {"folder/", "out/folder.txt"}};
  for (const auto &row : cases) {
    EXPECT_EQ(OutputNameFor(row.file, "out"), row.output) << row.file;
    EXPECT_EQ(OutputNameFor(row.file, "out/"), row.output) << row.file;
  }
}

// Missing, unreadable and a directory: each reported, the others done.
TEST(Batch, GoodFilesConvertAndEachBadOneIsReported) {
  ScratchDir dir;
  dir.Write("a.doc", Document(1));
  dir.Write("b.doc", Document(2));
  dir.Write("locked.doc", Document(3));
  chmod(dir.PathOf("locked.doc").c_str(), 0);
  fs::create_directory(dir.PathOf("folder.doc"));
  RunResult run = RunIn(
      dir,
      {.arguments = {"-d", "out/deeper", "a.doc", "missing.doc", "locked.doc",
                     "folder.doc", "b.doc"},
       .userSwitch = {"--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(run.status, 1);
  for (const char *line :
       {"verbascii: missing.doc: No such file or directory\n",
        "verbascii: locked.doc: Permission denied\n",
        "verbascii: folder.doc: Is a directory\n"})
    EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
  EXPECT_EQ(SummaryOf(run.errors),
            "verbascii: 2 converted, 3 failed, 0 skipped");
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("out/deeper")),
            (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(dir.Read("out/deeper/a.txt"), Single(dir, "a.doc"));
}

// The outputs in out/, as many as given, each what its document gives on
// its own.
void ExpectEachOutputAsAlone(const ScratchDir &dir, std::size_t count) {
  Names done = ScratchDir::NamesIn(dir.PathOf("out"));
  EXPECT_EQ(done.size(), count);
  for (const std::string &output : done)
    EXPECT_EQ(dir.Read("out/" + output),
              Single(dir, output.substr(0, output.size() - 4) + ".doc"))
        << output;
}

// A failure ends its worker while the outputs converted before it wait to
// be written out together: they go to another worker and are written.
TEST(Batch, AFailureInTheMiddleOfAGroupLosesNoOtherOutput) {
  ScratchDir dir;
  Names arguments = {"-j", "1", "-d", "out"};
  for (int i = 0; i < 10; ++i) {
    std::string name = "doc" + std::to_string(i) + ".doc";
    if (i != 4)
      dir.Write(name, Document(i));
    arguments.push_back(name);
  }
  RunResult run = Command(dir, arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors.find("verbascii: doc4.doc: No such file or directory\n"),
            0u)
      << run.errors;
  EXPECT_EQ(SummaryOf(run.errors),
            "verbascii: 9 converted, 1 failed, 0 skipped");
  ExpectEachOutputAsAlone(dir, 9);
}

// A worker killed while it converts, holding outputs converted before and
// tasks given ahead: the one it was converting fails, named; the others go
// to another worker and are converted and written. With a log and small
// groups, it also holds outputs in place whose names were not yet synced:
// those are recorded as converted.
TEST(Batch, AWorkerKilledLosesOnlyTheFileItWasConverting) {
  for (bool logged : {false, true}) {
    ScratchDir dir;
    Names arguments = Then({"-j", "1", "-d", "out"}, WriteDocuments(dir, 30));
    Names wrapper = {"strace",
                     "-f",
                     "-qq",
                     "-o",
                     "/dev/null",
                     "-P",
                     "doc7.doc",
                     "-e",
                     "trace=openat",
                     "-e",
                     "inject=openat:signal=SIGKILL"};
    if (logged) {
      arguments.insert(arguments.begin(), "--log=run.log");
      wrapper.insert(wrapper.begin(), {"prlimit", "--nofile=40", "--"});
    }
    RunResult run = RunIn(dir, {.arguments = arguments, .wrapper = wrapper});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.errors.find("verbascii: doc7.doc: conversion ended by signal 9\n"),
        std::string::npos)
        << run.errors;
    EXPECT_EQ(SummaryOf(run.errors),
              "verbascii: 29 converted, 1 failed, 0 skipped");
    ExpectEachOutputAsAlone(dir, 29);
    if (logged) {
      std::string log = dir.Read("run.log");
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 30) << log;
      for (int i = 0; i < 30; ++i) {
        std::string input = "{\"input\":\"doc" + std::to_string(i) + ".doc\"";
        std::size_t at = log.find(input);
        ASSERT_NE(at, std::string::npos) << input;
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(i == 7 ? "\"status\":\"failed\""
                                   : "\"status\":\"converted\""),
                  std::string::npos)
            << line;
      }
    }
  }
}

// Outputs wait open for their group's sync: a small limit of open files
// makes the groups smaller, never a failure.
TEST(Batch, FewOpenFilesAllowed) {
  ScratchDir dir;
  Names arguments = Then({"-j", "2", "-d", "out"}, WriteDocuments(dir, 100));
  RunResult run = RunIn(
      dir, {.arguments = arguments,
            .wrapper = {"bash", "-c", "ulimit -n 24 && exec \"$0\" \"$@\""}});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("out")).size(), 100u);
}

// A worker keeps no folder open once its outputs there are in place: a
// walk of more folders than it may have files open converts them all,
// with a log and without.
TEST(Batch, MoreFoldersThanOpenFiles) {
  ScratchDir dir;
  for (int i = 0; i < 150; ++i) {
    std::string folder = "in/f" + std::to_string(i);
    fs::create_directories(dir.PathOf(folder));
    dir.Write(folder + "/a.doc", Document(i));
  }
  for (const char *log : {"", "--log=run.log"}) {
    fs::remove_all(dir.PathOf("out"));
    Names arguments = {"-q", "-j", "1", "-r", "-d", "out", "in"};
    if (*log != '\0')
      arguments.push_back(log);
    RunResult run = RunIn(
        dir, {.arguments = arguments,
              .wrapper = {"bash", "-c", "ulimit -n 48 && exec \"$0\" \"$@\""}});
    EXPECT_EQ(run.status, 0) << log << ": " << run.errors;
    for (int i = 0; i < 150; ++i)
      EXPECT_TRUE(dir.Has("out/f" + std::to_string(i) + "/a.txt")) << i;
  }
}

TEST(Batch, OneJobAndEightGiveTheSameTree) {
  ScratchDir dir;
  Names files = WriteDocuments(dir, 60);
  RunResult first = Command(dir, Then({"-q", "-j", "1", "-d", "one"}, files)),
            second = Command(dir, Then({"-d", "eight", "-j8"}, files));
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.errors, "");
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(SummaryOf(second.errors),
            "verbascii: 60 converted, 0 failed, 0 skipped");
  Names outputs = ScratchDir::NamesIn(dir.PathOf("one"));
  EXPECT_EQ(outputs.size(), files.size());
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("eight")), outputs);
  for (int i : {0, 17, 59}) {
    std::string name = "doc" + std::to_string(i) + ".txt";
    EXPECT_EQ(dir.Read("one/" + name), dir.Read("eight/" + name)) << name;
    EXPECT_EQ(dir.Read("one/" + name),
              Single(dir, "doc" + std::to_string(i) + ".doc"))
        << name;
  }
}

TEST(Batch, NoClobberSkipsWhatIsDone) {
  ScratchDir dir;
  dir.Write("a.doc", Document(1));
  dir.Write("b.doc", Document(2));
  ASSERT_EQ(Command(dir, {"-d", "out", "a.doc"}).status, 0);
  dir.Write("out/a.txt", "kept as it is");
  RunResult run = Command(dir, {"-n", "-d", "out", "a.doc", "b.doc"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(SummaryOf(run.errors),
            "verbascii: 1 converted, 0 failed, 1 skipped");
  EXPECT_EQ(dir.Read("out/a.txt"), "kept as it is");
  RunResult again =
      Command(dir, {"--no-clobber", "-d", "out", "a.doc", "b.doc"});
  EXPECT_EQ(SummaryOf(again.errors),
            "verbascii: 0 converted, 0 failed, 2 skipped");
  RunResult replacing = Command(dir, {"-d", "out", "a.doc"});
  EXPECT_EQ(dir.Read("out/a.txt"), Single(dir, "a.doc"));
  (void)replacing;
}

// The later of two files with one output name is refused, and so is an
// output that would replace an input; the earlier output stands.
TEST(Batch, OutputNameCollisions) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("a"));
  fs::create_directories(dir.PathOf("b"));
  dir.Write("a/ch1.doc", Document(1));
  dir.Write("b/ch1.doc", Document(2));
  dir.Write("notes.txt", Document(3));
  dir.Write("notes.doc", Document(4));
  RunResult run = Command(dir, {"-d", ".", "a/ch1.doc", "b/ch1.doc",
                                "a/ch1.doc", "notes.doc", "notes.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("verbascii: b/ch1.doc: output ./ch1.txt is "
                            "already written from a/ch1.doc\n"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("verbascii: a/ch1.doc: output ./ch1.txt is "
                            "already written from a/ch1.doc\n"),
            std::string::npos);
  EXPECT_NE(run.errors.find("verbascii: notes.doc: output ./notes.txt would "
                            "replace an input\n"),
            std::string::npos);
  EXPECT_NE(run.errors.find("verbascii: notes.txt: output ./notes.txt would "
                            "replace an input\n"),
            std::string::npos);
  EXPECT_EQ(SummaryOf(run.errors),
            "verbascii: 1 converted, 4 failed, 0 skipped");
  EXPECT_EQ(dir.Read("ch1.txt"), Single(dir, "a/ch1.doc"));
  EXPECT_EQ(dir.Read("notes.txt"), Document(3));
}

TEST(Batch, NamesFromANulSeparatedList) {
  ScratchDir dir;
  Names names = {"with space.doc", "with\nnewline.doc", "plain.doc"};
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    dir.Write(names[i], Document(static_cast<int>(i)));
    list += names[i] + '\0';
  }
  dir.Write("list", list);
  RunResult fromFile = Command(dir, {"--files0-from=list", "-d", "out"});
  EXPECT_EQ(fromFile.status, 0) << fromFile.errors;
  RunResult fromInput = Command(dir, {"--files0-from", "-", "-d", "again"},
                                list.substr(0, list.size() - 1));
  EXPECT_EQ(fromInput.status, 0) << fromInput.errors;
  for (const char *output :
       {"with space.txt", "with\nnewline.txt", "plain.txt"}) {
    EXPECT_EQ(dir.Read(std::string("out/") + output),
              dir.Read(std::string("again/") + output));
    EXPECT_TRUE(dir.Has(std::string("out/") + output)) << output;
  }
  EXPECT_EQ(Command(dir, {"--files0-from=list", "-d", "x", "extra.doc"}).status,
            2);
}

// Outputs that do not fit fail with their message; those done stay whole.
TEST(Batch, FullDiskFailsWhatDoesNotFit) {
  Tmpfs small("size=256k");
  REQUIRE_MOUNTED(small);
  ScratchDir dir;
  Names arguments = {"-j", "1", "-d", small.Dir().Path()};
  for (int i = 0; i < 12; ++i) {
    std::string name = "doc" + std::to_string(i) + ".doc";
    dir.Write(name, Document(i) + std::string(40000, 'p'));
    arguments.push_back(name);
  }
  RunResult run = Command(dir, arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find(": No space left on device\n"), std::string::npos)
      << run.errors;
  Names done = small.Dir().Names();
  EXPECT_GT(done.size(), 0u);
  EXPECT_LT(done.size(), 12u);
  for (const std::string &output : done) {
    std::string input = output.substr(0, output.size() - 4) + ".doc";
    EXPECT_EQ(small.Dir().Read(output), Single(dir, input)) << output;
  }
}

// Long files of many buffers: whole outputs in a batch, as the manifest
// says they are, and whole with -o, whose writes after the first buffer's
// are made behind the conversion and synced before it takes its name.
TEST(Batch, LongFilesAreWholeAsTheManifestSays) {
  ScratchDir dir;
  Names files;
  for (std::size_t i = 0; i < 6; ++i) {
    files.push_back("long" + std::to_string(i) + ".doc");
    dir.Write(files.back(), LongDocument(12000 + 1000 * i));
  }
  RunResult run = Command(
      dir,
      Then({"-q", "--raw", "-j", "3", "-d", "out", "--manifest=sums"}, files));
  EXPECT_EQ(run.status, 0) << run.errors;
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(dir.Read("out/long" + std::to_string(i) + ".txt") ==
                LongDocumentOutput(12000 + 1000 * i))
        << files[i];
  std::string check = OutputOf("cd '" + dir.Path() +
                               "' && sha256sum --strict -c sums 2>&1; "
                               "echo status $?");
  EXPECT_NE(check.find("status 0"), std::string::npos) << check;
  RunResult single = Command(dir, {"--raw", "-o", "one.txt", files[5]});
  EXPECT_EQ(single.status, 0) << single.errors;
  EXPECT_TRUE(dir.Read("one.txt") == LongDocumentOutput(17000));
}

// Stopped in the middle: only complete outputs, nothing temporary, a
// summary of how far it got, the status of the signal. One file is a FIFO
// that the test keeps open, so its worker is mid-way when the signal comes.
void InterruptBatch(int signal) {
  ScratchDir dir, temporary;
  Names arguments = {"-j", "4", "-d", "out", "a.doc", "stream.doc"};
  dir.Write("a.doc", Document(1));
  ASSERT_EQ(mkfifo(dir.PathOf("stream.doc").c_str(), 0666), 0);
  for (int i = 0; i < 100; ++i) {
    std::string name = "doc" + std::to_string(i) + ".doc";
    dir.Write(name, Document(i) + std::string(100000, 'p'));
    arguments.push_back(name);
  }
  StartedRun started =
      StartIn(dir, {.arguments = arguments,
                    .environment = {"TMPDIR=" + temporary.Path()}});
  int writer = FeedFifo(dir.PathOf("stream.doc"));
  kill(started.pid, signal);
  RunResult run = FinishRun(started);
  close(writer);
  EXPECT_EQ(run.status, 128 + signal) << run.errors;
  EXPECT_NE(run.errors.find(" not converted (stopped) in "), std::string::npos)
      << run.errors;
  Names done = ScratchDir::NamesIn(dir.PathOf("out"));
  EXPECT_EQ(std::count(done.begin(), done.end(), "stream.txt"), 0);
  for (const std::string &output : done) {
    ASSERT_TRUE(output.ends_with(".txt")) << output;
    std::string input = output.substr(0, output.size() - 4) + ".doc";
    EXPECT_EQ(dir.Read("out/" + output), Single(dir, input)) << output;
  }
  EXPECT_EQ(temporary.Names(), Names{});
}

TEST(Batch, InterruptLeavesOnlyCompleteOutputs) { InterruptBatch(SIGINT); }

// Started with SIGINT ignored, as a shell starts a background job without
// job control, a batch keeps ignoring it, as one conversion does, in the
// parent and in its workers.
TEST(Batch, InterruptIgnoredAtStartStaysIgnored) {
  ScratchDir dir;
  Names arguments = {"-q", "-j", "2", "-d", "out", "stream.doc"};
  ASSERT_EQ(mkfifo(dir.PathOf("stream.doc").c_str(), 0666), 0);
  for (int i = 0; i < 20; ++i) {
    std::string name = "doc" + std::to_string(i) + ".doc";
    dir.Write(name, Document(i));
    arguments.push_back(name);
  }
  StartedRun started = StartIn(
      dir, {.arguments = arguments,
            .wrapper = {"sh", "-c", "trap '' INT && exec \"$0\" \"$@\""}});
  int writer = FeedFifo(dir.PathOf("stream.doc"));
  // The parent and its workers, the one on the FIFO mid-way.
  std::ifstream children("/proc/" + std::to_string(started.pid) + "/task/" +
                         std::to_string(started.pid) + "/children");
  int signalled = 0;
  for (int worker; children >> worker; ++signalled)
    kill(worker, SIGINT);
  EXPECT_GT(signalled, 0);
  kill(started.pid, SIGINT);
  close(writer);
  RunResult run = FinishRun(started);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("out")).size(), 21u);
}

TEST(Batch, TerminateLeavesOnlyCompleteOutputs) { InterruptBatch(SIGTERM); }

TEST(Batch, HangUpLeavesOnlyCompleteOutputs) { InterruptBatch(SIGHUP); }

// The status line is redrawn on a terminal, then erased before the
// summary; a pipe gets the summary alone.
TEST(Batch, ProgressOnATerminalOnly) {
  ScratchDir dir;
  Names arguments = Then({"-d", "out"}, WriteDocuments(dir, 30));
  TerminalSession terminal(dir, 80, 25, arguments);
  EXPECT_TRUE(terminal.WaitFor("verbascii: 30 converted, 0 failed, 0 skipped"));
  EXPECT_EQ(terminal.Finish(), 0);
  const std::string &shown = terminal.Output();
  EXPECT_NE(shown.find("\r\x1B[Kverbascii: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" files, 0 failed, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\x1B[Kverbascii: 30 converted"), std::string::npos);
  RunResult piped = Command(dir, arguments);
  EXPECT_EQ(piped.errors.find(" files, "), std::string::npos) << piped.errors;
  EXPECT_EQ(piped.errors.find('\x1B'), std::string::npos);
  EXPECT_EQ(SummaryOf(piped.errors),
            "verbascii: 30 converted, 0 failed, 0 skipped");
  arguments.insert(arguments.begin(), "-q");
  RunResult quiet = Command(dir, arguments);
  EXPECT_EQ(quiet.errors, "");
}

} // namespace

namespace {

// An archive as people keep it: equal base names in different folders,
// a link to a folder and one to a file inside, which are not followed.
void MakeArchive(const ScratchDir &dir) {
  for (const char *folder : {"archive/1990", "archive/1991/deep", "other"})
    fs::create_directories(dir.PathOf(folder));
  dir.Write("archive/1990/letter1.doc", Document(1));
  dir.Write("archive/1990/letter2.doc", Document(2));
  dir.Write("archive/1991/letter1.doc", Document(3));
  dir.Write("archive/1991/deep/letter1.doc", Document(4));
  dir.Write("other/outside.doc", Document(5));
  fs::create_symlink("../../other", dir.PathOf("archive/1991/linked"));
  fs::create_symlink("../other/outside.doc", dir.PathOf("archive/file.doc"));
  fs::create_symlink("archive", dir.PathOf("archive-link"));
}

// Every file under the folder, relative to it, sorted.
Names TreeOf(const std::string &top) {
  Names files;
  for (const auto &entry : fs::recursive_directory_iterator(top))
    if (!entry.is_directory())
      files.push_back(fs::relative(entry.path(), top).string());
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace

TEST(Tree, RecursiveKeepsEachFilesFolderAndFollowsNoLinkInside) {
  for (const char *operand : {"archive", "archive/", "archive-link"}) {
    ScratchDir dir;
    MakeArchive(dir);
    RunResult run = Command(dir, {"-q", "-r", "-d", "text", operand});
    EXPECT_EQ(run.status, 0) << operand << ": " << run.errors;
    EXPECT_EQ(TreeOf(dir.PathOf("text")),
              (Names{"1990/letter1.txt", "1990/letter2.txt",
                     "1991/deep/letter1.txt", "1991/letter1.txt"}))
        << operand;
    EXPECT_EQ(dir.Read("text/1991/deep/letter1.txt"),
              Single(dir, "archive/1991/deep/letter1.doc"));
    RunResult again = Command(dir, {"-n", "-r", "-d", "text", operand});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_NE(again.errors.find("0 converted, 0 failed, 4 skipped"),
              std::string::npos)
        << again.errors;
  }
}

TEST(Tree, ParentsKeepThePathAsGiven) {
  ScratchDir dir;
  MakeArchive(dir);
  std::string list;
  for (const char *file :
       {"archive/1990/letter1.doc", "./archive/1991/letter1.doc",
        "archive/1991/deep/letter1.doc"})
    list += std::string(file) + '\0';
  RunResult run =
      Command(dir, {"-q", "--parents", "--files0-from=-", "-d", "text"}, list);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(TreeOf(dir.PathOf("text")),
            (Names{"archive/1990/letter1.txt", "archive/1991/deep/letter1.txt",
                   "archive/1991/letter1.txt"}));
  std::string absolute = dir.PathOf("archive/1990/letter2.doc");
  RunResult more = Command(dir, {"-q", "--parents", "-d", "text2", absolute,
                                 "archive/../other/outside.doc"});
  EXPECT_EQ(more.status, 1);
  EXPECT_EQ(more.errors, "verbascii: archive/../other/outside.doc: output "
                         "would leave text2\n");
  EXPECT_EQ(TreeOf(dir.PathOf("text2")),
            Names{absolute.substr(1, absolute.size() - 5) + ".txt"});
  RunResult both =
      Command(dir, {"-q", "-r", "--parents", "-d", "text3", "archive/1991"});
  EXPECT_EQ(both.status, 0) << both.errors;
  EXPECT_EQ(TreeOf(dir.PathOf("text3")), (Names{"archive/1991/deep/letter1.txt",
                                                "archive/1991/letter1.txt"}));
}

TEST(Tree, FolderWithoutRecursiveFailsAndOptionsNeedADirectory) {
  ScratchDir dir;
  MakeArchive(dir);
  RunResult run = Command(dir, {"-q", "-d", "text", "archive"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "verbascii: archive: Is a directory\n");
  for (const char *option : {"-r", "--parents"}) {
    RunResult usage = Command(dir, {option, "archive"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.errors.starts_with("verbascii: " + std::string(option) +
                                         " needs -d\n"))
        << usage.errors;
  }
}

// The output folder inside the tree, by any path to it, is never walked:
// a rerun with -n skips every finished file and makes no deeper tree.
TEST(Tree, OutputFolderInsideTheTreeIsNeverWalked) {
  ScratchDir dir;
  MakeArchive(dir);
  RunResult first = Command(dir, {"-q", "-r", "-d", "archive/text", "archive"});
  EXPECT_EQ(first.status, 0) << first.errors;
  Names done = TreeOf(dir.PathOf("archive/text"));
  ASSERT_FALSE(done.empty());
  for (const char *again : {"archive/text", "./archive/../archive/text/"}) {
    RunResult rerun = Command(dir, {"-n", "-r", "-d", again, "archive"});
    EXPECT_EQ(rerun.status, 0) << rerun.errors;
    EXPECT_EQ(SummaryOf(rerun.errors), "verbascii: 0 converted, 0 failed, " +
                                           std::to_string(done.size()) +
                                           " skipped, 2 links not followed")
        << again;
    EXPECT_EQ(TreeOf(dir.PathOf("archive/text")), done) << again;
  }
}

// Only a regular file stands under an output's name: a FIFO or a device
// there fails that file at once, never opened, and the others convert.
TEST(Batch, FifoOrDeviceAtAnOutputsNameIsNotReplaced) {
  ScratchDir dir;
  Names files = WriteDocuments(dir, 3);
  fs::create_directories(dir.PathOf("text"));
  ASSERT_EQ(mkfifo(dir.PathOf("text/doc0.txt").c_str(), 0666), 0);
  bool device = mknod(dir.PathOf("text/doc1.txt").c_str(), S_IFCHR | 0666,
                      makedev(1, 3)) == 0; // as /dev/null, for root only
  for (const Names &options : {Names{"-q", "-j", "1", "-d", "text"},
                               Names{"-q", "-j", "1", "-n", "-d", "text"}}) {
    RunResult run = Command(dir, Then(options, files));
    EXPECT_EQ(run.status, 1);
    std::string expected = "verbascii: doc0.doc: output text/doc0.txt is not "
                           "a regular file; not replaced\n";
    if (device)
      expected += "verbascii: doc1.doc: output text/doc1.txt is not a "
                  "regular file; not replaced\n";
    EXPECT_EQ(run.errors, expected);
    EXPECT_EQ(dir.Read("text/doc2.txt"), Single(dir, "doc2.doc"));
  }
  EXPECT_TRUE(fs::is_fifo(dir.PathOf("text/doc0.txt")));
}

// Files chosen by their base names among those a walk finds and a list
// gives, folders left out by theirs; a FILE named is always taken.
TEST(Tree, IncludeExcludeAndExcludeDirChooseByName) {
  ScratchDir dir;
  for (const char *folder : {"archive/new", "archive/old", "archive/new/old2"})
    for (const char *name : {"ch1.doc", "ch2.doc", "ch3.doc", "notes.txt"}) {
      fs::create_directories(dir.PathOf(folder));
      dir.Write(std::string(folder) + "/" + name, Document(1));
    }
  Names choice = {"-q", "--include=*.doc", "--exclude=ch3*",
                  "--exclude-dir=old*"};
  RunResult walked =
      Command(dir, Then(choice, {"-r", "-d", "walked", "archive"}));
  EXPECT_EQ(walked.status, 0) << walked.errors;
  EXPECT_EQ(TreeOf(dir.PathOf("walked")),
            (Names{"new/ch1.txt", "new/ch2.txt"}));
  dir.Write("list", std::string("archive/new/ch3.doc") + '\0' +
                        "archive/old/ch2.doc" + '\0' + "archive/new/notes.txt" +
                        '\0');
  RunResult listed = Command(
      dir, Then(choice, {"--files0-from=list", "--parents", "-d", "listed"}));
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_EQ(TreeOf(dir.PathOf("listed")), Names{"archive/old/ch2.txt"});
  RunResult named =
      Command(dir, Then(choice, {"-d", "named", "archive/new/ch3.doc",
                                 "archive/new/notes.txt"}));
  EXPECT_EQ(named.status, 0) << named.errors;
  EXPECT_EQ(TreeOf(dir.PathOf("named")), (Names{"ch3.txt", "notes.txt"}));
}

// A folder inside the output tree that is a link is not followed either.
// A link that -r finds, to a folder, to a file or to nothing, is told and
// never followed: its own log line with its target, a line of -v and of the
// dry run, and a count in the summary; --include takes it by its name as a
// file, and of the shards exactly one has it. The status is unchanged.
TEST(Tree, LinksFoundAreToldAndNeverFollowed) {
  REQUIRE_JQ();
  ScratchDir dir;
  MakeArchive(dir);
  fs::create_symlink("nowhere\xE9", dir.PathOf("archive/1990/gone.doc"));
  RunResult run =
      Command(dir, {"-v", "-r", "-d", "text", "--log=run.log", "archive"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const Names told = {
      "archive/1990/gone.doc: symbolic link to 'nowhere'$'\\351', not "
      "followed",
      "archive/1991/linked: symbolic link to ../../other, not followed",
      "archive/file.doc: symbolic link to ../other/outside.doc, not followed"};
  for (const std::string &line : told)
    EXPECT_NE(run.errors.find("verbascii: " + line + "\n"), std::string::npos)
        << line << "\n"
        << run.errors;
  EXPECT_EQ(SummaryOf(run.errors), "verbascii: 4 converted, 0 failed, 0 "
                                   "skipped, 3 links not followed");
  Names logged = Lines(JqOf(dir.PathOf("run.log"),
                            "select(.status == \"link\") | [.input, .target, "
                            ".target_base64 // \"-\"] | join(\" \")"));
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged,
            (Names{"\"archive/1990/gone.doc nowhere\uFFFD bm93aGVyZek=\"",
                   "\"archive/1991/linked ../../other -\"",
                   "\"archive/file.doc ../other/outside.doc -\""}));
  EXPECT_FALSE(dir.Has("text/file.txt"));
  EXPECT_FALSE(dir.Has("text/1991/linked"));

  RunResult dry = Command(dir, {"--dry-run", "-r", "-d", "t2", "archive"});
  EXPECT_EQ(dry.status, 0);
  for (const std::string &line : told)
    EXPECT_NE(dry.screen.find(line + "\n"), std::string::npos) << dry.screen;
  RunResult chosen = Command(
      dir, {"--dry-run", "-r", "-d", "t2", "--include=file.*", "archive"});
  EXPECT_EQ(chosen.screen, told[2] + "\n");
  std::string shards;
  for (const char *shard : {"--shard=0/2", "--shard=1/2"})
    shards +=
        Command(dir, {"--dry-run", "-r", "-d", "t2", shard, "archive"}).screen;
  Names sharded = Lines(shards);
  for (const std::string &line : told)
    EXPECT_EQ(std::count(sharded.begin(), sharded.end(), line), 1) << line;
}

TEST(Tree, LinkedFolderInTheOutputTreeIsRefused) {
  ScratchDir dir;
  MakeArchive(dir);
  fs::create_directories(dir.PathOf("text"));
  fs::create_directories(dir.PathOf("elsewhere"));
  fs::create_symlink("../elsewhere", dir.PathOf("text/1990"));
  RunResult run =
      Command(dir, {"-q", "-j", "1", "-r", "-d", "text", "archive"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "verbascii: text/1990/letter1.txt: Not a directory\n"
                        "verbascii: text/1990/letter2.txt: Not a directory\n");
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("elsewhere")), Names{});
}

namespace {

// What a terminal was shown after each "\r\e[K", up to the next line end.
Names DrawnLines(const std::string &shown) {
  Names lines;
  const std::string clear = "\r\x1B[K";
  for (std::size_t at = shown.find(clear); at != std::string::npos;) {
    std::size_t from = at + clear.size();
    lines.push_back(
        shown.substr(from, shown.find_first_of("\r\n", from) - from));
    at = shown.find(clear, from);
  }
  return lines;
}

// The status lines a terminal was shown: each drawn after "\r\e[K".
Names StatusLines(const std::string &shown) {
  Names lines;
  const std::string clear = "\r\x1B[K";
  for (std::size_t at = shown.find(clear); at != std::string::npos;) {
    std::size_t next = shown.find_first_of("\r\n", at + clear.size());
    std::string line =
        shown.substr(at + clear.size(), next - at - clear.size());
    if (line.find(" files, ") != std::string::npos)
      lines.push_back(line);
    at = shown.find(clear, at + clear.size());
  }
  return lines;
}

} // namespace

// The arguments of a batch of one job over count big documents, written.
Names BigDocumentsBatch(const ScratchDir &dir, int count) {
  Names arguments = {"-j", "1", "-d", "out"};
  for (int i = 0; i < count; ++i) {
    std::string name = "doc" + std::to_string(i) + ".doc";
    dir.Write(name, BigDocument(30000));
    arguments.push_back(name);
  }
  return arguments;
}

// Counted as each file is converted, cut to the terminal's width, erased
// before the summary.
TEST(Progress, MovesWithEachFileAndFitsTheTerminal) {
  ScratchDir dir;
  Names arguments = BigDocumentsBatch(dir, 12);
  for (unsigned short columns : {40, 120}) {
    fs::remove_all(dir.PathOf("out"));
    TerminalSession terminal(dir, columns, 25, arguments);
    EXPECT_TRUE(terminal.WaitFor("verbascii: 12 converted, 0 failed"));
    EXPECT_EQ(terminal.Finish(), 0);
    Names lines = StatusLines(terminal.Output());
    ASSERT_FALSE(lines.empty()) << columns;
    bool between = false;
    for (const std::string &line : lines) {
      EXPECT_LT(Columns(line), columns) << line;
      between |= !line.starts_with("verbascii: 0/") &&
                 !line.starts_with("verbascii: 12/");
    }
    EXPECT_TRUE(between) << "the count stood still: " << lines.front();
    if (columns == 120) {
      EXPECT_NE(lines.back().find(" MB/s"), std::string::npos) << lines.back();
    }
    EXPECT_NE(terminal.Output().find("\r\x1B[Kverbascii: 12 converted"),
              std::string::npos);
  }
}

// However narrow the terminal, no drawn line reaches its last column; the
// numbers go before the program's name.
TEST(Progress, NeverWiderThanANarrowTerminal) {
  ScratchDir dir;
  Names arguments = BigDocumentsBatch(dir, 6);
  for (unsigned short columns : {1, 2, 5, 12, 30}) {
    fs::remove_all(dir.PathOf("out"));
    TerminalSession terminal(dir, columns, 25, arguments);
    EXPECT_EQ(terminal.Finish(), 0) << columns;
    Names lines = DrawnLines(terminal.Output());
    ASSERT_FALSE(lines.empty()) << columns;
    for (const std::string &line : lines) {
      if (line.find(" converted, ") == std::string::npos) { // the summary
        EXPECT_LT(Columns(line), columns) << columns << ": " << line;
      }
    }
    if (columns >= 12) {
      EXPECT_EQ(lines.front().find("/6 files"), 1u)
          << columns << ": " << lines.front();
    }
  }
}

namespace {

// A box with names that meet in its folders: a backup, a program, an
// unreadable folder.
void MakeMeetingTree(const ScratchDir &dir) {
  for (const char *folder : {"box/a", "box/a/b", "box/c", "box/locked"})
    fs::create_directories(dir.PathOf(folder));
  dir.Write("box/top.doc", Document(1));
  dir.Write("box/a/ch1.doc", Document(2));
  dir.Write("box/a/ch1.bak", Document(3));
  dir.Write("box/a/b/ch1.doc", Document(4));
  dir.Write("box/c/tool.doc", Document(5));
  dir.Write("box/c/tool.exe",
            std::string("MZ\0\0\2\0\0\0\4\0", 10) + std::string(1014, '\0'));
  dir.Write("box/locked/gone.doc", Document(6));
  chmod(dir.PathOf("box").c_str(), 0777);
  chmod(dir.PathOf("box/locked").c_str(), 0);
}

// A folder walked alone is planned a folder at a time: its fates and its
// outputs are those of the same files planned at once, as a second
// operand makes them, with one worker and with many.
TEST(Tree, AFolderAtATimeDecidesAsTheWholeRunDoes) {
  for (const char *jobs : {"1", "6"}) {
    ScratchDir dir;
    MakeMeetingTree(dir);
    chmod(dir.Path().c_str(), 0777);
    const Names nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    RunResult alone =
        RunIn(dir, {.arguments = {"-v", "-j", jobs, "-r", "-d", "one", "box"},
                    .userSwitch = nobody});
    fs::create_directories(dir.PathOf("empty"));
    RunResult whole = RunIn(dir, {.arguments = {"-v", "-j", jobs, "-r", "-d",
                                                "two", "box", "empty"},
                                  .userSwitch = nobody});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(whole.status, 1);
    // The fates, each output folder named DIR.
    auto fatesOf = [](const std::string &errors, const std::string &dir) {
      Names lines;
      for (std::string line : Lines(errors)) {
        if (line.find(" converted, ") != std::string::npos)
          continue;
        for (std::size_t at;
             (at = line.find(" " + dir + "/")) != std::string::npos;)
          line.replace(at + 1, dir.size(), "DIR");
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    Names fates = fatesOf(alone.errors, "one"),
          again = fatesOf(whole.errors, "two");
    EXPECT_EQ(fates, again) << alone.errors << whole.errors;
    EXPECT_EQ(TreeOf(dir.PathOf("one")), TreeOf(dir.PathOf("two")));
    EXPECT_EQ(TreeOf(dir.PathOf("one")),
              (Names{"a/b/ch1.txt", "a/ch1.txt", "c/tool.txt", "top.txt"}));
    chmod(dir.PathOf("box/locked").c_str(), 0755);
  }
}

// The files a walk finds are never stat'ed by their names, and those of
// other shares are not even opened: a shard works on its share alone.
TEST(Tree, AShardOpensItsOwnFilesAlone) {
  ScratchDir dir, trace;
  fs::create_directories(dir.PathOf("box"));
  for (int folder = 0; folder < 8; ++folder)
    for (int i = 0; i < 25; ++i)
      dir.Write("box/f" + std::to_string(folder) + "/d" + std::to_string(i) +
                    ".doc",
                Document(i));
  for (const Names &arguments :
       {Names{"-q", "-r", "-d", "all", "box"},
        Names{"-q", "-r", "-d", "part", "--shard=1/4", "box"}}) {
    RunResult run = RunIn(
        dir, {.arguments = arguments,
              .wrapper = {"strace", "-f", "-qq", "-o", trace.PathOf("calls"),
                          "-e", "trace=%stat,openat"}});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::size_t stats = 0, opens = 0;
    for (const std::string &line : Lines(trace.Read("calls"))) {
      if (line.find("\"box/f") == std::string::npos ||
          line.find(".doc\"") == std::string::npos)
        continue;
      stats += line.find("openat(") == std::string::npos;
      opens += line.find("openat(") != std::string::npos;
    }
    EXPECT_EQ(stats, 0u) << arguments.back();
    std::string output = arguments[3];
    EXPECT_EQ(opens, TreeOf(dir.PathOf(output)).size()) << output;
  }
  EXPECT_LT(TreeOf(dir.PathOf("part")).size(), 200u);
}

} // namespace
