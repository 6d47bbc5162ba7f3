// One status line on standard error, redrawn in place on a terminal.
#pragma once

#include <string_view>

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// Shows text as the status line, in place of the one shown before, cut to
// the terminal's width so that it never wraps. The width is read from the
// terminal at the first line and again after each SIGWINCH.
void ShowStatusLine(std::string_view text);

// Erases the status line, if one is shown, leaving the cursor where it
// began.
void EraseStatusLine();
