/*
 * Answers for the empty name first, so no probe sees it.
 */
#include "common/file_exists.h"

#include "platform/file_system.h"

bool FileExists(const std::string &name) {
  return name.empty() || IsReadableFile(name);
}
