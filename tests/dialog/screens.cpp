/*
 * Composes the screen text that the dialog tests expect, one function for each stretch of output.
 * A test joins the pieces in the order of the run: the title, then a pass for each round of
 * questions with any message it caused, then the report. A pass ends right after its arrow without
 * a newline, so the message and report texts begin with their own.
 */
#include "dialog/screens.h"

namespace {

// The field must have at most 58 characters: the padding is an unsigned difference, which would
// wrap to a huge count for a longer one. The line PRESS ENTER TO CONTINUE has 17 blanks and 23
// letters and spaces, so 18 blanks follow it.
std::string BoxLine(const std::string &field) {
  return std::string(10, ' ') + "\xBA" + field +
         std::string(58 - field.size(), ' ') + "\xBA\n";
}

// This string is built at program start, so DialogPass must not be called while another source
// file initialises its own globals.
const std::string ARROW = "          \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xAF   ";

} // namespace

std::string TitleScreen() {
  std::string screen = "\n\n";
  screen += std::string(10, ' ') + "\xC9" + std::string(58, '\xCD') + "\xBB\n";
  screen += BoxLine("       Verbatile / ASCII Converter   Version 1.1");
  screen += BoxLine("");
  screen += BoxLine("    Turns a Verbatile document into a plain text file.");
  screen += BoxLine("");
  screen += BoxLine("    Formatting codes go; every other byte is kept.");
  screen += BoxLine("    Footnotes become references: [1], [1a], [1b].");
  screen += BoxLine("    Their notes are listed by series at the end.");
  screen += BoxLine("    Bibliography entries move to two lists at the end.");
  screen += BoxLine("    The document itself is only read, never changed.");
  screen += BoxLine("    Note files stay in this directory while it works.");
  screen += BoxLine("");
  screen += BoxLine("    Ctrl-C at any prompt stops without converting.");
  screen += BoxLine("");
  screen += BoxLine("                 PRESS ENTER TO CONTINUE");
  screen += BoxLine("");
  screen += std::string(10, ' ') + "\xC8" + std::string(58, '\xCD') + "\xBC\n";
  return screen;
}

std::string DialogPass() {
  return "\n\n\n\n\n"
         "      Enter name of INPUT (source) file, including drive "
         "designator if\n"
         "      file is not on the default drive\n"
         "\n" +
         ARROW +
         "\n"
         "      Enter name of OUTPUT (destination) file, including drive "
         "designator if\n"
         "      file is not on the default drive\n"
         "\n"
         "      INPUT FILE AND OUTPUT FILE MUST HAVE DIFFERENT NAMES\n"
         "\n\n" +
         ARROW;
}

std::string NotFound(const std::string &name) {
  return "\n\a     Input File " + name + " NOT FOUND!  Re-enter filenames.\n";
}

std::string AlreadyExists(const std::string &name) {
  return "\nOutput File " + name + " ALREADY EXISTS!  Erase It? (Y/N)\n";
}

std::string DoneReport(const std::string &name) {
  return "\n\n\a" + std::string(22, ' ') + "D O N E\n\n" +
         std::string(22, ' ') + "New File is " + name + "\n";
}
