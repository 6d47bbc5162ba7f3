#include "platform/charset.h"

#include <iconv.h>

bool Utf8OfHighBytes(const std::string &charset, std::string (&utf8)[128]) {
  iconv_t convert = iconv_open("UTF-8", charset.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1))
    return false;
  for (unsigned index = 0; index < 128; ++index) {
    char byte = static_cast<char>(0x80 + index), converted[16];
    char *in = &byte, *out = converted;
    std::size_t inLeft = 1, outLeft = sizeof converted;
    iconv(convert, nullptr, nullptr, nullptr, nullptr); // initial state
    bool done = iconv(convert, &in, &inLeft, &out, &outLeft) !=
                    static_cast<std::size_t>(-1) &&
                inLeft == 0;
    utf8[index] = done ? std::string(converted, out) : std::string();
  }
  iconv_close(convert);
  return true;
}
