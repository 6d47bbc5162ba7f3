// The texts of an output form as the conversion writes them: an opening,
// and a footnote's number wherever and as often as the form wants it, in
// place, across the numbers that grow by a digit.
#include "convert/conversion.h"
#include "convert/settings.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A form of anchors and their links: each reference names its number
// three times, each entry twice.
const OutputForm ANCHORED = {
    .name = "anchored",
    .extension = ".html",
    .opening = "<p>",
    .reference = {"<a id=\"r{n}\" href=\"#n{n}\">{n}</a>",
                  "<a id=\"r{n}a\" href=\"#n{n}a\">{n}a</a>",
                  "<a id=\"r{n}b\" href=\"#n{n}b\">{n}b</a>"},
    .footnote = {"<li id=\"n{n}\">{n}.", "<li id=\"n{n}a\">{n}a.",
                 "<li id=\"n{n}b\">{n}b."},
    .footnoteEnd = "</li>\n",
    .entryOpen = "",
    .entryEnd = "\n",
    .codeOpenText = "\xAE",
    .headings = {"<ol>\n", "", "", "", ""},
    .closing = "</ol>\n",
    .emptySections = false,
    .endMarkEndsNotes = false,
    .startEscaping = nullptr,
    .escape = nullptr,
};

TEST(FormTexts, ANumberGoesWhereverAndAsOftenAsTheFormWants) {
  ScratchDir dir;
  std::string document, running = "<p>", entries;
  for (int n = 1; n <= 101; ++n) {
    document += "x\xAE"
                "FN1 " +
                std::to_string(n) + "\xAF";
    std::string number = std::to_string(n);
    running += "x<a id=\"r" + number + "\" href=\"#n" + number + "\">" +
               number + "</a>";
    entries +=
        "<li id=\"n" + number + "\">" + number + ". " + number + "</li>\n";
  }
  dir.Write("in.doc", document);
  Settings = RunSettings();
  Settings.form = &ANCHORED;
  Settings.noteDirectory = dir.Path();
  StartConversionAfresh();
  BindStream(InFile, InName = dir.PathOf("in.doc"));
  BindStream(OutFile, OutName = dir.PathOf("out.html"));
  ASSERT_TRUE(OpenRunFiles());
  ConvertRunFiles();
  Settings = RunSettings();
  EXPECT_EQ(dir.Read("out.html"), running + "<ol>\n" + entries + "</ol>\n");
}

} // namespace
