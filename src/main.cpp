#include "command_line/command_line.h"
#include "dialog/driver.h"
#include "platform/failure.h"

// Without arguments the dialog; with any, the shell's command line.
int main(int argc, char **argv) {
  FailWhenMemoryRunsOut();
  if (argc <= 1)
    RunConverter();
  RunCommandLine(argc, argv);
}
