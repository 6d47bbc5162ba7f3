// Asks for the input and output names until they pass three checks: the
// names differ (as typed, or as two names of one existing file), the input
// exists, and the output is new or the user agrees to erase it.
#pragma once

// Sets InName and OutName, opens InFile for reading and OutFile, emptied,
// for writing. An output that turns out to be the input once it is open
// starts a new pass silently, as identical names do. A failed open or
// create ends the run; the output is never touched before the user agreed.
void AskFileNames();
