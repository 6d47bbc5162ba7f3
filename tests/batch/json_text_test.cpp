/*
 * Checks the text helpers with tables of input and expected result, one table for each test. The
 * loops use EXPECT_EQ, so a failing row is reported with its input and the later rows still run.
 */
#include "batch/json_text.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, Utf8IsWellFormedOrNot) {
  const struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x95\x94\xF0\x9F\x98\x80", true}, // a box corner, an emoji
      {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF
      {"\xFF", false},
      {"\x82", false},             // a continuation byte alone
      {"\xC3", false},             // cut short
      {"\xC0\xAF", false},         // overlong /
      {"\xE0\x80\xAF", false},     // overlong /
      {"\xED\xA0\x80", false},     // a surrogate
      {"\xF4\x90\x80\x80", false}, // past U+10FFFF
      {"ok\xE2\x95", false},
  };
  for (const auto &row : cases)
    EXPECT_EQ(IsUtf8(row.bytes), row.utf8) << Visible(row.bytes);
}

TEST(JsonText, StringsEscapeWhatJsonMustAndReplaceWhatIsNotUtf8) {
  const struct {
    std::string bytes, json;
  } cases[] = {
      {"", "\"\""},
      {"a b.doc", "\"a b.doc\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\there\nline\x1B\x7F", "\"tab\\u0009here\\u000aline\\u001b\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF.doc", "\"bad\xEF\xBF\xBD.doc\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
  };
  for (const auto &row : cases)
    EXPECT_EQ(Visible(JsonString(row.bytes)), Visible(row.json))
        << Visible(row.bytes);
}

// The last row pins the alphabet with / in it: FF FE splits into the six-bit values 63, 63 and 56,
// hence //4 and one = of padding.
TEST(JsonText, Base64AsRfc4648Has) {
  const struct {
    const char *bytes, *base64;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xFF\xFE", "//4="}};
  for (const auto &row : cases)
    EXPECT_EQ(Base64(row.bytes), row.base64) << row.bytes;
}

} // namespace
