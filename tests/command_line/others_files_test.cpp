// Other people's files and links, as a careful and as a hostile user
// meets them: owners and set-id bits of a replaced file, links inside an
// output directory, names of descriptors, names that would forge messages.
#include "support/run_program.h"
#include "support/tmpfs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string DOCUMENT = "Text\xAE"
                             "FN1 a note\xAF.\r\n";

// What the program writes for DOCUMENT by default.
std::string Converted() {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  return RunIn(dir, {.arguments = {"in.doc"}}).screen;
}

struct stat StatusOf(const std::string &path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

const Names NOBODY = {"--reuid=65534", "--regid=65534", "--clear-groups"};
const Names NOBODY_IN_GROUP_1000 = {"--reuid=65534", "--regid=65534",
                                    "--groups=1000"};

struct Replaced {
  const char *what;
  Names user; // setpriv arguments; none for root
  uid_t owner;
  gid_t group;
  mode_t mode;
};

void PrintTo(const Replaced &row, std::ostream *out) { *out << row.what; }

// The old file is 1000:1000, mode 6775, in a directory anyone may write.
const Replaced REPLACED[] = {
    {"root keeps owner group and set-id bits", {}, 1000, 1000, 06775},
    {"another user keeps neither", NOBODY, 65534, 65534, 0775},
    {"a member of the group keeps the group only", NOBODY_IN_GROUP_1000, 65534,
     1000, 0775},
};

class ReplacedFile : public testing::TestWithParam<Replaced> {};

TEST_P(ReplacedFile, KeepsOwnerGroupAndModeWhereTheUserMaySetThem) {
  const Replaced &row = GetParam();
  ScratchDir dir;
  chmod(dir.Path().c_str(), 0777);
  dir.Write("in.doc", DOCUMENT);
  dir.Write("out.txt", "old");
  ASSERT_EQ(chown(dir.PathOf("out.txt").c_str(), 1000, 1000), 0);
  ASSERT_EQ(chmod(dir.PathOf("out.txt").c_str(), 06775), 0);
  RunResult run = RunIn(
      dir, {.arguments = {"-o", "out.txt", "in.doc"}, .userSwitch = row.user});
  ASSERT_EQ(run.status, 0) << run.errors;
  struct stat out = StatusOf(dir.PathOf("out.txt"));
  EXPECT_EQ(out.st_uid, row.owner);
  EXPECT_EQ(out.st_gid, row.group);
  EXPECT_EQ(out.st_mode & 07777, row.mode);
  EXPECT_EQ(dir.Read("out.txt"), Converted());
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplacedFile, testing::ValuesIn(REPLACED),
                         NameFromWhat());

// Linking and renaming happen in a directory held open, never by a path
// the program resolved itself.
TEST(OthersFiles, LinkedOutputIsReplacedRelativeToItsDirectory) {
  ScratchDir dir, logs;
  dir.Write("in.doc", DOCUMENT);
  fs::create_directories(dir.PathOf("real"));
  dir.Write("real/out.txt", "old");
  fs::create_symlink("real/out.txt", dir.PathOf("hop.txt"));
  fs::create_symlink("hop.txt", dir.PathOf("link.txt"));
  RunResult run =
      RunIn(dir, {.arguments = {"-o", "link.txt", "in.doc"},
                  .wrapper = {"strace", "-qq", "-o", logs.PathOf("trace"), "-e",
                              "trace=linkat,renameat,renameat2,rename,link"}});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Read("real/out.txt"), Converted());
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("link.txt")));
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("hop.txt")));
  std::istringstream trace(logs.Read("trace"));
  int calls = 0;
  for (std::string line; std::getline(trace, line); ++calls) {
    EXPECT_EQ(line.find("rename("), std::string::npos) << line;
    EXPECT_EQ(line.find("link("), std::string::npos) << line;
    std::size_t target = line.find("\", ", line.find(", ") + 2);
    EXPECT_EQ(line.find("AT_FDCWD", target), std::string::npos) << line;
  }
  EXPECT_EQ(calls, 2); // linked beside it, renamed into place
}

