/*
 * Passes over the rest of a code, by pointer within one block or by consuming InFile block after
 * block, where SkipToClose takes each inner code.
 */
#include "convert/codes.h"

#include "convert/byte_search.h"
#include "convert/conversion.h"

const unsigned char *RestOfCodeEnd(const unsigned char *at,
                                   const unsigned char *end) {
  for (;;) {
    at += FindEither({at, end}, CODE_CLOSE, CODE_OPEN);
    if (at == end)
      return nullptr;
    // The step past either byte makes an inner code's search start after its «.
    if (*at++ == CODE_CLOSE)
      return at;
    at += FindByte({at, end}, CODE_CLOSE); // an inner code
    if (at == end)
      return nullptr;
    ++at;
  }
}

void PassRestOfCode(TextStream *keep) {
  for (auto bytes = BufferedBytes(InFile); !bytes.empty();
       bytes = BufferedBytes(InFile)) {
    std::size_t length = FindEither(bytes, CODE_CLOSE, CODE_OPEN);
    if (keep != nullptr)
      WriteBufferedBytes(*keep, bytes.first(length));
    Consume(InFile, length);
    if (length == bytes.size())
      continue;
    // The block still holds the byte found, « or ».
    if (ReadByte(InFile) == CODE_CLOSE)
      return;
    SkipToClose();
  }
  // Also reached when SkipToClose ran out of input; setting the flag twice changes nothing.
  EndedInsideCode = true;
}

void SkipToClose() {
  for (auto bytes = BufferedBytes(InFile); !bytes.empty();
       bytes = BufferedBytes(InFile)) {
    std::size_t length = FindByte(bytes, CODE_CLOSE);
    if (length < bytes.size()) {
      Consume(InFile, length + 1);
      return;
    }
    Consume(InFile, length);
  }
  EndedInsideCode = true;
}
