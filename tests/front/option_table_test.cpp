// The manual's OPTIONS held against the program's one table of options:
// every option there with its forms and value, and nothing else.
#include "front/command_options.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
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
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\&)"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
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

std::set<std::string> FormsIn(const std::string &tag) {
  std::set<std::string> forms;
  static const std::regex form(R"((^|[ ,])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
  for (std::sregex_iterator at(tag.begin(), tag.end(), form), end; at != end;
       ++at)
    forms.insert((*at)[2]);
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
