/*
 * Makes the pieces of a JSON line from raw bytes: it checks them for UTF-8, quotes and escapes
 * them, or turns them into base64. SequenceLength judges what is well formed beyond ASCII, and
 * both the check and the escaping move on by the length it gives. No state is kept between calls
 * and no input is refused. As bytes that are not UTF-8 are replaced in a JSON string, only base64
 * keeps those exactly.
 */
#include "batch/json_text.h"

namespace {

// The length of the well-formed UTF-8 sequence that starts the bytes, or 0.
std::size_t SequenceLength(std::string_view bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The bytes may not be empty, as the first is read before the size is looked at.
  unsigned char lead = at(0);
  if (lead < 0x80)
    return 1;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong ASCII. The
  // size must be checked before the loop reads further.
  if (lead < 0xC2 || lead > 0xF4 || bytes.size() < length)
    return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((at(i) & 0xC0) != 0x80)
      return 0;
  // The second byte's range rules out overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char second = at(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

// The bytes JSON takes as they are: ASCII but the control characters, "
// and \.
bool TakenAsItIs(char byte) {
  auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && code < 0x80 && byte != '"' && byte != '\\';
}

} // namespace

bool IsUtf8(std::string_view bytes) {
  for (std::size_t length; !bytes.empty(); bytes.remove_prefix(length))
    if (static_cast<unsigned char>(bytes[0]) < 0x80)
      length = 1;
    else if ((length = SequenceLength(bytes)) == 0)
      return false;
  return true;
}

void AppendJsonString(std::string &json, std::string_view bytes) {
  constexpr char HEX[] = "0123456789abcdef";
  json += '"';
  while (!bytes.empty()) {
    std::size_t plain = 0;
    while (plain < bytes.size() && TakenAsItIs(bytes[plain]))
      ++plain;
    json.append(bytes.substr(0, plain));
    bytes.remove_prefix(plain);
    if (bytes.empty())
      break;
    std::size_t length = SequenceLength(bytes);
    unsigned char byte = static_cast<unsigned char>(bytes[0]);
    // Only one byte is passed over, so a good character after a broken sequence is kept: E2 82 41
    // gives two U+FFFD, then A.
    if (length == 0) {
      json += "\xEF\xBF\xBD"; // U+FFFD
      length = 1;
    } else if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
    } else if (byte < 0x20) {
      json += "\\u00";
      json += HEX[byte >> 4];
      json += HEX[byte & 15];
    } else {
      json.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  json += '"';
}

std::string JsonString(std::string_view bytes) {
  std::string json;
  AppendJsonString(json, bytes);
  return json;
}

std::string Base64(std::string_view bytes) {
  constexpr char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned long group = 0;
    std::size_t taken = bytes.size() - i < 3 ? bytes.size() - i : 3;
    // A short last group is filled with zero bits; n bytes give n + 1 digits and the rest is
    // padding, so the single byte M gives TQ==.
    for (std::size_t j = 0; j < 3; ++j)
      group = group << 8 |
              (j < taken ? static_cast<unsigned char>(bytes[i + j]) : 0);
    for (std::size_t j = 0; j < 4; ++j)
      text += j <= taken ? DIGITS[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return text;
}
