// The title screen, the file dialog and the report, driven through a pipe.
#include "dialog/screens.h"
#include "support/run_program.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// The literal is split after \xAE because B is a hex digit: written together, the escape would
// take it in as \xAEB.
const std::string DOCUMENT = "Hello\xAE"
                             "B\xAF world\r\n";
// The code B vanishes with both of its marks, so the words join as "Hello world"; the empty note
// sections follow even though the document has no notes.
const std::string CONVERTED = "Hello world\r\n" + EmptySections();

RunResult Dialog(const ScratchDir &dir, const std::string &dialog) {
  return RunIn(dir, {.dialog = dialog});
}

TEST(Dialog, WholeScreenOfARun) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = Dialog(dir, DialogOf({"in.doc", "out.txt"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Visible(run.screen),
            Visible(TitleScreen() + DialogPass() + DoneReport("out.txt")));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(dir.Read("out.txt"), CONVERTED);
}

TEST(Dialog, TextTypedOnTheTitleScreenIsIgnored) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  // The first line answers the title screen and the other two the prompts. Were the first line
  // taken as the input name, the second would be the output name, and the identical pair would
  // show up as one more dialog pass.
  RunResult run = Dialog(dir, "in.doc\nin.doc\nout.txt\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen, TitleScreen() + DialogPass() + DoneReport("out.txt"));
  EXPECT_EQ(dir.Read("out.txt"), CONVERTED);
}

TEST(Dialog, LinesEndedByCrLfAreTakenWithoutTheCr) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = Dialog(dir, "\r\nin.doc\r\nout.txt\r\n");
  EXPECT_EQ(run.status, 0);
  // A kept CR would leave a file called "out.txt\r" in this list, or fail to find the input at
  // all.
  EXPECT_EQ(dir.Names(), (Names{"in.doc", "out.txt"}));
}

// Each pair is refused silently and asked again; the input stays as it was.
TEST(Dialog, IdenticalNamesStartANewPassSilently) {
  struct {
    const char *what, *output;
  } cases[] = {{"same bytes", "in.doc"},
               {"other spelling", "./in.doc"},
               {"hard link", "hard.doc"},
               {"symbolic link", "soft.doc"}};
  // The scratch directory is fresh for each row and holds both links in each, so only the typed
  // output name differs.
  for (const auto &row : cases) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    std::filesystem::create_hard_link(dir.PathOf("in.doc"),
                                      dir.PathOf("hard.doc"));
    // A relative link target is resolved from the link's own directory, so soft.doc reaches in.doc
    // wherever the scratch directory lies.
    std::filesystem::create_symlink("in.doc", dir.PathOf("soft.doc"));
    RunResult run =
        Dialog(dir, DialogOf({"in.doc", row.output, "in.doc", "out.txt"}));
    EXPECT_EQ(run.status, 0) << row.what;
    // Two passes with nothing between them, neither a message nor a bell, are what shows that the
    // refusal was silent.
    EXPECT_EQ(run.screen, TitleScreen() + DialogPass() + DialogPass() +
                              DoneReport("out.txt"))
        << row.what;
    EXPECT_EQ(dir.Read("in.doc"), DOCUMENT) << row.what;
  }
}

// This needs a file system that tells case apart, where IN.DOC is a second file beside in.doc.
TEST(Dialog, NamesDifferingInCaseAreDifferent) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = Dialog(dir, DialogOf({"in.doc", "IN.DOC"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("IN.DOC"), CONVERTED);
}

TEST(Dialog, MissingInputRingsWaitsAndAsksAgain) {
  // Three ways to have no input: a name that does not exist, an empty line, and a directory, which
  // exists but is no document.
  for (const std::string missing : {"gone.doc", "", "sub"}) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    std::filesystem::create_directory(dir.PathOf("sub"));
    auto start = std::chrono::steady_clock::now();
    // An output name is typed for the missing input too, because the input is looked for only
    // after both prompts. Without it, "in.doc" would be taken as the output name and the rest of
    // the script would shift by one line.
    RunResult run =
        Dialog(dir, DialogOf({missing, "out.txt", "in.doc", "out.txt"}));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0) << missing;
    EXPECT_EQ(run.screen, TitleScreen() + DialogPass() + NotFound(missing) +
                              DialogPass() + DoneReport("out.txt"))
        << missing;
    // Only a lower bound is checked, so that a slow machine cannot fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(1500)) << missing;
    EXPECT_EQ(dir.Read("out.txt"), CONVERTED) << missing;
  }
}

