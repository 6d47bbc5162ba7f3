// The manual's OPTIONS held against the program's one table of options:
// every option there with its forms and value, and nothing else.
#include "command_line/command_options.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

// The words of a roff request's line, quotes taken off.
std::vector<std::string> Arguments(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any)
        words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any)
    words.push_back(word);
  return words;
}

// Every occurrence of what replaced by with.
std::string Replaced(std::string text, std::string_view what,
                     std::string_view with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;
       at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

// A line of the manual as man shows it: font requests joined as they
// alternate, font escapes and \& dropped, \- a hyphen.
std::string Rendered(const std::string &line) {
  std::string text = line;
  if (line.starts_with('.')) {
    std::string request = line.substr(1, line.find(' ') - 1);
    std::vector<std::string> words =
        Arguments(line.substr(std::min(line.size(), request.size() + 2)));
    text.clear();
    for (const std::string &word : words)
      text += (request.size() == 1 && !text.empty() ? " " : "") + word;
  }
  for (std::string_view font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&"})
    text = Replaced(text, font, "");
  return Replaced(text, "\\-", "-");
}

// The tag line of each item of the manual's OPTIONS, rendered.
std::vector<std::string> OptionTags() {
  std::ifstream in(std::string(VERBASCII_SOURCE_DIR) + "/man/verbascii.1");
  std::vector<std::string> tags;
  bool inOptions = false, tagNext = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH"))
      inOptions = line == ".SH OPTIONS";
    else if (inOptions && tagNext)
      tags.push_back(Rendered(line));
    tagNext = inOptions && line == ".TP";
  }
  return tags;
}

// The options' forms in a tag: -x and --word, each after a space, a
// comma or the tag's start.
std::set<std::string> FormsIn(const std::string &tag) {
  std::set<std::string> forms;
  for (std::size_t at = 0; at < tag.size(); ++at) {
    bool starts =
        tag[at] == '-' && (at == 0 || tag[at - 1] == ' ' || tag[at - 1] == ',');
    if (!starts)
      continue;
    std::size_t end = at + (at + 1 < tag.size() && tag[at + 1] == '-' ? 2 : 1);
    while (end < tag.size() &&
           (std::isalnum(static_cast<unsigned char>(tag[end])) ||
            (tag[end] == '-' && end > at + 2)))
      ++end;
    if (end > at + 1 && std::isalnum(static_cast<unsigned char>(tag[end - 1])))
      forms.insert(tag.substr(at, end - at));
    at = end;
  }
  return forms;
}

TEST(OptionTable, TheManualListsEachOptionWithItsFormsAndValue) {
  std::vector<std::string> tags = OptionTags();
  ASSERT_GT(tags.size(), 10u);
  std::set<std::string> inTable;
  for (const OptionRow &row : OptionTable()) {
    std::string word = "--" + std::string(row.word);
    std::string letter = row.letter ? std::string("-") + row.letter : "";
    inTable.insert(word);
    if (!letter.empty())
      inTable.insert(letter);
    const std::string *found = nullptr;
    for (const std::string &tag : tags)
      if (FormsIn(tag).count(word) != 0)
        found = &tag;
    ASSERT_NE(found, nullptr) << word << " is not in the manual's OPTIONS";
    if (!letter.empty()) {
      EXPECT_EQ(FormsIn(*found).count(letter), 1u) << *found;
    }
    if (!row.value.empty()) {
      EXPECT_NE(found->find(word + "=" + std::string(row.value)),
                std::string::npos)
          << *found;
    } else {
      EXPECT_EQ(found->find(word + "="), std::string::npos) << *found;
    }
  }
  for (const std::string &tag : tags)
    for (const std::string &form : FormsIn(tag))
      EXPECT_EQ(inTable.count(form), 1u)
          << form << " is in the manual but not in the table: " << tag;
}

} // namespace
