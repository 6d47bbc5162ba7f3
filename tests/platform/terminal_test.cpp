// What a person sees on a terminal: the screens, line editing with
// completion and recall, Ctrl-C and Ctrl-D.
#include "support/terminal_session.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

const std::string CLEAR = "\x1b[H\x1b[2J"; // xterm's clear in terminfo
const std::string ARROW = "          ═══════»   ";
// The literal is split because B is a hex digit and would be read as part of the escape. The bytes
// from AE through AF are dropped in conversion, so the running text comes out as "One two".
const std::string DOCUMENT = "One\xAE"
                             "B\xAF two\r\n";

std::string Repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += piece;
  return text;
}

// Padding is counted in screen columns, not bytes, so a multi-byte character does not shift the
// right border. A margin of 10, two borders and the 58 columns between them make a line of 70. A
// field wider than 58 would turn the padding into a huge unsigned count.
std::string Boxed(std::string_view field) {
  return "          ║" + std::string(field) +
         std::string(58 - Columns(field), ' ') + "║";
}

// Each prompt is known by the line before it: readline may draw an arrow
// again while it finishes a line, and keys typed before the next prompt is
// up would be echoed by the terminal itself.
bool WaitForInputPrompt(TerminalSession &terminal) {
  return terminal.WaitFor("default drive\r\n\r\n") && terminal.WaitFor(ARROW);
}

bool WaitForOutputPrompt(TerminalSession &terminal) {
  return terminal.WaitFor("DIFFERENT NAMES\r\n\r\n\r\n") &&
         terminal.WaitFor(ARROW);
}

// Waits for the title box, presses Enter and waits for the first prompt.
void PassTitleScreen(TerminalSession &terminal) {
  // The bottom right corner ends the title box, so the whole screen has arrived. A failed ASSERT
  // returns from this helper alone, which is why it must be void.
  ASSERT_TRUE(terminal.WaitFor("╝\r\n"));
  terminal.Type("\r");
  ASSERT_TRUE(WaitForInputPrompt(terminal));
}

// The part of the output after the last screen clear before `end`.
std::string LastScreen(const std::string &output, std::size_t end) {
  // `end` limits only where the clear may begin; the text returned runs on to the end of the
  // output. Output without a clear is returned whole.
  std::size_t clear = output.rfind(CLEAR, end);
  return clear == std::string::npos ? output
                                    : output.substr(clear + CLEAR.size());
}

TEST(Terminal, TitleScreen) {
  ScratchDir dir;
  TerminalSession terminal(dir);
  ASSERT_TRUE(terminal.WaitFor("╝\r\n"));
  const std::string &output = terminal.Output();
  EXPECT_TRUE(output.starts_with(CLEAR)) << Visible(output.substr(0, 20));
  Lines expected = {
      "",
      "",
      "          ╔" + Repeat("═", 58) + "╗",
      Boxed("       Verbatile / ASCII Converter   Version 1.1"),
      Boxed(""),
      Boxed("    Turns a Verbatile document into a plain text file."),
      Boxed(""),
      Boxed("    Formatting codes go; every other byte is kept."),
      Boxed("    Footnotes become references: [1], [1a], [1b]."),
      Boxed("    Their notes are listed by series at the end."),
      Boxed("    Bibliography entries move to two lists at the end."),
      Boxed("    The document itself is only read, never changed."),
      Boxed("    Note files stay in this directory while it works."),
      Boxed(""),
      Boxed("    Ctrl-C at any prompt stops without converting."),
      Boxed(""),
      Boxed("                 PRESS ENTER TO CONTINUE"),
      Boxed(""),
      "          ╚" + Repeat("═", 58) + "╝",
  };
  Lines lines = ScreenLines(LastScreen(output, output.size()));
  lines.pop_back(); // the line the cursor waits on
  EXPECT_EQ(lines, expected);
  for (std::size_t i = 2; i < lines.size(); ++i)
    EXPECT_EQ(Columns(lines[i]), 70u) << "line " << i + 1;
  terminal.Type("\x03");
  terminal.Finish();
}

