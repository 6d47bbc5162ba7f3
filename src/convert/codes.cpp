/*
 * Consumes InFile buffer by buffer through a code's close, so a code may span buffers; input that
 * runs out first sets EndedInsideCode.
 */
#include "convert/codes.h"

#include "convert/byte_search.h"
#include "convert/conversion.h"

void SkipCode() {
  for (auto bytes = BufferedBytes(InFile); !bytes.empty();
       bytes = BufferedBytes(InFile)) {
    std::size_t length = FindEither(bytes, CODE_CLOSE, CODE_OPEN);
    Consume(InFile, length);
    if (length == bytes.size())
      continue;
    if (ReadByte(InFile) == CODE_CLOSE)
      return;
    // The byte just read was CODE_OPEN; further opens inside are not counted, so the next close
    // ends the inner code.
    SkipToClose();
  }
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