TEST(Dialog, OnlyAnAnswerStartingWithYErasesAnExistingOutput) {
  // Only the first character counts: "yes" erases, while " y" with its leading blank does not, and
  // an empty line means no.
  struct {
    std::string answer;
    bool erases;
  } cases[] = {{"Y", true},  {"y", true}, {"yes", true}, {"n", false},
               {"N", false}, {"", false}, {" y", false}, {"x", false}};
  for (const auto &row : cases) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    dir.Write("out.txt", "precious");
    std::vector<std::string> lines = {"in.doc", "out.txt", row.answer};
    // A refusal starts a new pass, which asks for both names again. A yes ends the dialog, so
    // these lines would be left over there.
    if (!row.erases)
      lines.insert(lines.end(), {"in.doc", "new.txt"});
    RunResult run = Dialog(dir, DialogOf(lines));
    EXPECT_EQ(run.status, 0) << row.answer;
    std::string screen =
        TitleScreen() + DialogPass() + AlreadyExists("out.txt");
    if (!row.erases)
      screen += DialogPass();
    EXPECT_EQ(run.screen,
              screen + DoneReport(row.erases ? "out.txt" : "new.txt"))
        << row.answer;
    // After a yes the file equals the conversion exactly, so nothing of the old content is left
    // behind it.
    EXPECT_EQ(dir.Read("out.txt"), row.erases ? CONVERTED : "precious")
        << row.answer;
  }
}

// An existing output that the user cannot read is still asked about.
TEST(Dialog, UnreadableOutputIsNotErasedWithoutConsent) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  dir.Write("out.txt", "precious");
  // The owner and others may write, but nobody is given the right to read. An existence check that
  // opens the file for reading fails here, although an open for writing would succeed and could
  // empty the file.
  std::filesystem::permissions(dir.PathOf("out.txt"),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::others_write);
  // The run is switched to another user because root passes over permission bits. Clearing the
  // groups keeps a supplementary group from changing which bits apply.
  RunResult run = RunIn(
      dir,
      {.dialog = DialogOf({"in.doc", "out.txt", "n", "in.doc", "new.txt"}),
       .userSwitch = {"--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.screen.find(AlreadyExists("out.txt")), std::string::npos);
  EXPECT_EQ(dir.Read("out.txt"), "precious");
}

// The rows stop the input at three different questions: the title screen, the output name and the
// erase question. In each, the run prints one newline and ends with status 255.
TEST(Dialog, EndOfConsoleInputEndsTheRunAtOnce) {
  struct {
    std::string dialog, screen;
  } cases[] = {
      {"", TitleScreen() + "\n"},
      {"\nin.doc\n", TitleScreen() + DialogPass() + "\n"},
      {"\nin.doc\nout.txt\n",
       TitleScreen() + DialogPass() + AlreadyExists("out.txt") + "\n"},
  };
  for (const auto &row : cases) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    dir.Write("out.txt", "precious");
    RunResult run = Dialog(dir, row.dialog);
    EXPECT_EQ(run.status, 255) << Visible(row.dialog);
    // Only the end of the screen is compared, over the length of the expected text. The min keeps
    // the start from wrapping below zero when the screen is shorter; substr would then throw
    // instead of the test showing the difference.
    EXPECT_EQ(Visible(run.screen.substr(
                  run.screen.size() -
                  std::min(run.screen.size(), row.screen.size()))),
              Visible(row.screen));
    // Even at the erase question the old output is untouched and no note file has been made, so
    // nothing is written before the dialog is complete.
    EXPECT_EQ(dir.Names(), (Names{"in.doc", "out.txt"}));
    EXPECT_EQ(dir.Read("out.txt"), "precious");
  }
}

// A typed name is taken whole, far past DOS's 126 characters.
TEST(Dialog, TypedNamesAreTakenWhole) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  // The name has 196 + 4 = 200 characters, above 126 yet below the 255 bytes that common Linux
  // file systems allow for one name.
  std::string output = std::string(196, 'a') + ".txt";
  RunResult run = Dialog(dir, DialogOf({"in.doc", output}));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Names(), (Names{output, "in.doc"}));
  EXPECT_EQ(dir.Read(output), CONVERTED);
}

