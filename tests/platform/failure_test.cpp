// Failed file operations end the run with "Runtime error NNN at PLACE.",
// the number as exit status, and nothing written after the failure.
#include "support/run_program.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(Failure, CreateInMissingDirectory) {
  ScratchDir dir;
  dir.Write("in.doc", "text");
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "nodir/out.txt"})});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "Runtime error 002 at create nodir/out.txt.\n");
  EXPECT_EQ(run.screen.find("D O N E"), std::string::npos);
  EXPECT_EQ(dir.Names(), (Names{"in.doc"}));
}

// /dev/full takes the create and refuses the first write, as a full disk.
TEST(Failure, FullDeviceAsOutput) {
  ScratchDir dir;
  dir.Write("in.doc", "text");
  RunResult run =
      RunIn(dir, {.dialog = DialogOf({"in.doc", "/dev/full", "y"})});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.errors, "Runtime error 101 at write /dev/full.\n");
  EXPECT_EQ(run.screen.find("D O N E"), std::string::npos);
  EXPECT_EQ(dir.Names(), With({"in.doc"}, NOTE_FILES));
}

// A file size limit makes a real short write followed by EFBIG: the note
// file fills up first and stays on disk with the rest.
TEST(Failure, NoteFileWriteFailsOnAFullDisk) {
  ScratchDir dir;
  dir.Write("in.doc", "a\xAE"
                      "FN1 " +
                          std::string(10000, 'n') + "\xAF");
  RunResult run = RunIn(
      dir, {.dialog = DialogOf({"in.doc", "out.txt"}), .fileSizeLimit = 4096});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.errors, "Runtime error 101 at write FOOT1.000.\n");
  EXPECT_EQ(dir.Names(), With({"in.doc", "out.txt"}, NOTE_FILES));
  EXPECT_EQ(dir.Read("FOOT1.000").size(), 4096u);
  EXPECT_EQ(dir.Read("out.txt"), "");
}

} // namespace
