// A file's first bytes as the format checks read them: every read is
// bounded, a byte past those held reads as 0, so that no check can read
// outside them whatever its offsets.
#pragma once

#include "platform/file_system.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

struct FileStart {
  std::span<const unsigned char> bytes;   // the file's first bytes
  unsigned long long size = UNKNOWN_SIZE; // the whole file's
  std::span<const unsigned char> end;     // its last bytes, where read
};

// True when the bytes held reach offset + count.
inline bool Holds(const FileStart &start, std::size_t offset,
                  std::size_t count) {
  return offset <= start.bytes.size() && count <= start.bytes.size() - offset;
}

inline unsigned Byte(const FileStart &start, std::size_t at) {
  return at < start.bytes.size() ? start.bytes[at] : 0;
}

inline unsigned Le16(const FileStart &start, std::size_t at) {
  return Byte(start, at) | Byte(start, at + 1) << 8;
}

inline std::uint32_t Le32(const FileStart &start, std::size_t at) {
  return Le16(start, at) | static_cast<std::uint32_t>(Le16(start, at + 2))
                               << 16;
}

inline unsigned Be16(const FileStart &start, std::size_t at) {
  return Byte(start, at) << 8 | Byte(start, at + 1);
}

inline std::uint32_t Be32(const FileStart &start, std::size_t at) {
  return static_cast<std::uint32_t>(Be16(start, at)) << 16 |
         Be16(start, at + 2);
}

// True when the bytes at the offset are these.
inline bool HasAt(const FileStart &start, std::size_t at,
                  std::string_view bytes) {
  return Holds(start, at, bytes.size()) &&
         std::memcmp(start.bytes.data() + at, bytes.data(), bytes.size()) == 0;
}

// True when a file of the size can reach end: always, when it is unknown.
inline bool Reaches(const FileStart &start, unsigned long long end) {
  return start.size == UNKNOWN_SIZE || end <= start.size;
}

// True when the file's size is this one, or cannot be told.
inline bool MayBeOfSize(const FileStart &start, unsigned long long size) {
  return start.size == UNKNOWN_SIZE || start.size == size;
}

// True when count bytes from the offset are a name of printable ASCII
// characters, ended by a NUL within them, at least one before it.
inline bool HasNameAt(const FileStart &start, std::size_t at,
                      std::size_t count) {
  for (std::size_t i = 0; i < count && Holds(start, at + i, 1); ++i) {
    unsigned byte = Byte(start, at + i);
    if (byte == 0)
      return i > 0;
    if (byte < 0x20 || byte > 0x7E)
      return false;
  }
  return false;
}
