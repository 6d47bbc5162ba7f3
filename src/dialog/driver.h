// The dialog: one conversion from the title screen to the completion
// report.
#pragma once

// Runs the whole conversion and ends the process: status 0 after a
// complete run, a runtime error's number after a failed file operation,
// 255 after Ctrl-C (at a prompt or during the conversion) or the end of
// console input.
[[noreturn]] void RunConverter();

// Clears the screen, shows the title box and waits for Enter; whatever is
// typed before Enter is ignored.
void ShowTitleScreen();

// Tells, with the bell, that the conversion is done and names OutName.
void ShowDoneReport();