// The kernel follows the link, so its protection of sticky directories
// holds: a link planted there by another user is not followed.
TEST(OthersFiles, PlantedLinkInAStickyDirectoryIsNotFollowed) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedLinks = 0;
  setting >> protectedLinks;
  if (protectedLinks == 0)
    GTEST_SKIP() << "fs.protected_symlinks is 0 on this machine";
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  dir.Write("victim", "precious");
  fs::create_directories(dir.PathOf("shared"));
  chmod(dir.PathOf("shared").c_str(), 01777);
  fs::create_symlink(dir.PathOf("victim"), dir.PathOf("shared/out.txt"));
  ASSERT_EQ(lchown(dir.PathOf("shared/out.txt").c_str(), 1000, 1000), 0);
  RunResult run = RunIn(dir, {.arguments = {"-o", "shared/out.txt", "in.doc"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "verbascii: shared/out.txt: Permission denied\n");
  EXPECT_EQ(dir.Read("victim"), "precious");
}

// The outputs of -d are the program's own names: a link there is never
// followed, whether it leads anywhere or not.
TEST(OthersFiles, LinksInAnOutputDirectoryAreNeverFollowed) {
  for (bool noClobber : {false, true}) {
    ScratchDir dir;
    dir.Write("a.doc", DOCUMENT);
    dir.Write("b.doc", DOCUMENT);
    dir.Write("victim", "precious");
    fs::create_directories(dir.PathOf("out"));
    fs::create_symlink("../victim", dir.PathOf("out/a.txt"));
    fs::create_symlink("../nowhere", dir.PathOf("out/b.txt"));
    Names arguments = {"-q", "-j", "1", "-d", "out", "a.doc", "b.doc"};
    if (noClobber)
      arguments.insert(arguments.begin(), "-n");
    RunResult run = RunIn(dir, {.arguments = arguments});
    EXPECT_EQ(run.status, 1) << noClobber;
    EXPECT_EQ(run.errors,
              "verbascii: a.doc: output out/a.txt is a symbolic link; not "
              "replaced\n"
              "verbascii: b.doc: output out/b.txt is a symbolic link; not "
              "replaced\n")
        << noClobber;
    EXPECT_EQ(dir.Read("victim"), "precious");
    EXPECT_EQ(fs::read_symlink(dir.PathOf("out/a.txt")), "../victim");
    EXPECT_EQ(fs::read_symlink(dir.PathOf("out/b.txt")), "../nowhere");
    EXPECT_FALSE(fs::exists(dir.PathOf("nowhere")));
  }
}

struct Descriptor {
  const char *what;
  std::string command;  // "$V" is the program
  std::string expected; // the file f afterwards; "OUT" is the conversion
};

void PrintTo(const Descriptor &row, std::ostream *out) { *out << row.what; }

const Descriptor DESCRIPTORS[] = {
    {"appending standard output",
     "echo first > f; $V -o /dev/stdout in.doc >> f", "first\nOUT"},
    {"output then more", "{ $V -o /dev/stdout in.doc; echo AFTER; } > f",
     "OUTAFTER\n"},
    {"descriptor one by its number",
     "echo first > f; $V -o /dev/fd/1 in.doc >> f", "first\nOUT"},
    {"descriptor one through proc",
     "echo first > f; $V -o /proc/self/fd/1 in.doc >> f", "first\nOUT"},
    {"standard error", "echo first > f; $V -o /dev/stderr in.doc 2>> f",
     "first\nOUT"},
    {"a descriptor of the shell's",
     "echo first > f; $V -o /dev/fd/5 in.doc 5>> f", "first\nOUT"},
    {"the file of standard output by its own name",
     "echo first > f; $V -o f in.doc >> f", "first\nOUT"},
};

class DescriptorName : public testing::TestWithParam<Descriptor> {};

// Written through the descriptor as it is: >> appends, the position holds.
TEST_P(DescriptorName, IsWrittenInPlace) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  std::string command = GetParam().command;
  command.replace(command.find("$V"), 2, "\"$0\"");
  RunResult run =
      RunIn(dir, {.arguments = {}, .wrapper = {"bash", "-c", command}});
  EXPECT_EQ(run.status, 0) << run.errors;
  std::string expected = GetParam().expected;
  expected.replace(expected.find("OUT"), 3, Converted());
  EXPECT_EQ(Visible(dir.Read("f")), Visible(expected));
  EXPECT_EQ(dir.Names(), (Names{"f", "in.doc"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, DescriptorName, testing::ValuesIn(DESCRIPTORS),
                         NameFromWhat());

// Each name as coreutils' ls quotes it in its shell-escape style, in the
// locale of the run.
std::string LsQuoted(const std::string &name, const std::string &locale) {
  ScratchDir dir;
  std::ofstream(dir.PathOf(name));
  RunResult run = RunIn(
      dir,
      {.arguments = {name},
       .environment = {"LC_ALL=" + locale},
       .wrapper = {"bash", "-c",
                   "exec ls --quoting-style=shell-escape -d -- \"$2\"", "ls"}});
  std::string quoted = run.screen;
  if (quoted.ends_with('\n'))
    quoted.pop_back();
  return quoted;
}

const Names HOSTILE_NAMES = {
    "plain.doc",
    "a b.doc",
    "it's.doc",
    "it's \"q\".doc",
    "two\nlines.doc",
    "gone\x1b]0;PWN\a.doc",
    "\xff.doc",
    "caf\xc3\xa9.doc",
    "half\xc3",
    "~home",
    "x~",
    "#hash",
    "{",
    "a{b}",
    "$HOME",
    "a\\b",
    "tab\there",
    "del\x7f",
    "'",
    "-dash",
    "a:b@c%d+e,f]",
    "\xc2\x85next",
};

// A message never holds a raw control byte: every name in it is quoted
// as the shell would take it back.
TEST(OthersFiles, NamesInMessagesAreQuotedAsCoreutilsQuotesThem) {
  Names arguments = {"--"};
  arguments.insert(arguments.end(), HOSTILE_NAMES.begin(), HOSTILE_NAMES.end());
  for (std::string locale : {"C.UTF-8", "C"}) {
    ScratchDir dir;
    RunResult run = RunIn(
        dir, {.arguments = arguments, .environment = {"LC_ALL=" + locale}});
    EXPECT_EQ(run.status, 1);
    std::string expected;
    for (const std::string &name : HOSTILE_NAMES)
      expected += "verbascii: " + LsQuoted(name, locale) +
                  ": No such file or directory\n";
    EXPECT_EQ(Visible(run.errors), Visible(expected)) << locale;
  }
}

// Refusals, collisions and the batch's reports quote alike.
TEST(OthersFiles, BatchReportsQuoteNames) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("a b"));
  fs::create_directories(dir.PathOf("c"));
  dir.Write("a b/x\ny.doc", DOCUMENT);
  dir.Write("c/x\ny.doc", DOCUMENT);
  RunResult run =
      RunIn(dir, {.arguments = {"-q", "-j", "1", "-d", "out", "a b/x\ny.doc",
                                "c/x\ny.doc", "gone\x1b.doc"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      Visible(run.errors),
      Visible("verbascii: 'gone'$'\\033''.doc': No such file or "
              "directory\n"
              "verbascii: 'c/x'$'\\n''y.doc': output 'out/x'$'\\n''y.txt' "
              "is already written from 'a b/x'$'\\n''y.doc'\n"));
}

TEST(OthersFiles, DashInAListFromStandardInputIsRefused) {
  ScratchDir dir;
  dir.Write("a.doc", DOCUMENT);
  dir.Write("b.doc", DOCUMENT);
  std::string list = std::string("a.doc") + '\0' + "-" + '\0' + "b.doc";
  for (Names mode : {Names{}, Names{"-q", "-d", "out"}}) {
    Names arguments = mode;
    arguments.push_back("--files0-from=-");
    RunResult run = RunIn(dir, {.dialog = list, .arguments = arguments});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "verbascii: -: when reading file names from "
                          "standard input, no file name of '-' allowed\n");
    if (mode.empty()) {
      EXPECT_EQ(run.screen, Converted() + Converted());
    }
  }
}

// The note files' directory is full: the message names the document.
TEST(OthersFiles, FullNoteDirectoryNamesTheDocument) {
  Tmpfs small("size=64k");
  REQUIRE_MOUNTED(small);
  ScratchDir dir;
  dir.Write("big.doc", BigDocument(8000));
  std::string place = small.Dir().Path();
  for (Names mode : {Names{"-o", "big.txt"}, Names{"-q", "-d", "out"}}) {
    Names arguments = mode;
    arguments.push_back("big.doc");
    RunResult run = RunIn(
        dir, {.arguments = arguments, .environment = {"TMPDIR=" + place}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "verbascii: big.doc: note file in " + place +
                              ": No space left on device\n");
  }
}

// With few descriptors a batch converts with the workers it can start.
TEST(OthersFiles, FewDescriptorsStillConvert) {
  if (VERBASCII_SANITIZED)
    GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
  ScratchDir dir;
  Names arguments = {"-q", "-d", "out"};
  for (int i = 0; i < 6; ++i) {
    std::string name = "doc" + std::to_string(i) + ".doc";
    dir.Write(name, DOCUMENT);
    arguments.push_back(name);
  }
  RunResult run = RunIn(
      dir, {.arguments = arguments,
            .wrapper = {"bash", "-c", "ulimit -n 8 && exec \"$0\" \"$@\""}});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("out")).size(), 6u);
  RunResult none = RunIn(
      dir, {.arguments = arguments,
            .wrapper = {"bash", "-c", "ulimit -n 6 && exec \"$0\" \"$@\""}});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.errors, "verbascii: cannot start a worker process: Too many "
                         "open files\n");
}

} // namespace

