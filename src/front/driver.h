// One conversion from the title screen to the completion report.
#pragma once

// Runs the whole conversion and ends the process: status 0 after a
// complete run, a runtime error's number after a failed file operation,
// 255 after Ctrl-C or the end of console input.
[[noreturn]] void RunConverter();

// Converts the open InFile into the created OutFile: creates the note
// files, makes the pass, appends the note sections, closes every file and
// deletes the note files.
void RunConversion();

// Clears the screen, shows the title box and waits for Enter; whatever is
// typed before Enter is ignored.
void ShowTitleScreen();

// Tells, with the bell, that the conversion is done and names OutName.
void ShowDoneReport();
