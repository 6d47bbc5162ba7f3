// Searches of a buffered run of bytes.
#pragma once

#include <cstddef>
#include <span>

// The index of the first byte that is either first or second, or the
// size of bytes when there is none.
std::size_t FindEither(std::span<const unsigned char> bytes,
                       unsigned char first, unsigned char second);

// The index of the first byte equal to wanted, or the size when none is.
std::size_t FindByte(std::span<const unsigned char> bytes,
                     unsigned char wanted);
