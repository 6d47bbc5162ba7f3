// The five note files: their names, what is never touched, and their
// removal. The names a run creates are read from an strace of its opens.
#include "support/run_program.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string NOTES_DOCUMENT = "a\xAE"
                                   "FN1 x\xAF\xAEX6 y\xAF";

// The names the run created exclusively, in order, and its result.
Names CreatedNoteFiles(const ScratchDir &dir, const std::string &dialog,
                       RunResult *result = nullptr) {
  ScratchDir logs;
  RunResult run =
      RunIn(dir, {.dialog = dialog,
                  .wrapper = {"strace", "-f", "-qq", "-e", "trace=openat", "-o",
                              logs.PathOf("trace")}});
  if (result != nullptr)
    *result = run;
  Names created;
  std::ifstream trace(logs.PathOf("trace"));
  const std::string call = "openat(AT_FDCWD, \"";
  for (std::string line; std::getline(trace, line);) {
    std::size_t name = line.find(call);
    if (name == std::string::npos || line.find("O_EXCL") == std::string::npos)
      continue;
    name += call.size();
    created.push_back(line.substr(name, line.find('"', name) - name));
  }
  return created;
}

TEST(NoteFiles, FirstFreeNamesInAnEmptyDirectory) {
  ScratchDir dir;
  dir.Write("in.doc", NOTES_DOCUMENT);
  RunResult run;
  Names created = CreatedNoteFiles(dir, DialogOf({"in.doc", "out.txt"}), &run);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(created, (Names{"FOOT1.000", "FOOT2.000", "FOOT3.000", "BIB1.000",
                            "BIB2.000"}));
  EXPECT_EQ(dir.Names(), (Names{"in.doc", "out.txt"}));
}

TEST(NoteFiles, TakenNamesAreSkippedAndLeftAsTheyWere) {
  ScratchDir dir;
  dir.Write("in.doc", NOTES_DOCUMENT);
  dir.Write("FOOT1.000", "mine");
  dir.Write("FOOT1.1", "mine too");
  dir.Write("BIB2.000", "theirs");
  Names created = CreatedNoteFiles(dir, DialogOf({"in.doc", "out.txt"}));
  EXPECT_EQ(created,
            (Names{"FOOT1.2", "FOOT2.000", "FOOT3.000", "BIB1.000", "BIB2.1"}));
  EXPECT_EQ(dir.Read("FOOT1.000"), "mine");
  EXPECT_EQ(dir.Read("FOOT1.1"), "mine too");
  EXPECT_EQ(dir.Read("BIB2.000"), "theirs");
  EXPECT_EQ(dir.Names(),
            (Names{"BIB2.000", "FOOT1.000", "FOOT1.1", "in.doc", "out.txt"}));
}

TEST(NoteFiles, NeverTheNameOfTheInputOrOutput) {
  for (const Names &dialog :
       {Names{"in.doc", "FOOT1.000"}, Names{"FOOT1.000", "out.txt"}}) {
    ScratchDir dir;
    dir.Write(dialog[0], NOTES_DOCUMENT);
    Names created = CreatedNoteFiles(dir, DialogOf(dialog));
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created[0], "FOOT1.1") << dialog[0];
    EXPECT_EQ(dir.Read(dialog[0]), NOTES_DOCUMENT);
  }
}

// A link to a readable file counts as taken and is skipped; the file
// behind it is only read, never written.
TEST(NoteFiles, LinkToAFileIsSkippedNotFollowed) {
  ScratchDir dir, elsewhere;
  dir.Write("in.doc", NOTES_DOCUMENT);
  elsewhere.Write("target", "untouched");
  fs::create_symlink(elsewhere.PathOf("target"), dir.PathOf("FOOT1.000"));
  Names created = CreatedNoteFiles(dir, DialogOf({"in.doc", "out.txt"}));
  EXPECT_EQ(created[0], "FOOT1.1");
  EXPECT_EQ(elsewhere.Read("target"), "untouched");
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("FOOT1.000")));
}

// A name that exists but cannot be opened for reading looks free; its
// exclusive create fails, ends the run and leaves it as it was. The output
// stays created and empty, and the note files made before it stay.
TEST(NoteFiles, UnreadableTakenNameEndsTheRunUntouched) {
  struct {
    const char *what;
    void (*plant)(const ScratchDir &);
  } cases[] = {
      {"dangling link",
       [](const ScratchDir &dir) {
         fs::create_symlink(dir.PathOf("target"), dir.PathOf("BIB1.000"));
       }},
      {"directory",
       [](const ScratchDir &dir) {
         fs::create_directory(dir.PathOf("BIB1.000"));
       }},
  };
  for (const auto &row : cases) {
    ScratchDir dir;
    dir.Write("in.doc", NOTES_DOCUMENT);
    row.plant(dir);
    RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"})});
    EXPECT_EQ(run.status, 17) << row.what;
    EXPECT_EQ(run.errors, "Runtime error 017 at create BIB1.000.\n")
        << row.what;
    EXPECT_EQ(dir.Names(), (Names{"BIB1.000", "FOOT1.000", "FOOT2.000",
                                  "FOOT3.000", "in.doc", "out.txt"}))
        << row.what;
    EXPECT_EQ(dir.Read("out.txt"), "");
    EXPECT_FALSE(dir.Has("target"));
  }
}

TEST(NoteFiles, AllThousandNamesTakenEndsTheRun) {
  ScratchDir dir;
  dir.Write("in.doc", NOTES_DOCUMENT);
  dir.Write("FOOT2.000", "");
  for (int suffix = 1; suffix <= 999; ++suffix)
    dir.Write("FOOT2." + std::to_string(suffix), "");
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"})});
  EXPECT_EQ(run.status, 17);
  EXPECT_EQ(run.errors, "Runtime error 017 at create FOOT2.*.\n");
  EXPECT_EQ(dir.Names().size(), 1000u + 2u);
}

TEST(NoteFiles, EmptySectionsEndEveryOutput) {
  EXPECT_EQ(ConvertBytes("abc"),
            "abc\r\nNotes Series 1\r\n\r\n\r\nNotes Series 2\r\n\r\n\r\n"
            "Notes Series 3\r\n\r\n\r\nBibliography #1\r\n\r\n\r\n"
            "Bibliography #2\r\n\r\n");
  EXPECT_EQ(ConvertBytes("abc\r\n").substr(0, 7), "abc\r\n\r\n");
}

} // namespace