TEST(Terminal, DialogAndReport) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  TerminalSession terminal(dir);
  PassTitleScreen(terminal);
  terminal.Type("in.doc\r");
  ASSERT_TRUE(WaitForOutputPrompt(terminal));
  terminal.Type("out.txt\r");
  EXPECT_EQ(terminal.Finish(), 0);
  const std::string &output = terminal.Output();
  // The dialog screen alone, as LastScreen cuts the title away. The typed names follow the arrows
  // because they are echoed, and the final empty string is what comes after the last line end.
  Lines expected = {
      "",
      "",
      "",
      "",
      "",
      "      Enter name of INPUT (source) file, including drive designator if",
      "      file is not on the default drive",
      "",
      ARROW + "in.doc",
      "",
      "      Enter name of OUTPUT (destination) file, including drive "
      "designator if",
      "      file is not on the default drive",
      "",
      "      INPUT FILE AND OUTPUT FILE MUST HAVE DIFFERENT NAMES",
      "",
      "",
      ARROW + "out.txt",
      "",
      "",
      "\a                      D O N E",
      "",
      "                      New File is out.txt",
      "",
  };
  EXPECT_EQ(ScreenLines(LastScreen(output, output.size())), expected)
      << Visible(output.substr(output.size() -
                               std::min<std::size_t>(output.size(), 260)));
  EXPECT_EQ(Columns(ARROW), 21u);
  EXPECT_EQ(output.find("\x1b[?2004h"), std::string::npos)
      << "bracketed paste is on";
  EXPECT_EQ(dir.Read("out.txt").substr(0, 9), "One two\r\n");
}

TEST(Terminal, MissingInputRingsAndAsksAgain) {
  ScratchDir dir;
  TerminalSession terminal(dir);
  PassTitleScreen(terminal);
  terminal.Type("gone.doc\r");
  // A missing input file is not refused yet: the program asks for both names before it reports it.
  ASSERT_TRUE(WaitForOutputPrompt(terminal));
  terminal.Type("out.txt\r");
  ASSERT_TRUE(terminal.WaitFor(
      "\r\n\a     Input File gone.doc NOT FOUND!  Re-enter filenames.\r\n"));
  ASSERT_TRUE(terminal.WaitFor(CLEAR));
  ASSERT_TRUE(WaitForInputPrompt(terminal));
  terminal.Type("\x03");
  EXPECT_EQ(terminal.Finish(), 255);
}

TEST(Terminal, TabCompletesAFileName) {
  if (!VERBASCII_LINE_EDITOR)
    GTEST_SKIP() << "built without readline: the terminal's own editing";
  ScratchDir dir;
  dir.Write("chapter-one.doc", DOCUMENT);
  TerminalSession terminal(dir);
  PassTitleScreen(terminal);
  // Only one file here starts with chap, so Tab can fill in the rest. Waiting for that rest before
  // pressing Enter shows that completion supplied it.
  terminal.Type("chap\t");
  ASSERT_TRUE(terminal.WaitFor("ter-one.doc"));
  terminal.Type("\r");
  ASSERT_TRUE(WaitForOutputPrompt(terminal));
  terminal.Type("out.txt\r");
  EXPECT_EQ(terminal.Finish(), 0);
  EXPECT_EQ(dir.Read("out.txt").substr(0, 9), "One two\r\n");
}

// Up recalls the lines typed earlier in the run, newest first.
TEST(Terminal, UpRecallsEarlierLines) {
  if (!VERBASCII_LINE_EDITOR)
    GTEST_SKIP() << "built without readline: the terminal's own editing";
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  dir.Write("out.txt", "keep");
  TerminalSession terminal(dir);
  PassTitleScreen(terminal);
  terminal.Type("in.doc\r");
  ASSERT_TRUE(WaitForOutputPrompt(terminal));
  terminal.Type("out.txt\r");
  ASSERT_TRUE(terminal.WaitFor("(Y/N)"));
  terminal.Type("n\r");
  ASSERT_TRUE(WaitForInputPrompt(terminal));
  // The answer to the overwrite question is in the history too, so reaching in.doc takes three
  // presses, not two.
  terminal.Type("\x1b[A\x1b[A\x1b[A\r"); // n, out.txt, in.doc
  ASSERT_TRUE(WaitForOutputPrompt(terminal));
  terminal.Type("new.txt\r");
  EXPECT_EQ(terminal.Finish(), 0);
  EXPECT_EQ(dir.Read("out.txt"), "keep");
  EXPECT_EQ(dir.Read("new.txt").substr(0, 9), "One two\r\n");
}

