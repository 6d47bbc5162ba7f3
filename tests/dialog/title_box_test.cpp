#include "dialog/title_box.h"

#include <gtest/gtest.h>

TEST(TitleBox, SeventeenFramedLinesOfSeventyColumns) {
  auto lines = TitleBoxLines();
  ASSERT_EQ(lines.size(), 17u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(TITLE_BOX_INDENT + lines[i].size(), 70u) << "line " << i + 1;
  }
  EXPECT_EQ(lines[0], "\xC9" + std::string(58, '\xCD') + "\xBB");
  EXPECT_EQ(lines[16], "\xC8" + std::string(58, '\xCD') + "\xBC");
  for (std::size_t i = 1; i < 16; ++i) {
    EXPECT_EQ(lines[i].front(), '\xBA') << "line " << i + 1;
    EXPECT_EQ(lines[i].back(), '\xBA') << "line " << i + 1;
  }
  EXPECT_EQ(lines[1], "\xBA       Verbatile / ASCII Converter   Version 1.1"
                      "          \xBA");
  EXPECT_EQ(lines[14], "\xBA                 PRESS ENTER TO CONTINUE"
                       "                  \xBA");
  std::string blank = "\xBA" + std::string(58, ' ') + "\xBA";
  // These are line numbers counted from 1, hence the index i - 1.
  for (int i : {3, 5, 12, 14, 16})
    EXPECT_EQ(lines[i - 1], blank) << "line " << i;
}
