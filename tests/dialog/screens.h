// What the dialog's screens show through a pipe under LC_ALL=C: program
// texts as their code page 437 bytes, typed names not echoed.
#pragma once

#include <string>

std::string TitleScreen();
std::string DialogPass();
std::string NotFound(const std::string &name);
std::string AlreadyExists(const std::string &name);
std::string DoneReport(const std::string &name);
