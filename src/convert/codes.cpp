#include "convert/codes.h"

#include "convert/byte_search.h"
#include "convert/conversion.h"

void SkipCode() {
  while (!AtPhysicalEnd(InFile)) {
    unsigned char byte = ReadByte(InFile);
    if (byte == CODE_CLOSE)
      return;
    if (byte == CODE_OPEN)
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