namespace {

// What stands under an output's name is looked at when the output takes
// it, whenever it came: planted while the run converts, a link is refused
// and never followed, so is a FIFO, and so is the input itself; a regular
// file is replaced.
TEST(OthersFiles, NamesTakenDuringTheRunAreLookedAtAsOutputsArePlaced) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.PathOf("first.doc").c_str(), 0600), 0);
  for (const char *name : {"link.doc", "fifo.doc", "same.doc", "file.doc"})
    dir.Write(name, DOCUMENT);
  dir.Write("victim", "precious");
  StartedRun run = StartIn(
      dir, {.arguments = {"-q", "-j", "1", "-d", "out", "first.doc", "link.doc",
                          "fifo.doc", "same.doc", "file.doc"}});
  // The folder is made before the first file is read from the FIFO.
  int writer = -1;
  for (int tries = 0; tries < 5000 && !dir.Has("out"); ++tries)
    usleep(1000);
  fs::create_symlink("../victim", dir.PathOf("out/link.txt"));
  ASSERT_EQ(mkfifo(dir.PathOf("out/fifo.txt").c_str(), 0600), 0);
  fs::create_hard_link(dir.PathOf("same.doc"), dir.PathOf("out/same.txt"));
  dir.Write("out/file.txt", "old");
  writer = open(dir.PathOf("first.doc").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, DOCUMENT.data(), DOCUMENT.size()),
            static_cast<ssize_t>(DOCUMENT.size()));
  close(writer);
  RunResult result = FinishRun(run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "verbascii: link.doc: output out/link.txt is a symbolic link; not "
            "replaced\n"
            "verbascii: fifo.doc: output out/fifo.txt is not a regular file; "
            "not replaced\n"
            "verbascii: same.doc: output out/same.txt would replace an "
            "input\n");
  EXPECT_EQ(dir.Read("victim"), "precious");
  EXPECT_EQ(dir.Read("same.doc"), DOCUMENT);
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("out/link.txt")));
  EXPECT_EQ(dir.Read("out/file.txt"), Converted());
  EXPECT_EQ(dir.Read("out/first.txt"), Converted());
  EXPECT_EQ(
      ScratchDir::NamesIn(dir.PathOf("out")),
      (Names{"fifo.txt", "file.txt", "first.txt", "link.txt", "same.txt"}));
}

} // namespace