// A line longer than any path is a name that cannot be opened, never a
// shorter name that could.
TEST(Dialog, LineLongerThanAnyPathIsNotFound) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  std::string typed(PATH_MAX + 100, 'a');
  RunResult run =
      Dialog(dir, DialogOf({typed, "out.txt", "in.doc", "out.txt"}));
  EXPECT_EQ(run.status, 0);
  // The message shows that the typed line was cut to PATH_MAX characters. That is still one too
  // many for a path, since PATH_MAX counts the terminating null, so the cut name cannot open some
  // other file by accident.
  EXPECT_NE(run.screen.find(NotFound(std::string(PATH_MAX, 'a'))),
            std::string::npos);
  EXPECT_EQ(dir.Read("out.txt"), CONVERTED);
}

// A name that reaches the input only once the input is open: the output is
// never truncated; the pass starts again silently, as for identical names.
TEST(Dialog, OutputThatIsTheOpenInputStartsANewPass) {
  // Both names mean descriptor 3 of the program itself, which is the input once that is open.
  // Before then they do not lead to in the input, so a comparison of the names beforehand cannot
  // catch them.
  for (const char *output : {"/proc/self/fd/3", "/dev/fd/3"}) {
    ScratchDir dir;
    dir.Write("v.doc", "text\r\n");
    // The script holds the answers for one pass only, so the second pass meets the end of the
    // input at its first prompt. That explains status 255 here.
    RunResult run = Dialog(dir, DialogOf({"v.doc", output}));
    EXPECT_EQ(run.status, 255) << output << ": " << run.errors;
    std::string secondPass = DialogPass(); // cut where the input ran out
    // The cut falls right behind the first arrow and drops the newline that opens the OUTPUT
    // prompt; the comparison below adds the newline printed at the end of input.
    secondPass.resize(secondPass.find("\n      Enter name of OUTPUT"));
    EXPECT_EQ(run.screen, TitleScreen() + DialogPass() + secondPass + "\n")
        << output;
    EXPECT_EQ(dir.Read("v.doc"), "text\r\n") << output;
    EXPECT_EQ(dir.Names(), (Names{"v.doc"})) << output;
  }
}

// Links to the input under the note files' names are passed over: a note
// file is always a new file, never the input.
TEST(Dialog, NoteFileNamesThatReachTheInputAreLeftAlone) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  std::filesystem::create_symlink("in.doc", dir.PathOf("FOOT1.000"));
  std::filesystem::create_hard_link(dir.PathOf("in.doc"),
                                    dir.PathOf("BIB2.000"));
  RunResult run = Dialog(dir, DialogOf({"in.doc", "out.txt"}));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Read("in.doc"), DOCUMENT);
  EXPECT_EQ(dir.Read("BIB2.000"), DOCUMENT);
  EXPECT_EQ(dir.Read("out.txt"), CONVERTED);
  // Both planted links are still there, while the note files that the run made under other names
  // are gone.
  EXPECT_EQ(dir.Names(), (Names{"BIB2.000", "FOOT1.000", "in.doc", "out.txt"}));
}

// A name longer than DOS's 79 characters still reaches its own file.
TEST(Dialog, LongNamesAreUsedWhole) {
  ScratchDir dir;
  // Each name has 104 characters. Cut to 79, the names would miss the input and leave a shorter
  // output name in the directory.
  std::string input = std::string(100, 'i') + ".doc";
  std::string output = std::string(100, 'o') + ".txt";
  dir.Write(input, DOCUMENT);
  RunResult run = Dialog(dir, DialogOf({input, output}));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Names(), (Names{input, output}));
  EXPECT_EQ(dir.Read(output), CONVERTED);
  EXPECT_TRUE(run.screen.ends_with(DoneReport(output)));
}

TEST(Dialog, ReportNamesTheOutputAsTyped) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  std::filesystem::create_directory(dir.PathOf("sub"));
  // The doubled slash shows whether the report prints the typed name or a tidied path; for the
  // file system it counts as a single slash.
  RunResult run = Dialog(dir, DialogOf({"in.doc", "sub//out.txt"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.screen.ends_with(DoneReport("sub//out.txt")));
  EXPECT_EQ(dir.Read("sub/out.txt"), CONVERTED);
}

// The empty output name is standard output, which exists: the question is
// asked, and Y sends the conversion after the dialog's last line.
TEST(Dialog, EmptyOutputNameWritesToStandardOutput) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = Dialog(dir, DialogOf({"in.doc", "", "y"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Visible(run.screen),
            Visible(TitleScreen() + DialogPass() + AlreadyExists("") +
                    CONVERTED + DoneReport("")));
  EXPECT_EQ(dir.Names(), (Names{"in.doc"}));
}

} // namespace