// Ctrl-C shows ^C once, leaves the terminal in its normal mode and ends
// the run with 255, wherever it is pressed.
TEST(Terminal, CtrlCEndsTheRun) {
  const std::string TITLE = "╝\r\n", INPUT = "default drive\r\n\r\n",
                    OUTPUT = "DIFFERENT NAMES\r\n\r\n\r\n";
  // Each step holds the texts to wait for, in order, and the keys to type after them. Ctrl-C
  // follows the last step: the first two rows press it with a half-typed line pending, the third
  // right at the question, as its last keys are empty.
  struct {
    const char *where;
    std::vector<std::pair<std::vector<std::string>, std::string>> steps;
  } cases[] = {
      {"title screen", {{{TITLE}, "ab"}}},
      {"input prompt", {{{TITLE}, "\r"}, {{INPUT, ARROW}, "in"}}},
      {"overwrite question",
       {{{TITLE}, "\r"},
        {{INPUT, ARROW}, "in.doc\r"},
        {{OUTPUT, ARROW}, "out.txt\r"},
        {{"(Y/N)"}, ""}}},
  };
  for (const auto &row : cases) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    dir.Write("out.txt", "keep");
    TerminalSession terminal(dir);
    for (const auto &[waits, keys] : row.steps) {
      for (const auto &wait : waits)
        ASSERT_TRUE(terminal.WaitFor(wait)) << row.where;
      terminal.Type(keys);
    }
    terminal.Type("\x03");
    EXPECT_EQ(terminal.Finish(), 255) << row.where;
    const std::string &output = terminal.Output();
    std::size_t caret = output.find("^C");
    EXPECT_NE(caret, std::string::npos) << row.where;
    // The second search starts one byte past the first match. With no match at all, npos + 1 wraps
    // to 0 and this search finds nothing either, so only the check above fails.
    EXPECT_EQ(output.find("^C", caret + 1), std::string::npos) << row.where;
    EXPECT_TRUE(output.ends_with("\r\n")) << row.where;
    EXPECT_TRUE(terminal.TerminalIsNormal()) << row.where;
    // Only the two files put there may remain: an interrupted run leaves no note file behind.
    EXPECT_EQ(dir.Names(), (Lines{"in.doc", "out.txt"})) << row.where;
    EXPECT_EQ(dir.Read("out.txt"), "keep") << row.where;
  }
}

TEST(Terminal, CtrlDOnAnEmptyPromptEndsTheRun) {
  ScratchDir dir;
  TerminalSession terminal(dir);
  PassTitleScreen(terminal);
  terminal.Type("\x04");
  EXPECT_EQ(terminal.Finish(), 255);
  EXPECT_TRUE(terminal.TerminalIsNormal());
  EXPECT_EQ(dir.Names(), Lines{});
}

// Scripted use: no escape sequence, whatever TERM says, and a Ctrl-C that
// reaches a run waiting on a pipe ends it with ^C and 255.
TEST(Pipe, NoEscapeSequences) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  // TERM=xterm takes the place of the TERM=dumb that StartChild would add, so a lack of escape
  // sequences cannot be put down to a dumb terminal. The UTF-8 locale is needed for the box corner
  // looked for below.
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"}),
                              .environment = {"TERM=xterm", "LC_ALL=C.UTF-8"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen.find('\x1b'), std::string::npos);
  EXPECT_NE(run.screen.find("╔═"), std::string::npos);
}

TEST(Pipe, InterruptAtAPromptEndsTheRun) {
  ScratchDir dir;
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    close(input[1]);
    close(output[0]);
    if (chdir(dir.Path().c_str()) != 0)
      _exit(126);
    alarm(20); // a test that goes wrong must not hang
    char *environment[] = {const_cast<char *>("LC_ALL=C"), nullptr};
    execle(ProgramPath().c_str(), "verbascii", nullptr, environment);
    // _exit rather than exit, so that a child whose exec failed does not run the test program's
    // cleanup or flush its copied buffers.
    _exit(127);
  }
  close(input[0]);
  // With the parent's copy closed, the child holds the last write end and read returns 0 once it
  // exits. Were this copy left open, the draining loop below would never end.
  close(output[1]);
  std::string screen;
  char buffer[4096];
  ssize_t got;
  // Searches everything read so far, since one read may stop in the middle of the text. In the C
  // locale the arrow is known by byte AF and three spaces.
  while (screen.find("\xAF   ") == std::string::npos &&
         (got = read(output[0], buffer, sizeof buffer)) > 0) {
    screen.append(buffer, static_cast<std::size_t>(got));
    if (screen.find("CONTINUE") != std::string::npos &&
        screen.find("INPUT") == std::string::npos) {
      if (write(input[1], "\n", 1) != 1)
        break;
    }
  }
  // No terminal turns a key into a signal here, so the signal is sent directly.
  kill(child, SIGINT);
  // Draining before waitpid keeps the child from blocking on a full pipe.
  while ((got = read(output[0], buffer, sizeof buffer)) > 0)
    screen.append(buffer, static_cast<std::size_t>(got));
  int wait;
  waitpid(child, &wait, 0);
  // The write end of the input stays open until the child is gone, so the run cannot have ended on
  // end of input.
  close(input[1]);
  close(output[0]);
  EXPECT_TRUE(WIFEXITED(wait));
  EXPECT_EQ(WEXITSTATUS(wait), 255);
  // The line end is a bare newline, as there is no terminal to add a carriage return.
  EXPECT_TRUE(screen.ends_with("\xAF   ^C\n")) << Visible(screen);
}

} // namespace
