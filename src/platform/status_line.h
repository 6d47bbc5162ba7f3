// One status line on standard error, redrawn in place on a terminal.
#pragma once

#include <string_view>

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// Shows prefix and text as the status line, in place of the one shown
// before, within one column less than the terminal's width so that it never
// wraps: the prefix is left out when both do not fit, and the text is cut.
// The width is read from the terminal at the first line and again after
// each SIGWINCH; where it is unknown, 80 columns are taken.
void ShowStatusLine(std::string_view prefix, std::string_view text);

// Erases the status line, if one is shown, leaving the cursor where it
// began.
void EraseStatusLine();
