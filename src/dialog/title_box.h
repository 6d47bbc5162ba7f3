// The title screen's double-framed box, in code page 437.
#pragma once

#include <string>
#include <vector>

// The spaces before each line of the box.
inline constexpr int TITLE_BOX_INDENT = 10;

// The box's width between its two bars.
inline constexpr int TITLE_FIELD_WIDTH = 58;

// The 17 lines of the box, 60 characters each; indented, they fill 70.
std::vector<std::string> TitleBoxLines();
