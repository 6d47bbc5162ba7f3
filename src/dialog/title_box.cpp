#include "dialog/title_box.h"

#include <string_view>

namespace {

// Code page 437's double-line box drawing characters.
constexpr char TOP_LEFT = '\xC9';
constexpr char TOP_RIGHT = '\xBB';
constexpr char BOTTOM_LEFT = '\xC8';
constexpr char BOTTOM_RIGHT = '\xBC';
constexpr char BAR_ACROSS = '\xCD';
constexpr char BAR_DOWN = '\xBA';

// Lines 4, 6 to 11 and 13 of the box: what a user needs to know first, each
// at most 50 characters so that it keeps four columns clear of both bars.
constexpr std::string_view NOTICES[8] = {
    "Turns a Verbatile document into a plain text file.",
    "Formatting codes go; every other byte is kept.",
    "Footnotes become references: [1], [1a], [1b].",
    "Their notes are listed by series at the end.",
    "Bibliography entries move to two lists at the end.",
    "The document itself is only read, never changed.",
    "Note files stay in this directory while it works.",
    "Ctrl-C at any prompt stops without converting.",
};

std::string Frame(char left, char right) {
  return left + std::string(TITLE_FIELD_WIDTH, BAR_ACROSS) + right;
}

std::string Framed(std::string_view field) {
  std::string line(1, BAR_DOWN);
  line += field;
  line.append(TITLE_FIELD_WIDTH - field.size(), ' ');
  return line + BAR_DOWN;
}

// A notice, four columns in from the left bar.
std::string Notice(int index) {
  return Framed(std::string(4, ' ') + std::string(NOTICES[index]));
}

} // namespace

std::vector<std::string> TitleBoxLines() {
  std::string blank = Framed("");
  return {
      Frame(TOP_LEFT, TOP_RIGHT),
      Framed("       Verbatile / ASCII Converter   Version 1.1"),
      blank,
      Notice(0),
      blank,
      Notice(1),
      Notice(2),
      Notice(3),
      Notice(4),
      Notice(5),
      Notice(6),
      blank,
      Notice(7),
      blank,
      Framed("                 PRESS ENTER TO CONTINUE"),
      blank,
      Frame(BOTTOM_LEFT, BOTTOM_RIGHT),
  };
}
