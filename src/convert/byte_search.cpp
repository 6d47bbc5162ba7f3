/*
 * Finds the first of one or two byte values with memchr; the run's size means none was found.
 */
#include "convert/byte_search.h"

#include <cstring>

std::size_t FindByte(std::span<const unsigned char> bytes,
                     unsigned char wanted) {
  const void *found = std::memchr(bytes.data(), wanted, bytes.size());
  return found ? static_cast<const unsigned char *>(found) - bytes.data()
               : bytes.size();
}

std::size_t FindEither(std::span<const unsigned char> bytes,
                       unsigned char first, unsigned char second) {
  std::size_t firstAt = FindByte(bytes, first);
  // A second beyond firstAt cannot win, and finding none answers firstAt itself.
  return FindByte(bytes.first(firstAt), second);
}
