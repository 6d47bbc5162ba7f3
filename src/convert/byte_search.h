// Searches of a buffered run of bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

// The index of the first byte equal to wanted, or the size when none is.
inline std::size_t FindByte(std::span<const unsigned char> bytes,
                            unsigned char wanted) {
  const void *found = std::memchr(bytes.data(), wanted, bytes.size());
  return found ? static_cast<const unsigned char *>(found) - bytes.data()
               : bytes.size();
}

// The index of the first byte that is either first or second, or the
// size of bytes when there is none.
inline std::size_t FindEither(std::span<const unsigned char> bytes,
                              unsigned char first, unsigned char second) {
  return FindByte(bytes.first(FindByte(bytes, first)), second);
}
