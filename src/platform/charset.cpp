#include "platform/charset.h"

#include <cerrno>
#include <iconv.h>

namespace {

enum class OneByte { CONVERTED, UNDEFINED, INCOMPLETE };

// One byte converted alone, from the initial state.
OneByte ConvertOne(iconv_t convert, unsigned char value, std::string &utf8) {
  char byte = static_cast<char>(value), converted[16];
  char *in = &byte, *out = converted;
  std::size_t inLeft = 1, outLeft = sizeof converted;
  iconv(convert, nullptr, nullptr, nullptr, nullptr);
  std::size_t done = iconv(convert, &in, &inLeft, &out, &outLeft);
  if (done == static_cast<std::size_t>(-1))
    return errno == EINVAL ? OneByte::INCOMPLETE : OneByte::UNDEFINED;
  utf8.assign(converted, out);
  return inLeft != 0 || utf8.empty() ? OneByte::INCOMPLETE : OneByte::CONVERTED;
}

} // namespace

bool IsSingleByteCharset(const std::string &charset) {
  iconv_t convert = iconv_open("UTF-8", charset.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1))
    return false;
  bool single = true;
  std::string utf8;
  for (unsigned value = 0; value <= 0xFF && single; ++value)
    single = ConvertOne(convert, static_cast<unsigned char>(value), utf8) !=
             OneByte::INCOMPLETE;
  iconv_close(convert);
  return single;
}

bool Utf8OfHighBytes(const std::string &charset, std::string (&utf8)[128]) {
  iconv_t convert = iconv_open("UTF-8", charset.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1))
    return false;
  for (unsigned index = 0; index < 128; ++index)
    if (ConvertOne(convert, static_cast<unsigned char>(0x80 + index),
                   utf8[index]) != OneByte::CONVERTED)
      utf8[index].clear();
  iconv_close(convert);
  return true;
}
